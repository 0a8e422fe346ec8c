#include "ui/MenuCell.h"

MenuCell::MenuCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {}

std::shared_ptr<BadgeView> MenuCell::badgeView() {
    if (!badgeView_) {
        badgeView_ = std::make_shared<BadgeView>(CGRectZero);
        // Beside the title, so that whoever reads the row's content reads the count too.
        contentView()->addSubview(badgeView_);
    }
    return badgeView_;
}

void MenuCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGFloat height = bounds().size.height;
    textLabel()->setFrame(CGRectMake(10, 0, 198, height));
    badgeView()->setFrame(CGRectMake(208, 0, 50, height));
}
