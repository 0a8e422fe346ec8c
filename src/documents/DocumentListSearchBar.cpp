/*
 * Adds a sort button beside the platform search bar's text field and passes its taps to a weakly
 * held sort delegate, which also names the button's image. The text field is found by a
 * depth-first walk of the bar's views and is remembered weakly. sortButton() builds the button
 * lazily, and layoutSubviews calls it on every pass, so the button exists once the bar has been
 * laid out. The image is asked for again after each tap and each change of delegate, so it follows
 * the delegate's current order.
 */
#include "documents/DocumentListSearchBar.h"

#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"

std::shared_ptr<UIView> DocumentListSearchBar::findUISearchBarTextField(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    // The view itself is checked before its children, so a match at the root ends the walk at
    // once.
    if (std::dynamic_pointer_cast<UISearchBarTextField>(view)) return view;
    for (const auto& subview : view->subviews())
        if (auto found = findUISearchBarTextField(subview)) return found;
    return nullptr;
}

std::shared_ptr<UIView> DocumentListSearchBar::searchBarTextField() {
    // The cached pointer is weak: once the field has gone, lock() gives null and the tree is
    // searched again.
    if (auto field = searchBarTextField_.lock()) return field;
    searchField();  // the platform puts its parts in on first use
    auto field = findUISearchBarTextField(selfView());
    searchBarTextField_ = field;
    return field;
}

void DocumentListSearchBar::setSortDelegate(std::weak_ptr<DocumentListSearchBarDelegate> delegate) {
    sortDelegate_ = std::move(delegate);
    // This only refreshes a button that already exists; a delegate set earlier is asked for the
    // image when sortButton() builds the button.
    if (sortButton_) sortButton_->setImageForState(imageForSortButton(), UIControlStateNormal);
}

std::shared_ptr<UIButton> DocumentListSearchBar::sortButton() {
    if (sortButton_) return sortButton_;
    sortButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    sortButton_->setTintColor(UIColor::orangeColor());
    sortButton_->setAccessibilityLabel("Sort");
    sortButton_->setImageForState(imageForSortButton(), UIControlStateNormal);
    // The bar owns the button, so the action captures the bar weakly; a strong capture would keep
    // the bar and its button alive through each other.
    std::weak_ptr<UIView> weakSelf = selfView();
    sortButton_->addTargetActionForControlEvents(
        [weakSelf](UIControl&) {
            if (auto bar = std::static_pointer_cast<DocumentListSearchBar>(weakSelf.lock())) bar->searchBarDidTapSortButton();
        },
        UIControlEventTouchUpInside);
    auto field = searchBarTextField();
    // The button joins the text field's parent so that it shares the field's coordinates in
    // layoutSubviews; with no field found, it goes on the bar itself.
    auto holder = field && field->superview() ? field->superview() : selfView();
    holder->addSubview(sortButton_);
    return sortButton_;
}

std::shared_ptr<UIView> DocumentListSearchBar::selfView() { return std::static_pointer_cast<UIView>(shared_from_this()); }

UIImagePtr DocumentListSearchBar::imageForSortButton() {
    auto d = sortDelegate_.lock();
    auto name = d ? d->searchBarIconNameForSortButton(*this) : std::nullopt;
    // The images carry the orange tint themselves: the platform draws an image as it is.
    return name ? UIImage::imageNamed(*name) : nullptr;
}

void DocumentListSearchBar::searchBarDidTapSortButton() {
    // Holds the bar alive across the delegate's call, which may drop the last other owner of the
    // bar.
    auto keep = shared_from_this();
    if (auto d = sortDelegate_.lock()) d->searchBarDidTapSortButton(*this);
    if (sortButton_) sortButton_->setImageForState(imageForSortButton(), UIControlStateNormal);
}

void DocumentListSearchBar::layoutSubviews() {
    UISearchBar::layoutSubviews();
    // A bar without a text field keeps its layout and gets its button at the left edge.
    auto field = findUISearchBarTextField(selfView());
    CGRect fieldFrame = CGRectZero;
    if (field) {
        fieldFrame = field->frame();
        // Clamped at zero: a field 30 points wide becomes 0, not -20.
        fieldFrame.size.width = std::max(CGFloat(0), fieldFrame.size.width - kTextFieldShortening);
        field->setFrame(fieldFrame);
    }
    // With no field, fieldFrame stays zero and the button sits at x = 10. Example: a field at x 8
    // that is 300 wide is cut to 250, so the button's frame is (268, 0, 44, 44).
    sortButton()->setFrame(CGRectMake(CGRectGetMaxX(fieldFrame) + kSortButtonGap, 0, kSortButtonSize, kSortButtonSize));
}
