/*
 * Shows a navigation bar's items. setItemsAnimated links each item to the bar and rebuilds the
 * subviews from the top item: back button, left buttons, title view or label, then right buttons.
 * layoutSubviews places the left buttons from the left edge and the right buttons from the right
 * edge, then fits the title into the room between them. The back button reaches the bar through a
 * weak reference and runs the action the navigation controller set. drawRect paints only the strip
 * above a bar that sits just below the status bar.
 */
#include "UIKit/UINavigationBar.h"

#include <algorithm>

#include "UIKit/UIGraphics.h"

UINavigationBar::UINavigationBar() : UINavigationBar(CGRectMake(0, 0, 320, kHeight)) {}

UINavigationBar::UINavigationBar(CGRect frame)
    : UIView(frame), backButton_(UIButton::buttonWithType(UIButtonType::System)), titleLabel_(std::make_shared<UILabel>()) {
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(17));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 1));
}

void UINavigationBar::setItemsAnimated(std::vector<std::shared_ptr<UINavigationItem>> items, bool) {
    // The bar must be owned by a shared_ptr when items are set, since shared_from_this needs one.
    auto self = std::static_pointer_cast<UINavigationBar>(shared_from_this());
    for (auto& item : items_) {
        // Only items still linked to this bar are unlinked, so an item that has since moved to
        // another bar keeps that link.
        if (item->bar_.lock() == self) item->bar_.reset();
    }
    items_ = std::move(items);
    for (auto& item : items_) item->bar_ = self;
    itemsChanged();
}

bool UINavigationBar::showsBackButton() const {
    auto top = topItem();
    if (!top || !backItem() || top->hidesBackButton()) return false;
    return top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton();
}

std::string UINavigationBar::backButtonTitle() const {
    auto back = backItem();
    if (!back) return "";
    // Example: a back item titled "Inbox" whose back button item has an empty title gives "Inbox";
    // with no titles at all, it gives "Back".
    if (auto item = back->backBarButtonItem(); item && !item->title().empty()) return item->title();
    if (!back->title().empty()) return back->title();
    return "Back";
}

void UINavigationBar::performBack() {
    if (!showsBackButton() || !backAction_) return;
    // The action is copied before it is called, so it stays alive even if it calls setBackAction
    // while running.
    auto action = backAction_;
    action();
}

void UINavigationBar::itemsChanged() {
    rebuild();
    setNeedsLayout();
}

void UINavigationBar::rebuild() {
    // A bar not yet owned by a shared_ptr cannot make the weak self used below, so it keeps no
    // subviews until the next change of items.
    if (weak_from_this().expired()) return;
    for (auto& view : shownViews_) {
        // Only views still inside this bar are removed; a view that has since been added elsewhere
        // stays where it is.
        if (view->superview().get() == this) view->removeFromSuperview();
    }
    shownViews_.clear();
    auto top = topItem();
    if (!top) return;
    if (showsBackButton()) {
        backButton_->setTitleForState("< " + backButtonTitle(), UIControlStateNormal);
        backButton_->setAccessibilityLabel(backButtonTitle());
        std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
        // Old targets are cleared first, so after any number of rebuilds the button holds one back
        // action.
        backButton_->removeAllTargetsForControlEvents(UIControlEventAllEvents);
        backButton_->addTargetActionForControlEvents(
            [weakSelf](UIControl&) {
                if (auto bar = std::static_pointer_cast<UINavigationBar>(weakSelf.lock())) bar->performBack();
            },
            UIControlEventTouchUpInside);
        shownViews_.push_back(backButton_);
    }
    for (const auto& item : top->leftBarButtonItems()) shownViews_.push_back(item->view());
    if (auto titleView = top->titleView()) {
        shownViews_.push_back(titleView);
    } else {
        titleLabel_->setText(top->title());
        shownViews_.push_back(titleLabel_);
    }
    for (const auto& item : top->rightBarButtonItems()) shownViews_.push_back(item->view());
    // Views are added in order, so where they overlap, the right buttons lie over the title, and
    // the title over the left ones.
    for (auto& view : shownViews_) addSubview(view);
}

void UINavigationBar::layoutSubviews() {
    UIView::layoutSubviews();
    auto top = topItem();
    if (!top) return;
    const CGRect b = bounds();
    CGFloat left = 8;
    auto place = [&](const UIViewPtr& view, CGFloat x) {
        const CGSize size = view->frame().size;
        view->setFrame(CGRectMake(x, (b.size.height - size.height) / 2, size.width, size.height));
    };
    if (showsBackButton()) {
        const CGSize size = backButton_->sizeThatFits(CGSizeZero);
        // The back button is 30 high and as wide as it fits, centred vertically: in a 44-high bar
        // it sits at y 7.
        backButton_->setFrame(CGRectMake(left, (b.size.height - 30) / 2, size.width, 30));
        left += size.width + 8;
    }
    for (const auto& item : top->leftBarButtonItems()) {
        auto view = item->view();
        place(view, left);
        left += view->frame().size.width + 8;
    }
    CGFloat right = b.size.width - 8;
    for (const auto& item : top->rightBarButtonItems()) {
        auto view = item->view();
        // Right items are placed inward from the right edge, so the first item is the rightmost.
        right -= view->frame().size.width;
        place(view, right);
        right -= 8;
    }
    // The title sits in the middle of the bar unless the buttons beside it reach that far; then
    // it moves aside (and shrinks, when even the room between them is too narrow).
    const CGFloat room = std::max(CGFloat(0), right - left);
    // Example: a 320-wide bar with left 80 and right 260 puts a 100-wide title at its centre, x
    // 110. A 150-wide title would centre at 85, but is held to at most 110 (260 - 150), so it sits
    // at 85. A 200-wide title is cut to the 180 of room and is pushed to x 80.
    auto titleX = [&](CGFloat width) { return std::clamp((b.size.width - width) / 2, left, std::max(left, right - width)); };
    if (auto titleView = top->titleView()) {
        // A title view the bar once narrowed gets back the width it asks for when there is room.
        const CGSize size = titleView->frame().size;
        // A title view narrowed by an earlier layout grows back to its fitting width when the room
        // allows.
        const CGFloat width = std::min(std::max(size.width, titleView->sizeThatFits(CGSizeZero).width), room);
        titleView->setFrame(CGRectMake(titleX(width), (b.size.height - size.height) / 2, width, size.height));
    } else {
        const CGSize size = titleLabel_->sizeThatFits(CGSizeZero);
        const CGFloat width = std::min(size.width, room);
        titleLabel_->setFrame(CGRectMake(titleX(width), (b.size.height - size.height) / 2, width, size.height));
    }
}

void UINavigationBar::drawRect(CGRect rect) {
    // A bar right under the status bar reaches up behind it, so that what scrolls under the bar
    // does not show through the status bar's strip.
    constexpr CGFloat kStatusBarHeight = 20;
    // Example: a bar at y 20 paints a 20-high band above its own rectangle, covering the screen's
    // top strip; a bar at y 0, or lower than y 20, paints nothing.
    const CGFloat top = frame().origin.y;
    auto context = UIGraphicsGetCurrentContext();
    auto colour = backgroundColor();
    if (!context || !colour || top <= 0 || top > kStatusBarHeight) return;
    CGContextSetFillColorWithColor(context, colour->CGColor());
    CGContextFillRect(context, CGRectMake(rect.origin.x, rect.origin.y - top, rect.size.width, top));
}
