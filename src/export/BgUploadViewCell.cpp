/*
 * Fills and lays out one row for an Export record. setModel keeps the record and calls
 * updateViews, which sets the title, date, spinner or ring, icon fade and status text from the
 * record's status. layoutSubviews then places a centred icon square with the spinner and ring over
 * it, and splits the text area between the title and the date. Every update reads export_, so they
 * assume setModel has already stored a record.
 */
#include "export/BgUploadViewCell.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Foundation/NSBundle.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "export/Export.h"
#include "export/ExportInfo.h"

namespace {
constexpr CGFloat kUploadCellIconSize = 32;
constexpr CGFloat kUploadCellMargin = 12;
constexpr CGFloat kUploadCellActivitySize = 28;
constexpr double kUploadCellFadeDuration = 0.3;
}  // namespace

// The requested style is ignored; every row is built as Default.
BgUploadViewCell::BgUploadViewCell(UITableViewCellStyle, std::string reuseIdentifier)
    : FVTableViewCell(UITableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    titleLabel_ = std::make_shared<UILabel>(CGRectZero);
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(15));
    dateLabel_ = std::make_shared<UILabel>(CGRectZero);
    dateLabel_->setFont(UIFont::systemFontOfSize(12));
    dateLabel_->setTextColor(UIColor::grayColor());
    dateLabel_->setTextAlignment(NSTextAlignment::Right);
    errorLabel_ = std::make_shared<UILabel>(CGRectZero);
    errorLabel_->setFont(UIFont::systemFontOfSize(13));
    errorLabel_->setTextColor(UIColor::darkGrayColor());
    activityView_ = std::make_shared<UIActivityIndicatorView>(CGRectMake(0, 0, kUploadCellActivitySize, kUploadCellActivitySize));
    activityView_->setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle::Gray);
    // A stopped spinner hides itself.
    activityView_->setHidesWhenStopped(true);
    progressView_ = std::make_shared<RoundProgressView>(CGRectMake(0, 0, kUploadCellActivitySize, kUploadCellActivitySize));
    // The spinner and the ring share one frame, so at most one of them is shown at a time.
    progressView_->setHidden(true);
    for (const UIViewPtr& view : std::vector<UIViewPtr>{titleLabel_, dateLabel_, errorLabel_, activityView_, progressView_})
        contentView()->addSubview(view);
}

// Made once per cell and reused for every record it shows.
NSDateFormatter& BgUploadViewCell::dateFormatter() {
    if (!dateFormatter_) {
        dateFormatter_ = std::make_unique<NSDateFormatter>();
        dateFormatter_->setTimeStyle(NSDateFormatterNoStyle);
        dateFormatter_->setDateStyle(NSDateFormatterShortStyle);
        dateFormatter_->setDoesRelativeDateFormatting(true);
    }
    return *dateFormatter_;
}

void BgUploadViewCell::setModel(const std::shared_ptr<NSManagedObject>& model) {
    auto record = std::dynamic_pointer_cast<Export>(model);
    // A model that is not an Export leaves the previous record and its views unchanged.
    if (!record) return;
    export_ = std::move(record);
    updateViews();
    setNeedsDisplay();
    setNeedsLayout();
}

void BgUploadViewCell::updateViews() {
    if (!export_) return;
    titleLabel_->setText(export_->title());
    updateDateLabel();
    updateActivity();
    updateImage();
    // Reset to 0 (no line limit) so that a reused cell does not keep the one-line cap of a failed
    // record.
    errorLabel_->setNumberOfLines(0);
    switch (export_->status()) {
    case ExportStatusFailed:
        errorLabel_->setText(export_->shortErrorMessage());
        errorLabel_->setNumberOfLines(1);
        break;
    case ExportStatusWaiting: errorLabel_->setText(NSLocalizedString("Waiting for upload")); break;
    case ExportStatusSucceeded: errorLabel_->setText(NSLocalizedString("Successful!")); break;
    case ExportStatusUploading: errorLabel_->setText(NSLocalizedString("Uploading\u2026")); break;
    default:
        // A record just made says nothing yet: the one before it in this cell must not show through.
        errorLabel_->setText({});
        break;
    }
}

