#pragma once
// A rounded count badge (a document's page count, the side menu's counters).

#include <string>

#include "UIKit/UIView.h"

class BadgeView : public UIView {
public:
    BadgeView();
    explicit BadgeView(CGRect frame);

    const std::string& badgeText() const { return badgeText_; }
    // Empty: no badge.
    void setBadgeText(std::string text);
    // The tint colour while none is set.
    UIColorPtr badgeColor() const;
    void setBadgeColor(UIColorPtr color);

    // The badge's size for its text; zero without text.
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    std::string badgeText_;
    UIColorPtr badgeColor_;
};
