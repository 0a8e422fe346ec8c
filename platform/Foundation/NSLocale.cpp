/*
 * Hands out the current locale: the identifier a test has fixed, read under the mutex, when there
 * is one, else the name of ICU's default locale; language codes come from ICU parsing the stored
 * identifier.
 */
#include "Foundation/NSLocale.h"

#include <unicode/locid.h>

#include <mutex>

namespace {
std::mutex overrideMutex;
std::optional<std::string> currentOverride;
}  // namespace

NSLocale NSLocale::currentLocale() {
    {
        std::lock_guard lock(overrideMutex);
        if (currentOverride) return NSLocale(*currentOverride);
    }
    return NSLocale(icu::Locale::getDefault().getName());
}

void NSLocale::setCurrentLocaleForTesting(std::optional<std::string> identifier) {
    std::lock_guard lock(overrideMutex);
    currentOverride = std::move(identifier);
}

std::string NSLocale::languageCode() const { return icu::Locale(identifier_.c_str()).getLanguage(); }
