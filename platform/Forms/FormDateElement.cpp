/*
 * Keeps a date row's date and mode and shows the date as formatted text. Selecting the row pushes
 * a picker screen that holds the row strongly, while the picker's change handler holds it only
 * weakly, writes each new date back and runs onValueChanged.
 */
#include "Forms/FormDateElement.h"

#include "Forms/FormViewController.h"
#include "Foundation/NSDateFormatter.h"
#include "UIKit/UITableView.h"

// The FormLabelElement base is default-built here, so the title is set afterwards; the disclosure
// arrow marks the row as opening a screen.
FormDateElement::FormDateElement(std::string title, NSDate date, UIDatePickerMode mode)
    : date_(date), mode_(mode) {
    setTitle(std::move(title));
    setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
}

std::string FormDateElement::displayValue() const {
    NSDateFormatter formatter;
    // Date shows only the medium date, Time only the short time, and DateAndTime both.
    const bool showsDate = mode_ == UIDatePickerMode::Date || mode_ == UIDatePickerMode::DateAndTime;
    const bool showsTime = mode_ != UIDatePickerMode::Date;
    formatter.setDateStyle(showsDate ? NSDateFormatterMediumStyle : NSDateFormatterNoStyle);
    formatter.setTimeStyle(showsTime ? NSDateFormatterShortStyle : NSDateFormatterNoStyle);
    return formatter.stringFromDate(date_);
}

void FormDateElement::selectedInController(FormViewController& controller, UITableView& table,
                                           const NSIndexPath& indexPath) {
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    // The screen keeps the row alive while shown; onSelected runs after the screen is handed over.
    auto picker = std::make_shared<FormDatePickerViewController>(
        std::static_pointer_cast<FormDateElement>(shared_from_this()));
    picker->setTitle(title());
    controller.displayViewController(picker);
    if (onSelected()) onSelected()(*this);
}

void FormDateElement::fetchValueIntoObject(Value::Dictionary& object) const {
    // Stores the date itself, not the displayed text.
    if (!key().empty()) object[key()] = Value(date_);
}

FormDatePickerViewController::FormDatePickerViewController(std::shared_ptr<FormDateElement> element)
    : element_(std::move(element)) {}

void FormDatePickerViewController::loadView() {
    UIViewController::loadView();
    view()->setBackgroundColor(UIColor::whiteColor());
    picker_ = std::make_shared<UIDatePicker>();
    picker_->setDatePickerMode(element_->mode());
    picker_->setDate(element_->dateValue());
    picker_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    const CGRect b = view()->bounds();
    // Pins the picker to the bottom at its standard height; the mask keeps it full width and at
    // the bottom on resize.
    picker_->setFrame(CGRectMake(0, b.size.height - UIDatePicker::kSize.height, b.size.width, UIDatePicker::kSize.height));
    // Weak, so the handler does not keep the row alive; a change after the row is gone is ignored.
    std::weak_ptr<FormDateElement> weakElement = element_;
    picker_->addTargetActionForControlEvents(
        [weakElement](UIControl& control) {
            auto element = weakElement.lock();
            if (!element) return;
            element->setDateValue(static_cast<UIDatePicker&>(control).date());
            if (element->onValueChanged()) element->onValueChanged()(*element);
        },
        UIControlEventValueChanged);
    view()->addSubview(picker_);
}
