#pragma once
// Dates are time points of the system clock; intervals are seconds as double, as on the platform.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

using NSDate = std::chrono::system_clock::time_point;
using NSTimeInterval = double;

namespace NSDateHelpers {

// Now. A test may fix "now" so that anything stamped with the current time is predictable.
NSDate date();
void setFixedDateForTesting(std::optional<NSDate> date);

NSDate dateWithTimeIntervalSince1970(NSTimeInterval seconds);
NSTimeInterval timeIntervalSince1970(NSDate date);
NSTimeInterval timeIntervalSinceDate(NSDate date, NSDate since);
NSDate dateByAddingTimeInterval(NSDate date, NSTimeInterval seconds);

// "2015-03-03T09:05:00Z" in UTC, with a fraction of a second only when there is one
// ("2015-03-03T09:05:00.25Z"), so whole-second dates keep the familiar form.
std::string ISO8601String(NSDate date);
// Reads that form back; a numeric offset ("+01:00") in place of "Z" is accepted too.
std::optional<NSDate> dateWithISO8601String(std::string_view text);

}  // namespace NSDateHelpers
