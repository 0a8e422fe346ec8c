#pragma once
// A time zone by its IANA name ("Europe/Berlin", "UTC"). The local zone is the system's unless a
// test fixes one.

#include <optional>
#include <string>
#include <string_view>

class NSTimeZone {
public:
    // No value for a name the time-zone database does not know.
    static std::optional<NSTimeZone> timeZoneWithName(std::string_view name);
    static NSTimeZone localTimeZone();
    static void setLocalTimeZoneForTesting(std::optional<std::string> name);

    const std::string& name() const { return name_; }

    bool operator==(const NSTimeZone&) const = default;

private:
    explicit NSTimeZone(std::string name) : name_(std::move(name)) {}
    std::string name_;
};
