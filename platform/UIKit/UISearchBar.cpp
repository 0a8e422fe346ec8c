/*
 * Builds the bar's three parts in the constructor but wires them only once the bar is owned by a
 * shared_ptr. attachParts runs from searchField, cancelButton or layoutSubviews. It gives the
 * field a weak back-pointer, hooks Cancel to performCancel and nests the field and button in the
 * content view. The field's editing overrides then follow that back-pointer to report each event
 * to the bar's delegate and, where one is linked, to its search display controller.
 */
#include "UIKit/UISearchBar.h"

#include "UIKit/UISearchDisplayController.h"

// The default bar is 320 points wide and kHeight high.
UISearchBar::UISearchBar() : UISearchBar(CGRectMake(0, 0, 320, kHeight)) {}

UISearchBar::UISearchBar(CGRect frame)
    : UIView(frame),
      contentView_(std::make_shared<UIView>(CGRectMake(0, 0, frame.size.width, frame.size.height))),
      textField_(std::make_shared<UISearchBarTextField>()),
      cancelButton_(UIButton::buttonWithType(UIButtonType::System)) {
    // The content view tracks the bar's size, so layoutSubviews can take the bar's extent from the
    // content view's bounds.
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    textField_->setBorderStyle(UITextBorderStyle::RoundedRect);
    textField_->setReturnKeyType(UIReturnKeyType::Search);
    textField_->setPlaceholder("Search");
    cancelButton_->setTitleForState("Cancel", UIControlStateNormal);
    // Stays hidden until setShowsCancelButtonAnimated(true), which the display controller calls
    // when a search begins.
    cancelButton_->setHidden(true);
}

void UISearchBar::attachParts() {
    // Runs once. weak_from_this is expired while the bar is still being constructed or when it was
    // not made by make_shared, and shared_from_this below would then fail, so the wiring waits for
    // a later call.
    if (attached_ || weak_from_this().expired()) return;
    attached_ = true;
    auto self = std::static_pointer_cast<UISearchBar>(shared_from_this());
    textField_->searchBar_ = self;
    std::weak_ptr<UISearchBar> weakSelf = self;
    // The action holds the bar weakly because the bar owns the button; after the bar is gone a tap
    // does nothing.
    cancelButton_->addTargetActionForControlEvents(
        [weakSelf](UIControl&) {
            if (auto bar = weakSelf.lock()) bar->performCancel();
        },
        UIControlEventTouchUpInside);
    // Re-syncs with the bar's current bounds, which may have changed since the constructor.
    contentView_->setFrame(bounds());
    addSubview(contentView_);
    contentView_->addSubview(textField_);
    contentView_->addSubview(cancelButton_);
    setNeedsLayout();
}

std::shared_ptr<UISearchBarTextField> UISearchBar::searchField() {
    attachParts();
    return textField_;
}

std::shared_ptr<UIButton> UISearchBar::cancelButton() {
    attachParts();
    return cancelButton_;
}

// The animated flag is ignored; the new state shows on the next layout pass.
void UISearchBar::setShowsCancelButtonAnimated(bool shows, bool) {
    showsCancelButton_ = shows;
    cancelButton_->setHidden(!shows);
    setNeedsLayout();
}

void UISearchBar::performCancel() {
    // Holds the bar so it outlives the delegate call and the controller's deactivation, even if
    // either one releases it.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
    if (auto controller = displayController_.lock()) controller->setActiveAnimated(false, true);
}

void UISearchBar::layoutSubviews() {
    attachParts();
    UIView::layoutSubviews();
    // Example: a 320-wide bar without Cancel gives a 304-point field at x 8. With a 50-wide Cancel
    // the field loses 58 points and becomes 246 wide, and the button sits at x 262 (320 - 8 - 50).
    const CGRect b = contentView_->bounds();
    CGFloat fieldWidth = b.size.width - 16;
    if (showsCancelButton_) {
        const CGSize cancelSize = cancelButton_->sizeThatFits(CGSizeZero);
        fieldWidth -= cancelSize.width + 8;
        cancelButton_->setFrame(CGRectMake(CGRectGetMaxX(b) - 8 - cancelSize.width, (b.size.height - 30) / 2,
                                           cancelSize.width, 30));
    }
    // The 28-high field is centred vertically, at y 8 in a 44-high bar. Its width is clamped at 0
    // for very narrow bars.
    textField_->setFrame(CGRectMake(8, (b.size.height - 28) / 2, std::max(CGFloat(0), fieldWidth), 28));
}

// The search field reports its editing to the bar's delegate and to a search display controller.

bool UISearchBarTextField::shouldBeginEditing() {
    // With no bar or no delegate, editing may begin; otherwise the delegate's answer decides.
    auto bar = searchBar();
    auto d = bar ? bar->delegate_.lock() : nullptr;
    return !d || d->searchBarShouldBeginEditing(*bar);
}

void UISearchBarTextField::didBeginEditing() {
    auto bar = searchBar();
    if (!bar) return;
    // The controller activates before the delegate hears of it, so the delegate already sees
    // Cancel shown and the search active.
    if (auto controller = bar->displayController_.lock()) controller->setActiveAnimated(true, true);
    if (auto d = bar->delegate_.lock()) d->searchBarTextDidBeginEditing(*bar);
}

bool UISearchBarTextField::shouldEndEditing() {
    auto bar = searchBar();
    auto d = bar ? bar->delegate_.lock() : nullptr;
    return !d || d->searchBarShouldEndEditing(*bar);
}

void UISearchBarTextField::didEndEditing() {
    auto bar = searchBar();
    auto d = bar ? bar->delegate_.lock() : nullptr;
    if (d) d->searchBarTextDidEndEditing(*bar);
}

bool UISearchBarTextField::shouldChangeText(NSRange range, const std::string& replacement) {
    auto bar = searchBar();
    auto d = bar ? bar->delegate_.lock() : nullptr;
    return !d || d->searchBarShouldChangeTextInRangeReplacementText(*bar, range, replacement);
}

void UISearchBarTextField::didChangeText() {
    auto bar = searchBar();
    if (!bar) return;
    if (auto d = bar->delegate_.lock()) d->searchBarTextDidChange(*bar, text());
    // The delegate hears the change first. The controller then activates if needed and reloads the
    // results.
    if (auto controller = bar->displayController_.lock()) controller->searchTextDidChange(text());
}

bool UISearchBarTextField::shouldReturn() {
    auto bar = searchBar();
    // Always returns true; the delegate only hears that the search button was pressed.
    if (!bar) return true;
    if (auto d = bar->delegate_.lock()) d->searchBarSearchButtonClicked(*bar);
    return true;
}
