/*
 * Fills a subtitle cell from a Document: its name, a date, a mini thumbnail with a light gray
 * border, and the page count in a lazily made orange badge used as the accessory view.
 * layoutSubviews sizes the badge to its text before the base lays out the cell.
 */
#include "documents/DocumentListControllerCell.h"

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSBundle.h"
#include "UIKit/CALayer.h"
#include "UIKit/UIColor.h"
#include "store/Document.h"
#include "store/NSDateFormatter+SharedDateFormatter.h"
#include "store/StringFormat.h"

DocumentListControllerCell::DocumentListControllerCell(UITableViewCellStyle, std::string reuseIdentifier)
    : FVTableViewCell(UITableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {
    setSelectionStyle(UITableViewCellSelectionStyle::Gray);
}

std::shared_ptr<BadgeView> DocumentListControllerCell::badgeView() {
    if (!badgeView_) {
        badgeView_ = std::make_shared<BadgeView>(CGRectZero);
        badgeView_->setBadgeColor(UIColor::orangeColor());
    }
    return badgeView_;
}

void DocumentListControllerCell::setModel(const std::shared_ptr<NSManagedObject>& model) {
    auto document = std::dynamic_pointer_cast<Document>(model);
    // Objects that are not documents leave the cell as it was.
    if (!document) return;
    textLabel()->setText(document->name());
    // updatedAt when set, else date(); with neither, the date line is empty.
    const auto when = document->updatedAt() ? document->updatedAt() : document->date();
    const std::string date = when ? NSDateFormatterSharedDateFormatter::sharedShortDateFormatter().stringFromDate(*when) : "";
    detailTextLabel()->setText(StringFormat::fill(NSLocalizedString("%@"), {date}));
    imageView()->setImage(document->miniThumbnail());
    auto layer = imageView()->layer();
    layer->setBorderWidth(0.5);
    layer->setBorderColor(UIColor::lightGrayColor()->CGColor());
    auto badge = badgeView();
    const std::string count = std::to_string(document->pages().size());
    badge->setBadgeText(count);
    // Read out with the row, and shown in the console's screen dump.
    badge->setAccessibilityLabel(count);
    setAccessoryView(badge);
    setNeedsLayout();
}

void DocumentListControllerCell::layoutSubviews() {
    // Sized before the base layout, so the accessory is placed at the badge's new size.
    if (badgeView_) badgeView_->sizeToFit();
    FVTableViewCell::layoutSubviews();
}
