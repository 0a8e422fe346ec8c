/*
 * Reads each import limit from user defaults, takes the default for a value that is missing, not
 * finite or not positive, and then caps it.
 */
#include "import/ImportSettings.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Foundation/NSUserDefaults.h"

namespace {

double importSettingNumber(std::string_view key, double fallback) {
    const auto value = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    if (!value) return fallback;
    const double number = NSUserDefaults::standardUserDefaults()->doubleForKey(key);
    // For example 0, -5 or NaN give the fallback.
    return std::isfinite(number) && number > 0 ? number : fallback;
}

}  // namespace

namespace ImportSettings {

double pageTimeLimitSeconds() { return std::min(importSettingNumber(kPdfImportPageTimeLimitSetting, 20), 86400.0); }

std::uint64_t pageMemoryLimitBytes() {
    const double megabytes = std::min(importSettingNumber(kPdfImportPageMemoryLimitSetting, 1024), 1024.0 * 1024);
    // The cap is 1,048,576 MB; the default of 1024 MB gives 1,073,741,824 bytes.
    return static_cast<std::uint64_t>(megabytes * 1024 * 1024);
}

// A fractional setting is truncated, so 2.7 allows 2 pages.
long maximumPages() { return static_cast<long>(std::min(importSettingNumber(kPdfImportMaximumPagesSetting, 2000), 1e9)); }

int renderProcesses() {
    // hardware_concurrency may answer 0, hence at least 1; 8 cores give a default of 4, and a
    // setting of 100 is clamped to 64.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const double fallback = std::min(cores, 4u);
    return static_cast<int>(std::clamp(importSettingNumber(kPdfImportRenderProcessesSetting, fallback), 1.0, 64.0));
}

}  // namespace ImportSettings
