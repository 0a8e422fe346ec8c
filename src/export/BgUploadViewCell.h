#pragma once
// One row of My Uploads: the plug-in's icon, the record's title and day, and a status line; while
// the record uploads, a spinner until the first progress report, then a ring filled to it.

#include <memory>

#include "Foundation/NSDateFormatter.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UILabel.h"
#include "ui/FVTableViewCell.h"
#include "ui/RoundProgressView.h"

class Export;

class BgUploadViewCell : public FVTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BgUploadViewCell";
    static constexpr CGFloat kRowHeight = 64;

    BgUploadViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    // Keeps the record (an Export; anything else is ignored) and fills the row from it.
    void setModel(const std::shared_ptr<NSManagedObject>& model) override;
    const std::shared_ptr<Export>& exportRecord() const { return export_; }

    void updateViews();
    void updateDateLabel();
    void updateActivity();
    void updateImage();

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& dateLabel() const { return dateLabel_; }
    const std::shared_ptr<UILabel>& errorLabel() const { return errorLabel_; }
    const std::shared_ptr<UIActivityIndicatorView>& activityView() const { return activityView_; }
    const std::shared_ptr<RoundProgressView>& progressView() const { return progressView_; }

    // No time, the short date style, today and yesterday in words; made on first use.
    NSDateFormatter& dateFormatter();

    void layoutSubviews() override;

private:
    std::shared_ptr<Export> export_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> dateLabel_;
    std::shared_ptr<UILabel> errorLabel_;
    std::shared_ptr<UIActivityIndicatorView> activityView_;
    std::shared_ptr<RoundProgressView> progressView_;
    std::unique_ptr<NSDateFormatter> dateFormatter_;
};
