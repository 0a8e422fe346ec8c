/*
 * A single-line text field that takes typed input only while it is first responder. Editing starts
 * in becomeFirstResponder, and each edit goes through replaceText: that asks a protected hook,
 * changes the bytes, redraws and sends EditingChanged. The protected hooks forward to a weak
 * delegate and answer yes when it is gone. Most entry points that can run delegate or target code
 * hold a shared_ptr to the field until they return.
 */
#include "UIKit/UITextField.h"

#include "CoreGraphics/CGContext.h"
#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIGraphics.h"

UITextField::UITextField() : UITextField(CGRectZero) {}

// Defaults are the 17-point system font and black. The field is not opaque, so whatever lies
// behind it shows around the text.
UITextField::UITextField(CGRect frame)
    : UIControl(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setOpaque(false);
}

void UITextField::setText(std::string text) {
    text_ = std::move(text);
    // This sets the text directly: no delegate question, no didChangeText and no EditingChanged
    // event.
    setNeedsDisplay();
}

void UITextField::setLeftView(UIViewPtr view) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    // While no shared_ptr owns the field (during construction, or when it is held by value),
    // weak_from_this is expired, so the view is only stored and not added as a subview.
    if (leftView_ && !weak_from_this().expired()) addSubview(leftView_);
}

void UITextField::setRightView(UIViewPtr view) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(view);
    if (rightView_ && !weak_from_this().expired()) addSubview(rightView_);
}

bool UITextField::shouldBeginEditing() {
    auto d = delegate_.lock();
    // With no live delegate, the answer is yes; every should-hook here follows this pattern.
    return !d || d->textFieldShouldBeginEditing(*this);
}

void UITextField::didBeginEditing() {
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
}

bool UITextField::shouldEndEditing() {
    auto d = delegate_.lock();
    return !d || d->textFieldShouldEndEditing(*this);
}

void UITextField::didEndEditing() {
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
}

bool UITextField::shouldChangeText(NSRange range, const std::string& replacement) {
    auto d = delegate_.lock();
    return !d || d->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement);
}

bool UITextField::shouldReturn() {
    auto d = delegate_.lock();
    return !d || d->textFieldShouldReturn(*this);
}

bool UITextField::shouldClear() {
    auto d = delegate_.lock();
    return !d || d->textFieldShouldClear(*this);
}

bool UITextField::becomeFirstResponder() {
    // Asking twice while already focused succeeds without calling the delegate again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !shouldBeginEditing()) return false;
    // The delegate and canBecomeFirstResponder are asked before the base class takes focus, so a
    // refusal leaves the responder chain untouched.
    if (!UIControl::becomeFirstResponder()) return false;
    // Keeps the field alive until return even if a delegate or action target drops its last other
    // owner.
    auto keep = shared_from_this();
    editing_ = true;
    // The text is cleared directly here, without shouldChangeText, didChangeText or an
    // EditingChanged event.
    if (clearsOnBeginEditing_) text_.clear();
    didBeginEditing();
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!shouldEndEditing()) return false;
    if (!UIControl::resignFirstResponder()) return false;
    auto keep = shared_from_this();
    editing_ = false;
    didEndEditing();
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

// Unlike resignFirstResponder, this asks no one: the base class gives up focus first, and then the
// end-of-editing hook and event always follow.
void UITextField::forceResignFirstResponder() {
    if (!isFirstResponder()) return;
    auto keep = shared_from_this();
    UIControl::forceResignFirstResponder();
    editing_ = false;
    didEndEditing();
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
}

void UITextField::replaceText(NSRange range, const std::string& replacement) {
    if (!shouldChangeText(range, replacement)) return;
    // The range is in bytes; when the delegate refuses, nothing changes and no event is sent.
    text_.replace(range.location, range.length, replacement);
    setNeedsDisplay();
    // The order matters: the hook and the EditingChanged targets both see the new text.
    didChangeText();
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

void UITextField::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    auto keep = shared_from_this();
    // Text always goes at the end, since there is no caret: for "ab", typing "c" replaces range
    // {2, 0}.
    replaceText(NSMakeRange(text_.size(), 0), text);
}

void UITextField::deleteBackward() {
    if (!editing_ || text_.empty()) return;
    auto keep = shared_from_this();
    // One character: back over the continuation bytes of a UTF-8 sequence.
    std::size_t start = text_.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
    // For a two-byte character at the end, start first lands on its second byte, which has the
    // 10xxxxxx form, and steps back once to the lead byte. The range then covers both bytes.
    replaceText(NSMakeRange(start, text_.size() - start), "");
}

void UITextField::performReturn() {
    if (!editing_) return;
    auto keep = shared_from_this();
    // Editing does not end here. Only targets of EditingDidEndOnExit hear of the return key.
    if (shouldReturn()) sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

void UITextField::performClear() {
    // An empty field returns before the delegate is asked. Unlike typing, clearing does not
    // require editing_.
    if (text_.empty()) return;
    auto keep = shared_from_this();
    if (!shouldClear()) return;
    text_.clear();
    setNeedsDisplay();
    didChangeText();
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

CGSize UITextField::sizeThatFits(CGSize size) const {
    const CGFloat textWidth = font_->widthOfText(text_.empty() ? placeholder_ : text_);
    // The 14 matches drawRect's 7-point inset on each side. Example: offered width 50, text width
    // 100 and line height 20 give {114, 30}. With no text, the placeholder is measured instead.
    return {std::max(size.width, textWidth + 14), font_->lineHeight() + 10};
}

void UITextField::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGRect area = bounds();
    auto place = [&](const UIViewPtr& view, bool right) {
        if (!view) return;
        CGSize size = view->frame().size;
        // A side view with no size yet is asked for one. Example: bounds 200×30 and a 20×20 right
        // view give a frame at x 173, y 5.
        if (size.width <= 0 || size.height <= 0) size = view->sizeThatFits(area.size);
        const CGFloat x = right ? area.size.width - size.width - 7 : 7;
        view->setFrame(CGRectMake(x, (area.size.height - size.height) / 2, size.width, size.height));
    };
    place(leftView_, false);
    place(rightView_, true);
}

void UITextField::drawRect(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const bool showPlaceholder = text_.empty();
    std::string shown = showPlaceholder ? placeholder_ : text_;
    // Secure text shows one asterisk per count from UIFontCharacterCount, not per byte. The
    // placeholder is never masked.
    if (!showPlaceholder && secureTextEntry_) shown = std::string(UIFontCharacterCount(text_), '*');
    if (shown.empty()) return;
    // Placeholder text uses a fixed light grey, not textColor_.
    auto color = showPlaceholder ? UIColor::colorWithWhiteAlpha(0.7, 1) : textColor_;
    CGContextSetFillColorWithColor(context, color->CGColor());
    // The line is centred in the rect being drawn, not in bounds, with 7 points cut from each
    // side.
    const CGRect line = CGRectMake(rect.origin.x + 7, rect.origin.y + (rect.size.height - font_->lineHeight()) / 2,
                                   rect.size.width - 14, font_->lineHeight());
    // A hint too long for the field is cut at its end, with an ellipsis that says so.
    if (showPlaceholder) shown = NSStringUIKit::tailTruncatedWithFontInWidth(shown, *font_, line.size.width);
    NSStringUIKit::drawInRectWithFontLineBreakModeAlignment(shown, line, font_, NSLineBreakMode::ByClipping, textAlignment_);
}
