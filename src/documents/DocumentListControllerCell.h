#pragma once
// A document's row: mini thumbnail, name, date, and the page count in an orange badge.

#include <memory>
#include <string>

#include "ui/BadgeView.h"
#include "ui/FVTableViewCell.h"

class DocumentListControllerCell : public FVTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DocumentListControllerCell";

    // Always the subtitle style, whatever is asked.
    DocumentListControllerCell(UITableViewCellStyle style, std::string reuseIdentifier);

    // Made on first use.
    std::shared_ptr<BadgeView> badgeView();
    void setModel(const std::shared_ptr<NSManagedObject>& model) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<BadgeView> badgeView_;
};
