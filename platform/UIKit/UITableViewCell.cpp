/*
 * Lays out and draws a table cell from a content view, image view, title label and, for every
 * style except Default, a detail label. The constructor creates these parts, but attachParts adds
 * them to the view tree only on the first layout once the cell is held by a shared_ptr. Changes to
 * editing or delete confirmation pass the resulting state mask to willTransitionToState and
 * didTransitionToState, then ask for layout. layoutSubviews narrows the content view for the edit
 * indent, delete button, accessory and reorder control, then places the image and labels by style.
 * drawOverSubviews paints the delete button, edit controls and built-in accessory glyphs using the
 * same widths.
 */
#include "UIKit/UITableViewCell.h"

#include <algorithm>

#include "UIKit/CairoCanvas.h"
#include "UIKit/ControlGlyphs.h"
#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITableView.h"

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<UIView>(CGRectMake(0, 0, 320, 44))),
      textLabel_(std::make_shared<UILabel>()),
      imageView_(std::make_shared<UIImageView>()) {
    setBackgroundColor(UIColor::whiteColor());
    textLabel_->setFont(UIFont::systemFontOfSize(17));
    // Default cells keep a null detailTextLabel_. Later code checks it before use, except the
    // Subtitle, Value1 and Value2 layout branches, which only non-Default cells reach.
    if (style != UITableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->setFont(UIFont::systemFontOfSize(style == UITableViewCellStyle::Subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(UIColor::colorWithWhiteAlpha(0.5, 1));
        if (style == UITableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(NSTextAlignment::Right);
    }
}

void UITableViewCell::attachParts() {
    // attached_ limits this to one run. It waits while weak_from_this is expired, so a cell not
    // yet owned by a shared_ptr gets its parts at a later layout.
    if (attached_ || weak_from_this().expired()) return;
    attached_ = true;
    // Puts the content view just above an existing background view, or at the bottom when there is
    // none.
    insertSubviewAtIndex(contentView_, backgroundView_ ? 1 : 0);
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    if (detailTextLabel_) contentView_->addSubview(detailTextLabel_);
    if (accessoryView_) addSubview(accessoryView_);
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
    accessoryType_ = type;
    setNeedsLayout();
}

void UITableViewCell::setAccessoryView(UIViewPtr view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    // Before attachment the view is only stored; attachParts adds it later.
    if (accessoryView_ && attached_) addSubview(accessoryView_);
    setNeedsLayout();
}

void UITableViewCell::setBackgroundView(UIViewPtr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // The background view always goes to index 0, below the content view, even before attachParts
    // runs.
    if (backgroundView_ && !weak_from_this().expired()) insertSubviewAtIndex(backgroundView_, 0);
    setNeedsLayout();
}

// Only the cell's own look changes. The table's selection list is kept by UITableView, not here.
void UITableViewCell::setSelectedAnimated(bool selected, bool animated) {
    selected_ = selected;
    lastSelectionAnimated_ = animated;
    textLabel_->setHighlighted(selected);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(selected);
}

void UITableViewCell::setHighlightedAnimated(bool highlighted, bool) { highlighted_ = highlighted; }

UITableViewCellStateMask UITableViewCell::stateMask() const {
    UITableViewCellStateMask mask = UITableViewCellStateDefaultMask;
    if (editing_) mask |= UITableViewCellStateShowingEditControlMask;
    if (showingDeleteConfirmation_) mask |= UITableViewCellStateShowingDeleteConfirmationMask;
    return mask;
}

// Entering or leaving editing also drops delete confirmation. That is why the next mask is either
// the edit-control bit alone or the default mask, never both bits.
void UITableViewCell::setEditingAnimated(bool editing, bool) {
    if (editing == editing_) return;
    UITableViewCellStateMask next = editing ? UITableViewCellStateShowingEditControlMask : UITableViewCellStateDefaultMask;
    willTransitionToState(next);
    editing_ = editing;
    showingDeleteConfirmation_ = false;
    setNeedsLayout();
    didTransitionToState(next);
}

void UITableViewCell::setShowingDeleteConfirmation(bool showing) {
    if (showing == showingDeleteConfirmation_) return;
    // The next mask is the current mask with only the confirmation bit toggled. For example, an
    // editing cell that starts showing confirmation reports both the edit-control and
    // delete-confirmation bits.
    UITableViewCellStateMask next = showing ? (stateMask() | UITableViewCellStateShowingDeleteConfirmationMask)
                                            : (stateMask() & ~UITableViewCellStateShowingDeleteConfirmationMask);
    willTransitionToState(next);
    showingDeleteConfirmation_ = showing;
    setNeedsLayout();
    didTransitionToState(next);
}

namespace {
constexpr CGFloat kReorderControlWidth = 38;
constexpr CGFloat kDeleteButtonWidth = 82;
constexpr CGFloat kCellOwnAccessoryWidth = 33;
}  // namespace

UITableViewCellAccessoryType UITableViewCell::shownAccessoryType() const {
    return editing_ ? editingAccessoryType_ : accessoryType_;
}

void UITableViewCell::drawOverSubviews(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGFloat midY = CGRectGetMidY(rect);
    const CGFloat maxX = CGRectGetMaxX(rect);
    // The delete button covers the trailing 82 points, and nothing else is drawn while it shows.
    if (showingDeleteConfirmation_) {
        const CGRect button = CGRectMake(maxX - kDeleteButtonWidth, rect.origin.y, kDeleteButtonWidth, rect.size.height);
        CGContextSetFillColorWithColor(context, CGColor{1, 0.23, 0.19, 1});
        CGContextFillRect(context, button);
        auto font = UIFont::systemFontOfSize(17);
        CGContextSetFillColorWithColor(context, CGColor{1, 1, 1, 1});
        NSStringUIKit::drawInRectWithFontLineBreakModeAlignment(
            "Delete", CGRectMake(button.origin.x, midY - font->lineHeight() / 2, button.size.width, font->lineHeight()), font,
            NSLineBreakMode::ByClipping, NSTextAlignment::Center);
        return;
    }
    if (editing_) {
        // A table that selects several rows while editing shows a selection circle in place of
        // the delete control.
        auto table = std::dynamic_pointer_cast<UITableView>(superview());
        // The control's centre sits 8 points plus the glyph radius from the rect's leading edge.
        const CGPoint control{rect.origin.x + 8 + ControlGlyphs::kControlRadius, midY};
        if (table && table->allowsMultipleSelectionDuringEditing()) {
            ControlGlyphs::drawSelectionCircle(context, control, selected_, tintColor()->CGColor());
        } else if (editingStyle_ == UITableViewCellEditingStyle::Delete) {
            ControlGlyphs::drawDeleteControl(context, control);
        } else if (editingStyle_ == UITableViewCellEditingStyle::Insert) {
            ControlGlyphs::drawInsertControl(context, control);
        }
        if (showsReorderControl_) ControlGlyphs::drawReorderControl(context, {maxX - kReorderControlWidth / 2, midY});
    }
    // A custom accessory view replaces the drawn accessory glyphs.
    if (accessoryView_) return;
    // Accessories end 15 points from the trailing edge, like the content's margin.
    const CGFloat trailing = maxX - 15 - (editing_ && showsReorderControl_ ? kReorderControlWidth : 0);
    switch (shownAccessoryType()) {
        case UITableViewCellAccessoryType::None: break;
        case UITableViewCellAccessoryType::Checkmark:
            ControlGlyphs::drawCheckmark(context, {trailing - 8, midY}, tintColor()->CGColor());
            break;
        case UITableViewCellAccessoryType::DisclosureIndicator:
            ControlGlyphs::drawDisclosure(context, {trailing - 4, midY}, CGColor{0.78, 0.78, 0.8, 1});
            break;
        case UITableViewCellAccessoryType::DetailButton:
            ControlGlyphs::drawDetailButton(context, {trailing - 11, midY}, tintColor()->CGColor());
            break;
        case UITableViewCellAccessoryType::DetailDisclosureButton:
            ControlGlyphs::drawDisclosure(context, {trailing - 4, midY}, CGColor{0.78, 0.78, 0.8, 1});
            ControlGlyphs::drawDetailButton(context, {trailing - 30, midY}, tintColor()->CGColor());
            break;
    }
}

void UITableViewCell::layoutSubviews() {
    attachParts();
    UIView::layoutSubviews();
    const CGRect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    CGFloat left = 0;
    CGFloat right = b.size.width;
    // Editing cells that indent shift their content 38 points right.
    if (editing_ && shouldIndentWhileEditing_) left += 38;
    // The platform's own accessories take 33 points at the trailing end, their margin and the gap
    // before the content included; the content's texts then run up to the content's edge.
    const bool ownAccessory = !accessoryView_ && shownAccessoryType() != UITableViewCellAccessoryType::None;
    bool textMargin = true;
    // Only one trailing item is reserved, in this order: the delete button, then an accessory
    // view, then a built-in accessory. The built-in accessory's 33 points already include the text
    // margin, so the labels drop their own 15-point trailing margin.
    if (showingDeleteConfirmation_) {
        right -= kDeleteButtonWidth;
    } else if (accessoryView_) {
        const CGFloat width = accessoryView_->frame().size.width;
        // The accessory view keeps its size, is centred vertically, and ends 15 points from the
        // cell's trailing edge.
        accessoryView_->setFrame(CGRectMake(b.size.width - 15 - width, (b.size.height - accessoryView_->frame().size.height) / 2,
                                            width, accessoryView_->frame().size.height));
        right -= width + 15;
    } else if (ownAccessory) {
        right -= kCellOwnAccessoryWidth;
        textMargin = false;
    }
    // The reorder control gives up its space while the delete button shows.
    if (editing_ && showsReorderControl_ && !showingDeleteConfirmation_) right -= kReorderControlWidth;
    // The width is clamped to zero so a narrow cell never gets a negative content width.
    contentView_->setFrame(CGRectMake(left, 0, std::max(CGFloat(0), right - left), b.size.height));
    const CGRect c = contentView_->bounds();
    // Content starts 15 points in, and an image pushes the text a further image width plus 15.
    CGFloat x = 15;
    if (auto image = imageView_->image()) {
        const CGSize s = image->size();
        imageView_->setFrame(CGRectMake(x, (c.size.height - s.height) / 2, s.width, s.height));
        x += s.width + 15;
    } else {
        imageView_->setFrame(CGRectZero);
    }
    // For example, a 320-point content view with no image and a text margin gives 320 − 15 − 15 =
    // 290.
    const CGFloat width = std::max(CGFloat(0), c.size.width - x - (textMargin ? 15 : 0));
    switch (style_) {
        case UITableViewCellStyle::Default: textLabel_->setFrame(CGRectMake(x, 0, width, c.size.height)); break;
        case UITableViewCellStyle::Subtitle:
            textLabel_->setFrame(CGRectMake(x, 4, width, c.size.height / 2 - 4));
            detailTextLabel_->setFrame(CGRectMake(x, c.size.height / 2, width, c.size.height / 2 - 4));
            break;
        case UITableViewCellStyle::Value1: {
            // Title and value share the row: each is whole when both fit. Otherwise the title stays
            // whole while the value keeps at least a third of the row; past that the value keeps up
            // to a third and the title is cut to the rest.
            const CGFloat gap = 8;
            const CGFloat title = textLabel_->intrinsicContentSize().width;
            const CGFloat value = detailTextLabel_->intrinsicContentSize().width;
            CGFloat titleWidth = title;
            CGFloat valueWidth = value;
            // With width 290: title 150 and value 200 don't fit (358), and 290 − 8 − 150 = 132 ≥
            // 96.67, so the value gets 132. With title 250 and value 100, 32 < 96.67, so the value
            // gets 96.67 and the title 185.33.
            if (title + gap + value > width) {
                if (width - gap - title >= width / 3) {
                    valueWidth = width - gap - title;
                } else {
                    valueWidth = std::min(value, width / 3);
                    titleWidth = width - gap - valueWidth;
                }
            }
            titleWidth = std::clamp(titleWidth, CGFloat(0), width);
            textLabel_->setFrame(CGRectMake(x, 0, titleWidth, c.size.height));
            // A whole value's frame holds all of its text, whatever the sums' rounding.
            const CGFloat valueX = std::min(x + titleWidth + gap, x + width);
            detailTextLabel_->setFrame(CGRectMake(valueX, 0, std::max(valueWidth, x + width - valueX), c.size.height));
            break;
        }
        case UITableViewCellStyle::Value2:
            // Value2 splits the text width evenly between title and value, whatever their lengths.
            textLabel_->setFrame(CGRectMake(x, 0, width / 2, c.size.height));
            detailTextLabel_->setFrame(CGRectMake(x + width / 2, 0, width / 2, c.size.height));
            break;
    }
}
