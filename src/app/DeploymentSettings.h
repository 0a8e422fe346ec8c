#pragma once
// The keys and tokens of a deployment: settings in the user-defaults store, empty unless the
// deployment puts them there. None is ever written in the code or logged.

#include <string>
#include <string_view>

inline constexpr std::string_view kCrashReportAPIKeySetting = "CrashReportAPIKey";
inline constexpr std::string_view kAnalyticsAPIKeySetting = "AnalyticsAPIKey";
inline constexpr std::string_view kStoreAffiliateTokenSetting = "StoreAffiliateToken";
inline constexpr std::string_view kStoreCampaignTokenSetting = "StoreCampaignToken";

namespace DeploymentSettings {
// The stored value, or "" when there is none.
std::string valueForKey(std::string_view key);
}  // namespace DeploymentSettings
