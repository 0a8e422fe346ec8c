/*
 * Formats dates to text and parses text back through ICU, building the ICU objects lazily from the
 * settings stored on NSDateFormatter. Each setter takes the mutex, stores its value and drops the
 * cached Impl. The next call to stringFromDate, dateFromString or dateFormat then rebuilds it in
 * formatter() under the same lock. The cache holds a pattern or style formatter and, when relative
 * formatting applies, a relative-day formatter with a calendar in the formatter's time zone. Dates
 * cross into ICU as milliseconds since 1970 held in a double.
 */
#include "Foundation/NSDateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace {

// Maps each style to its ICU counterpart one to one; the trailing return only covers a value
// outside the enumeration.
icu::DateFormat::EStyle icuStyle(NSDateFormatterStyle style) {
    switch (style) {
        case NSDateFormatterStyle::NoStyle: return icu::DateFormat::kNone;
        case NSDateFormatterStyle::ShortStyle: return icu::DateFormat::kShort;
        case NSDateFormatterStyle::MediumStyle: return icu::DateFormat::kMedium;
        case NSDateFormatterStyle::LongStyle: return icu::DateFormat::kLong;
        case NSDateFormatterStyle::FullStyle: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// UTF-8 in, ICU's UTF-16 string out; the length is narrowed to the int32_t that StringPiece takes.
icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

// ICU state built from the current settings; it lives in impl_ until a setter calls invalidate().
struct NSDateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;  // null when there is nothing to format with
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;  // with relative formatting only
    // Turns an instant into a Julian day number in the formatter's time zone, so two instants can
    // be compared by calendar day.
    std::unique_ptr<icu::Calendar> calendar;                    // the day arithmetic of the words
};

NSDateFormatter::NSDateFormatter() : locale_(NSLocale::currentLocale()), timeZone_(NSTimeZone::localTimeZone()) {}

NSDateFormatter::~NSDateFormatter() = default;

// Called only by setters that already hold mutex_; formatter() rebuilds the cache on next use.
void NSDateFormatter::invalidate() { impl_.reset(); }

void NSDateFormatter::setDateFormat(std::string pattern) {
    std::lock_guard lock(mutex_);
    pattern_ = std::move(pattern);
    usesPattern_ = true;
    invalidate();
}

// Turns pattern mode off but keeps pattern_, so whichever of pattern or style was set last
// applies; dateFormat() then reports ICU's pattern for these styles.
void NSDateFormatter::setDateStyle(NSDateFormatterStyle style) {
    std::lock_guard lock(mutex_);
    dateStyle_ = style;
    usesPattern_ = false;
    invalidate();
}

void NSDateFormatter::setTimeStyle(NSDateFormatterStyle style) {
    std::lock_guard lock(mutex_);
    timeStyle_ = style;
    usesPattern_ = false;
    invalidate();
}

NSDateFormatterStyle NSDateFormatter::dateStyle() const {
    std::lock_guard lock(mutex_);
    return dateStyle_;
}

NSDateFormatterStyle NSDateFormatter::timeStyle() const {
    std::lock_guard lock(mutex_);
    return timeStyle_;
}

void NSDateFormatter::setLocale(NSLocale locale) {
    std::lock_guard lock(mutex_);
    locale_ = std::move(locale);
    invalidate();
}

NSLocale NSDateFormatter::locale() const {
    std::lock_guard lock(mutex_);
    return locale_;
}

void NSDateFormatter::setTimeZone(NSTimeZone timeZone) {
    std::lock_guard lock(mutex_);
    timeZone_ = std::move(timeZone);
    invalidate();
}

void NSDateFormatter::setDoesRelativeDateFormatting(bool relative) {
    std::lock_guard lock(mutex_);
    relative_ = relative;
    invalidate();
}

bool NSDateFormatter::doesRelativeDateFormatting() const {
    std::lock_guard lock(mutex_);
    return relative_;
}

NSTimeZone NSDateFormatter::timeZone() const {
    std::lock_guard lock(mutex_);
    return timeZone_;
}

// Returns the cached Impl or builds one. In pattern mode an empty pattern leaves format null, and
// in style mode so do two NoStyle styles. That null is what makes stringFromDate return empty and
// dateFromString return no value.
NSDateFormatter::Impl& NSDateFormatter::formatter() const {
    if (impl_) return *impl_;
    auto impl = std::make_unique<Impl>();
    icu::Locale locale(locale_.localeIdentifier().c_str());
    UErrorCode status = U_ZERO_ERROR;
    if (usesPattern_) {
        // Only this path passes status, so the failure check below can only reject a pattern.
        if (!pattern_.empty()) impl->format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern_), locale, status);
    } else if (dateStyle_ != NSDateFormatterStyle::NoStyle || timeStyle_ != NSDateFormatterStyle::NoStyle) {
        impl->format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle_), icuStyle(timeStyle_), locale));
    }
    if (U_FAILURE(status)) impl->format.reset();  // a malformed pattern formats nothing
    // Relative words need style mode with a date style; if creating either ICU object fails, both
    // are dropped and stringFromDate uses the plain style.
    if (relative_ && !usesPattern_ && dateStyle_ != NSDateFormatterStyle::NoStyle) {
        UErrorCode relativeStatus = U_ZERO_ERROR;
        auto words = std::make_unique<icu::RelativeDateTimeFormatter>(
            locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, relativeStatus);
        auto calendar = std::unique_ptr<icu::Calendar>(
            icu::Calendar::createInstance(icu::TimeZone::createTimeZone(unicode(timeZone_.name())), locale, relativeStatus));
        if (U_SUCCESS(relativeStatus)) {
            impl->relative = std::move(words);
            impl->calendar = std::move(calendar);
        }
    }
    if (impl->format) {
        // ICU takes ownership of the zone; non-lenient parsing rejects out-of-range fields such as
        // a thirteenth month.
        impl->format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(timeZone_.name())));
        impl->format->setLenient(false);
    }
    impl_ = std::move(impl);
    return *impl_;
}

