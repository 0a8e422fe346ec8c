/*
 * Gives named time zones checked against ICU's database, and a local zone. The local zone is a
 * test override when one is set, else the host's detected zone, else "UTC". The override is shared
 * by all threads and guarded by one mutex.
 */
#include "Foundation/NSTimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace {
std::mutex timeZoneOverrideMutex;
std::optional<std::string> localOverride;
}  // namespace

std::optional<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))));
    // ICU hands back its "unknown" zone rather than nothing for a name it does not recognize, so
    // that zone counts as a failure too. An accepted name is kept as the caller spelled it.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    return NSTimeZone(std::string(name));
}

NSTimeZone NSTimeZone::localTimeZone() {
    {
        std::lock_guard lock(timeZoneOverrideMutex);
        // Only the override is read under the lock; host detection runs after the lock is
        // released.
        if (localOverride) return NSTimeZone(*localOverride);
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    // An empty ID or an undetectable host zone falls back to "UTC", so a local zone is always
    // returned.
    if (name.empty() || (zone && *zone == icu::TimeZone::getUnknown())) name = "UTC";
    return NSTimeZone(name);
}

void NSTimeZone::setLocalTimeZoneForTesting(std::optional<std::string> name) {
    std::lock_guard lock(timeZoneOverrideMutex);
    localOverride = std::move(name);
}
