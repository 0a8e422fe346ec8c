#pragma once
// Dates to text and back (ICU underneath). Either a fixed pattern (`setDateFormat`, Unicode TR35:
// "yyyy/MM/dd HH:mm:ss:SSS") or the locale's own styles (`setDateStyle`, `setTimeStyle`); whichever
// was set last applies, as on the platform. A new formatter uses the current locale and the local
// time zone. Safe to use from several threads.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSDate.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

enum class NSDateFormatterStyle { NoStyle, ShortStyle, MediumStyle, LongStyle, FullStyle };
inline constexpr NSDateFormatterStyle NSDateFormatterNoStyle = NSDateFormatterStyle::NoStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterShortStyle = NSDateFormatterStyle::ShortStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterMediumStyle = NSDateFormatterStyle::MediumStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterLongStyle = NSDateFormatterStyle::LongStyle;
inline constexpr NSDateFormatterStyle NSDateFormatterFullStyle = NSDateFormatterStyle::FullStyle;

class NSDateFormatter {
public:
    NSDateFormatter();
    ~NSDateFormatter();
    NSDateFormatter(const NSDateFormatter&) = delete;
    NSDateFormatter& operator=(const NSDateFormatter&) = delete;

    void setDateFormat(std::string pattern);
    // The pattern in force: the one set, or the one the styles give in this locale.
    std::string dateFormat() const;
    void setDateStyle(NSDateFormatterStyle style);
    void setTimeStyle(NSDateFormatterStyle style);
    NSDateFormatterStyle dateStyle() const;
    NSDateFormatterStyle timeStyle() const;
    void setLocale(NSLocale locale);
    NSLocale locale() const;
    // With a date style: today, yesterday and tomorrow read as the locale's words for them ("Today",
    // "Yesterday"), as the platform's relative formatting does; other days keep the style. "Now" is
    // NSDateHelpers::date(), so a test that fixes the clock fixes the words too.
    void setDoesRelativeDateFormatting(bool relative);
    bool doesRelativeDateFormatting() const;
    void setTimeZone(NSTimeZone timeZone);
    NSTimeZone timeZone() const;

    // Empty when neither a pattern nor a style is set.
    std::string stringFromDate(NSDate date) const;
    // Strict: the whole text must match the pattern; else no value.
    std::optional<NSDate> dateFromString(std::string_view text) const;

private:
    struct Impl;
    void invalidate();
    Impl& formatter() const;  // with mutex_ held

    mutable std::mutex mutex_;
    mutable std::unique_ptr<Impl> impl_;
    std::string pattern_;
    bool usesPattern_ = false;
    bool relative_ = false;
    NSDateFormatterStyle dateStyle_ = NSDateFormatterStyle::NoStyle;
    NSDateFormatterStyle timeStyle_ = NSDateFormatterStyle::NoStyle;
    NSLocale locale_;
    NSTimeZone timeZone_;
};
