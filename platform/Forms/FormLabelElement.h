/*
 * Declares the label row: a title with a value text, an accessory and an optional image.
 * Subclasses change what the value side shows by overriding displayValue and can set the
 * accessory, as the date and picker rows do.
 */
#pragma once
// A row with a title on the left and a value text on the right.

#include "Forms/FormElement.h"
#include "UIKit/UIImage.h"

class FormLabelElement : public FormElement {
public:
    FormLabelElement() = default;
    FormLabelElement(std::string title, std::string value) : FormElement(std::move(title)), value_(std::move(value)) {}

    const std::string& value() const { return value_; }
    void setValue(std::string value) { value_ = std::move(value); }
    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type) { accessoryType_ = type; }
    UIImagePtr image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }

    // The text the value side shows.
    virtual std::string displayValue() const { return value_; }
    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    void fetchValueIntoObject(Value::Dictionary& object) const override;

private:
    // Collected by fetchValueIntoObject as is, even when displayValue shows other text.
    std::string value_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    UIImagePtr image_;
};
