#pragma once
// The deployment's addresses for the help, about and web screens: settings in the user-defaults
// store, so that a deployment (or a test, with a local server) points them elsewhere. Without a
// setting, the help and legal pages are the ones in the app's resources (folder "web"), the
// follow request has no host and is not sent.

#include <string>
#include <string_view>

inline constexpr std::string_view kHelpSiteURLSetting = "HelpSiteURL";
inline constexpr std::string_view kLegalSiteURLSetting = "LegalSiteURL";
inline constexpr std::string_view kSupportEmailAddressSetting = "SupportEmailAddress";
inline constexpr std::string_view kAppDownloadURLSetting = "AppDownloadURL";
inline constexpr std::string_view kSocialAPIURLSetting = "SocialAPIURL";
inline constexpr std::string_view kSocialAccountIDSetting = "SocialAccountID";
inline constexpr std::string_view kSocialAccountNameSetting = "SocialAccountName";

namespace HelpSettings {

// Without a trailing "/".
std::string helpSiteURL();
std::string legalSiteURL();
std::string supportEmailAddress();
std::string appDownloadURL();
// Empty when the deployment names none.
std::string socialAPIURL();
std::string socialAccountID();
std::string socialAccountName();

std::string helpCollectionURL();
std::string helpContactURL();
std::string legalPageURL();

}  // namespace HelpSettings
