/*
 * Reads the help screens' addresses from the shared settings store and falls back to built-in
 * values. Each getter looks its key up again on every call, so a changed setting takes effect on
 * the next call. Trailing slashes are trimmed here so that the composed URLs below can append
 * paths that start with "/".
 */
#include "help/HelpSettings.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSURL.h"
#include "store/Settings.h"

namespace {

std::string helpSettingValue(std::string_view key, const std::string& fallback) {
    auto value = Settings::sharedSettings().stringForKey(key);
    // A missing or empty setting takes the fallback, and the trimming then applies to either one.
    // A setting of just "/" therefore ends up as an empty string, not as the fallback.
    std::string text = value && !value->empty() ? *value : fallback;
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// The bundle's resource path plus web/<folder>, as a file URL string; any trailing slash on it is
// trimmed by the caller.
std::string helpBundledSite(const char* folder) {
    return NSURL::fileURLWithPath(NSBundle::mainBundle().resourcePath() / "web" / folder).absoluteString();
}

}  // namespace

namespace HelpSettings {

std::string helpSiteURL() { return helpSettingValue(kHelpSiteURLSetting, helpBundledSite("help")); }
std::string legalSiteURL() { return helpSettingValue(kLegalSiteURLSetting, helpBundledSite("site")); }
std::string supportEmailAddress() { return helpSettingValue(kSupportEmailAddressSetting, "support@folivo-scan.example"); }
std::string appDownloadURL() { return helpSettingValue(kAppDownloadURLSetting, "https://folivo-scan.example/download"); }
// These two have an empty fallback, so they return the empty string when the deployment sets
// nothing.
std::string socialAPIURL() { return helpSettingValue(kSocialAPIURLSetting, ""); }
std::string socialAccountID() { return helpSettingValue(kSocialAccountIDSetting, ""); }
std::string socialAccountName() { return helpSettingValue(kSocialAccountNameSetting, "FolivoScan"); }

std::string helpCollectionURL() { return helpSiteURL() + "/collection/1-folivo-scan-ios"; }
std::string helpContactURL() { return helpSiteURL() + "/contact"; }
std::string legalPageURL() { return legalSiteURL() + "/appcontent/duridereva/legal.html"; }

}  // namespace HelpSettings
