/*
 * Date helpers on a system-clock time point: the current time, conversions to and from seconds
 * since 1970, and ISO 8601 text in UTC. date() returns the test-fixed time when one is set, read
 * under the mutex the setter also takes. Parsing accepts only the form YYYY-MM-DDTHH:MM:SS, with
 * an optional fraction, followed by Z or ±HH:MM.
 */
#include "Foundation/NSDate.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace NSDateHelpers {

namespace {

std::mutex fixedDateMutex;
std::optional<NSDate> fixedDate;

// Reads exactly `count` decimal digits. On failure, pos and out are left untouched.
bool readDigits(std::string_view text, size_t& pos, size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

NSDate date() {
    std::lock_guard lock(fixedDateMutex);
    return fixedDate ? *fixedDate : std::chrono::system_clock::now();
}

void setFixedDateForTesting(std::optional<NSDate> date) {
    std::lock_guard lock(fixedDateMutex);
    fixedDate = date;
}

NSDate dateWithTimeIntervalSince1970(NSTimeInterval seconds) {
    // Fractional seconds go through a double duration and are truncated to the clock's tick by
    // duration_cast.
    return NSDate{} + std::chrono::duration_cast<NSDate::duration>(std::chrono::duration<double>(seconds));
}

NSTimeInterval timeIntervalSince1970(NSDate date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

NSTimeInterval timeIntervalSinceDate(NSDate date, NSDate since) {
    return std::chrono::duration<double>(date - since).count();
}

NSDate dateByAddingTimeInterval(NSDate date, NSTimeInterval seconds) {
    return date + std::chrono::duration_cast<NSDate::duration>(std::chrono::duration<double>(seconds));
}

std::string ISO8601String(NSDate date) {
    using namespace std::chrono;
    // floor rather than truncation, so a time before 1970 keeps a non-negative fraction.
    auto seconds = floor<std::chrono::seconds>(date);
    auto nanos = duration_cast<nanoseconds>(date - seconds).count();
    std::time_t t = system_clock::to_time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out = buffer;
    if (nanos > 0) {
        char fraction[32];
        std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        std::string f = fraction;
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    out += 'Z';
    return out;
}

std::optional<NSDate> dateWithISO8601String(std::string_view text) {
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second))
        return std::nullopt;
    // Only ranges are checked, not the calendar: day 31 passes in any month, and timegm then
    // carries it into the next month. Second 60 lets a leap second through.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    long long nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the ninth are read but dropped, so precision ends at nanoseconds.
            // Shorter fractions are scaled up: ".25" becomes 250000000 nanoseconds.
            if (digits < 9) {
                nanos = nanos * 10 + (text[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 9; ++digits) nanos *= 10;
    }
    long offsetSeconds = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offsetHours, offsetMinutes;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, ':') ||
            !readDigits(text, pos, 2, offsetMinutes))
            return std::nullopt;
        // "+02:00" gives 7200 seconds. It is subtracted below, so 12:00+02:00 becomes 10:00 UTC.
        offsetSeconds = sign * (offsetHours * 3600L + offsetMinutes * 60L);
    } else {
        return std::nullopt;
    }
    // Anything after the zone, even a space, refuses the text.
    if (pos != text.size()) return std::nullopt;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would read them as local time.
    std::time_t t = timegm(&tm);
    auto result = std::chrono::system_clock::from_time_t(t) - std::chrono::seconds(offsetSeconds);
    return result + std::chrono::duration_cast<NSDate::duration>(std::chrono::nanoseconds(nanos));
}

}  // namespace NSDateHelpers
