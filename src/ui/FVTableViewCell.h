#pragma once
// The base of the list screens' cells: one hook that shows a model object.

#include <memory>

#include "UIKit/UITableViewCell.h"

class NSManagedObject;

class FVTableViewCell : public UITableViewCell {
public:
    FVTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
        : UITableViewCell(style, std::move(reuseIdentifier)) {}

    // Shows the object; nothing in the base.
    virtual void setModel(const std::shared_ptr<NSManagedObject>&) {}
};
