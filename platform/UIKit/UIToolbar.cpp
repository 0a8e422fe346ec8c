/*
 * Lays out a row of bar button items from the left edge. Button views are placed at their own
 * frame sizes, vertically centred and separated by an 8-point margin. Fixed spaces add their
 * width, and flexible spaces split whatever width remains equally. setItemsAnimated swaps the
 * subviews and asks for a layout. The animated flag is not used.
 */
#include "UIKit/UIToolbar.h"

UIToolbar::UIToolbar() : UIToolbar(CGRectMake(0, 0, 320, kHeight)) {}

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 1)); }

void UIToolbar::setItemsAnimated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
    for (auto& view : shownViews_) {
        // A view that has since moved to another superview is left where it is.
        if (view->superview().get() == this) view->removeFromSuperview();
    }
    shownViews_.clear();
    items_ = std::move(items);
    for (const auto& item : items_) {
        // Spaces take part in layout only and get no view.
        if (item->isSpace()) continue;
        auto view = item->view();
        shownViews_.push_back(view);
        addSubview(view);
    }
    setNeedsLayout();
}

void UIToolbar::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    const CGFloat margin = 8;
    CGFloat used = 0;
    int flexible = 0;
    for (const auto& item : items_) {
        if (item->isSpace()) {
            if (item->systemItem() == UIBarButtonSystemItem::FlexibleSpace) ++flexible;
            else used += item->width();
            continue;
        }
        used += item->view()->frame().size.width + margin;
    }
    // Example: width 320 with two 50-point buttons and one flexible space: used is 116, and the
    // share is 320 − 8 − 116 = 196. The second button then ends at 312, one margin from the edge.
    // When items overflow, the share is clamped to 0.
    const CGFloat share = flexible > 0 ? std::max(CGFloat(0), b.size.width - margin - used) / flexible : 0;
    CGFloat x = margin;
    for (const auto& item : items_) {
        if (item->isSpace()) {
            x += item->systemItem() == UIBarButtonSystemItem::FlexibleSpace ? share : item->width();
            continue;
        }
        auto view = item->view();
        const CGSize size = view->frame().size;
        view->setFrame(CGRectMake(x, (b.size.height - size.height) / 2, size.width, size.height));
        x += size.width + margin;
    }
}
