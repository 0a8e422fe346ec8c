/*
 * Every setter here stores its value and then calls changed, which asks the bar linked through
 * bar_ to refresh via itemsChanged. When no bar is alive, the value is only stored. The animated
 * flags are accepted but not used.
 */
#include "UIKit/UINavigationItem.h"

#include "UIKit/UINavigationBar.h"

void UINavigationItem::changed() {
    if (auto bar = bar_.lock()) bar->itemsChanged();
}

void UINavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void UINavigationItem::setTitleView(UIViewPtr view) {
    titleView_ = std::move(view);
    changed();
}

// A null item clears the left items. A non-null one replaces the whole list with just itself.
void UINavigationItem::setLeftBarButtonItemAnimated(Item item, bool) {
    leftItems_.clear();
    if (item) leftItems_.push_back(std::move(item));
    changed();
}

void UINavigationItem::setLeftBarButtonItemsAnimated(std::vector<Item> items, bool) {
    leftItems_ = std::move(items);
    changed();
}

// The same replace-or-clear rule as the left item, applied to the right side.
void UINavigationItem::setRightBarButtonItemAnimated(Item item, bool) {
    rightItems_.clear();
    if (item) rightItems_.push_back(std::move(item));
    changed();
}

void UINavigationItem::setRightBarButtonItemsAnimated(std::vector<Item> items, bool) {
    rightItems_ = std::move(items);
    changed();
}

void UINavigationItem::setBackBarButtonItem(Item item) {
    backItem_ = std::move(item);
    changed();
}

void UINavigationItem::setHidesBackButtonAnimated(bool hides, bool) {
    hidesBackButton_ = hides;
    changed();
}
