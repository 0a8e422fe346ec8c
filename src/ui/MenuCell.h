#pragma once
// A row of the side menu: its title, a count badge on the right, and a caret the menu places.

#include <memory>

#include "UIKit/UITableViewCell.h"
#include "ui/BadgeView.h"

class MenuCell : public UITableViewCell {
public:
    MenuCell(UITableViewCellStyle style, std::string reuseIdentifier);

    // Made on first use.
    std::shared_ptr<BadgeView> badgeView();
    UIViewPtr caretView() const { return caretView_; }
    void setCaretView(UIViewPtr view) { caretView_ = std::move(view); }

    void layoutSubviews() override;

private:
    std::shared_ptr<BadgeView> badgeView_;
    UIViewPtr caretView_;
};
