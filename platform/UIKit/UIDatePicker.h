#pragma once
// A wheel for a date, a time or both. Nothing spins here: a test (or the form that shows it) sets
// the date, as the user's turn of the wheel would, and the picker sends UIControlEventValueChanged.

#include <chrono>
#include <optional>

#include "UIKit/UIControl.h"

// The platform's numbers.
enum class UIDatePickerMode : int { Time = 0, Date, DateAndTime, CountDownTimer };

class UIDatePicker : public UIControl {
public:
    using Date = std::chrono::system_clock::time_point;

    UIDatePicker();
    explicit UIDatePicker(CGRect frame);

    UIDatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(UIDatePickerMode mode) { mode_ = mode; }
    Date date() const { return date_; }
    void setDate(Date date) { setDateAnimated(date, false); }
    // Kept inside the minimum and maximum dates when they are set.
    void setDateAnimated(Date date, bool animated);
    std::optional<Date> minimumDate() const { return minimumDate_; }
    void setMinimumDate(std::optional<Date> date) { minimumDate_ = date; }
    std::optional<Date> maximumDate() const { return maximumDate_; }
    void setMaximumDate(std::optional<Date> date) { maximumDate_ = date; }

    // What the user's turn of the wheels does: the date changes and the picker says so.
    void userPickDate(Date date);

    // The platform's wheel is 320 × 216 points whatever it is given.
    static constexpr CGSize kSize{320, 216};
    CGSize sizeThatFits(CGSize) const override { return kSize; }
    CGSize intrinsicContentSize() const override { return kSize; }

private:
    UIDatePickerMode mode_ = UIDatePickerMode::DateAndTime;
    Date date_ = std::chrono::system_clock::now();
    std::optional<Date> minimumDate_;
    std::optional<Date> maximumDate_;
};
