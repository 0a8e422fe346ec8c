#pragma once
// The bar at the top of a navigation controller: the top item's title (or title view) in the
// middle, its left buttons (or the back button, titled after the item below) and its right buttons.

#include <functional>
#include <memory>
#include <vector>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIView.h"

// The platform's numbers.
enum class UIBarStyle : int { Default = 0, Black = 1 };

class UINavigationBar : public UIView {
public:
    static constexpr CGFloat kHeight = 44;

    UINavigationBar();
    explicit UINavigationBar(CGRect frame);

    const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
    void setItemsAnimated(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated);
    std::shared_ptr<UINavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<UINavigationItem> backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style) { barStyle_ = style; }
    UIColorPtr barTintColor() const { return barTintColor_; }
    void setBarTintColor(UIColorPtr color) { barTintColor_ = std::move(color); }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }

    // The back button is shown when there is an item below the top one, the top item does not hide
    // it, and it has no left buttons (or they supplement the back button).
    bool showsBackButton() const;
    // The back item's own back button title, else its title, else "Back".
    std::string backButtonTitle() const;
    std::shared_ptr<UIButton> backButton() const { return backButton_; }
    // What the back button does (the navigation controller pops).
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
    void performBack();

    CGSize sizeThatFits(CGSize size) const override { return {size.width, kHeight}; }
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    friend class UINavigationItem;
    void itemsChanged();
    void rebuild();

    std::vector<std::shared_ptr<UINavigationItem>> items_;
    UIBarStyle barStyle_ = UIBarStyle::Default;
    UIColorPtr barTintColor_;
    bool translucent_ = true;
    std::shared_ptr<UIButton> backButton_;
    std::shared_ptr<UILabel> titleLabel_;
    std::vector<UIViewPtr> shownViews_;
    std::function<void()> backAction_;
};