// In pattern mode the stored pattern is returned as set, even when empty or malformed. In style
// mode it is empty unless the built formatter is a SimpleDateFormat.
std::string NSDateFormatter::dateFormat() const {
    std::lock_guard lock(mutex_);
    if (usesPattern_) return pattern_;
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(formatter().format.get());
    if (!simple) return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return utf8(pattern);
}

std::string NSDateFormatter::stringFromDate(NSDate date) const {
    std::lock_guard lock(mutex_);
    Impl& impl = formatter();
    if (!impl.format) return {};
    // Milliseconds since 1970 as ICU's UDate: 1.5 seconds after the epoch gives 1500.0.
    UDate millis = std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    // Words only replace date-only output; with a time style, every day gets the plain style.
    if (impl.relative && impl.calendar && timeStyle_ == NSDateFormatterStyle::NoStyle) {
        // Days apart in the formatter's time zone: midnight to midnight, whatever the hours.
        const UDate now = std::chrono::duration<double, std::milli>(NSDateHelpers::date().time_since_epoch()).count();
        UErrorCode status = U_ZERO_ERROR;
        impl.calendar->setTime(now, status);
        const int32_t nowDay = impl.calendar->get(UCAL_JULIAN_DAY, status);
        impl.calendar->setTime(millis, status);
        const int32_t day = impl.calendar->get(UCAL_JULIAN_DAY, status);
        // Julian days count whole days, so hours do not matter. With now on day N and the date
        // late on day N − 1, apart is −1, which picks the last direction, the locale's yesterday.
        const int32_t apart = day - nowDay;
        // Days two or more apart, or a failed calendar read, fall through to the plain style.
        if (U_SUCCESS(status) && apart >= -1 && apart <= 1) {
            const UDateDirection direction = apart < 0 ? UDAT_DIRECTION_LAST : apart > 0 ? UDAT_DIRECTION_NEXT : UDAT_DIRECTION_THIS;
            impl.relative->format(direction, UDAT_ABSOLUTE_DAY, text, status);
            if (U_SUCCESS(status) && !text.isEmpty()) return utf8(text);
            // format appends to text, so any partial words are cleared before the fallback writes
            // into it.
            text.remove();
        }
    }
    impl.format->format(millis, text);
    return utf8(text);
}

std::optional<NSDate> NSDateFormatter::dateFromString(std::string_view text) const {
    std::lock_guard lock(mutex_);
    Impl& impl = formatter();
    if (!impl.format) return std::nullopt;
    icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    UDate millis = impl.format->parse(input, position);
    // Returns no value unless parsing consumed the whole input, so a matching date followed by
    // extra characters fails.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // ICU parses to whole milliseconds; going through an integer keeps them exact.
    return NSDate{} + std::chrono::milliseconds(static_cast<int64_t>(std::llround(millis)));
}