void BgUploadViewCell::updateDateLabel() {
    // The record's date is seconds since 1970.
    dateLabel_->setText(dateFormatter().stringFromDate(NSDateHelpers::dateWithTimeIntervalSince1970(export_->date())));
    dateLabel_->setHidden(false);
}

void BgUploadViewCell::updateActivity() {
    if (export_->status() != ExportStatusUploading) {
        progressView_->setHidden(true);
        activityView_->stopAnimating();
        activityView_->setHidden(true);
        return;
    }
    // Until the connector reports a fraction there is none to draw: the spinner says it is busy.
    if (export_->progress() < 0) {
        progressView_->setHidden(true);
        activityView_->setHidden(false);
        activityView_->startAnimating();
    } else {
        activityView_->stopAnimating();
        activityView_->setHidden(true);
        progressView_->setHidden(false);
        // A value outside 0 to 1 is clamped, so 1.2 draws a full ring.
        progressView_->setProgress(std::clamp(export_->progress(), 0.0, 1.0));
    }
}

void BgUploadViewCell::updateImage() {
    auto icon = imageView();
    if (export_->status() == ExportStatusUploading) {
        // The spinner or the ring takes the icon's place.
        UIView::animateWithDurationAnimations(kUploadCellFadeDuration, [icon] { icon->setAlpha(0); });
        return;
    }
    UIView::animateWithDurationAnimations(kUploadCellFadeDuration, [icon] { icon->setAlpha(1); });
    // The plug-in's own icon as it is: the shipped icons are opaque tiles, and a gray template of
    // one would be a blank gray square.
    UIImagePtr image;
    // A plug-in with no icon name, or an empty one, gets a nil image, which clears the icon left
    // by the row's previous record.
    if (auto name = ExportInfo::sharedExportInfo().iconForPlugin(export_->name()); name && !name->empty())
        image = UIImage::imageNamed(*name);
    icon->setImage(image);
}

void BgUploadViewCell::layoutSubviews() {
    FVTableViewCell::layoutSubviews();
    const CGRect bounds = contentView()->bounds();
    // With a 64-point row the icon sits at y = (64 − 32) / 2 = 16.
    const CGFloat iconY = (bounds.size.height - kUploadCellIconSize) / 2;
    imageView()->setFrame(CGRectMake(kUploadCellMargin, iconY, kUploadCellIconSize, kUploadCellIconSize));
    // Centred on the icon: x = 12 + (32 − 28) / 2 = 14 and y = (64 − 28) / 2 = 18.
    const CGRect activity = CGRectMake(kUploadCellMargin + (kUploadCellIconSize - kUploadCellActivitySize) / 2, (bounds.size.height - kUploadCellActivitySize) / 2,
                                       kUploadCellActivitySize, kUploadCellActivitySize);
    activityView_->setFrame(activity);
    progressView_->setFrame(activity);
    // The text starts after two margins and the icon: 12 × 2 + 32 = 56.
    const CGFloat textX = kUploadCellMargin * 2 + kUploadCellIconSize;
    // On a 320-point width the text gets 320 − 56 − 12 = 252 points, and never less than 0.
    const CGFloat textWidth = std::max<CGFloat>(0, bounds.size.width - textX - kUploadCellMargin);
    // The day takes what its words need ("Today" far less than a date), the title the rest.
    const CGFloat dateWidth = std::min(dateLabel_->intrinsicContentSize().width, textWidth / 2);
    // With a 252-point text area and a 60-point date, the title gets 252 − 60 − 8 = 184 points;
    // the date is capped at half, 126 points.
    titleLabel_->setFrame(CGRectMake(textX, 10, std::max<CGFloat>(0, textWidth - dateWidth - 8), 22));
    dateLabel_->setFrame(CGRectMake(textX + textWidth - dateWidth, 10, dateWidth, 22));
    // The status line spans the full text width below the title and date row.
    errorLabel_->setFrame(CGRectMake(textX, 34, textWidth, 20));
}
