/*
 * Holds one controller's bar content together with a weak link, bar_, to the bar that shows it.
 * The setters in the matching source file notify that bar through changed. UINavigationBar, as a
 * friend, can reach bar_ and changed directly. Items cannot be copied or assigned, so each one
 * keeps a single link.
 */
#pragma once
// What a navigation bar shows for one controller: its title (or title view), the buttons on the
// left and right, and the back button the next controller shows.

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIView.h"

class UINavigationBar;

class UINavigationItem {
public:
    UINavigationItem() = default;
    explicit UINavigationItem(std::string title) : title_(std::move(title)) {}
    UINavigationItem(const UINavigationItem&) = delete;
    UINavigationItem& operator=(const UINavigationItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    UIViewPtr titleView() const { return titleView_; }
    void setTitleView(UIViewPtr view);
    const std::string& prompt() const { return prompt_; }
    // setPrompt, setLeftItemsSupplementBackButton and setAccessibilityLabel only store their
    // values and do not call changed, so a bar already showing this item is not told of them.
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }

    using Item = std::shared_ptr<UIBarButtonItem>;
    // The first of the left (right) items, or null.
    Item leftBarButtonItem() const { return leftItems_.empty() ? nullptr : leftItems_.front(); }
    // The single-item setters replace the whole left or right list. Passing null empties it.
    void setLeftBarButtonItem(Item item) { setLeftBarButtonItemAnimated(std::move(item), false); }
    void setLeftBarButtonItemAnimated(Item item, bool animated);
    const std::vector<Item>& leftBarButtonItems() const { return leftItems_; }
    void setLeftBarButtonItemsAnimated(std::vector<Item> items, bool animated);
    Item rightBarButtonItem() const { return rightItems_.empty() ? nullptr : rightItems_.front(); }
    void setRightBarButtonItem(Item item) { setRightBarButtonItemAnimated(std::move(item), false); }
    void setRightBarButtonItemAnimated(Item item, bool animated);
    const std::vector<Item>& rightBarButtonItems() const { return rightItems_; }
    void setRightBarButtonItemsAnimated(std::vector<Item> items, bool animated);
    Item backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(Item item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides) { setHidesBackButtonAnimated(hides, false); }
    void setHidesBackButtonAnimated(bool hides, bool animated);
    bool leftItemsSupplementBackButton() const { return leftItemsSupplementBackButton_; }
    void setLeftItemsSupplementBackButton(bool supplement) { leftItemsSupplementBackButton_ = supplement; }

    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

private:
    friend class UINavigationBar;
    void changed();

    std::string title_;
    UIViewPtr titleView_;
    std::string prompt_;
    std::vector<Item> leftItems_;
    std::vector<Item> rightItems_;
    Item backItem_;
    bool hidesBackButton_ = false;
    bool leftItemsSupplementBackButton_ = false;
    std::string accessibilityLabel_;
    // A weak link, so the item never keeps its bar alive. When it has expired, changed does
    // nothing.
    std::weak_ptr<UINavigationBar> bar_;
};
