#pragma once
// The deployment settings of the cloud connectors: each service's address and application keys,
// read from the preferences under the names below. All are empty unless the deployment stores
// them; none is written in the code, and no value is ever logged or shown.

#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"

// Base addresses: where a connector's requests and sign-in pages go.
inline constexpr const char* kDropboxBaseURLSetting = "DropboxBaseURL";
inline constexpr const char* kDropboxContentBaseURLSetting = "DropboxContentBaseURL";
inline constexpr const char* kBoxBaseURLSetting = "BoxBaseURL";
inline constexpr const char* kBoxUploadBaseURLSetting = "BoxUploadBaseURL";
inline constexpr const char* kGoogleDriveBaseURLSetting = "GoogleDriveBaseURL";
inline constexpr const char* kGoogleDriveUploadBaseURLSetting = "GoogleDriveUploadBaseURL";
inline constexpr const char* kGoogleSignInBaseURLSetting = "GoogleSignInBaseURL";
inline constexpr const char* kMicrosoftLiveBaseURLSetting = "MicrosoftLiveBaseURL";
inline constexpr const char* kMicrosoftSignInBaseURLSetting = "MicrosoftSignInBaseURL";
inline constexpr const char* kOneNoteBaseURLSetting = "OneNoteBaseURL";
inline constexpr const char* kEvernoteBaseURLSetting = "EvernoteBaseURL";
inline constexpr const char* kExpensifyBaseURLSetting = "ExpensifyBaseURL";

// Application keys and secrets of the deployment's registrations with each service.
inline constexpr const char* kDropboxAppKeySetting = "DropboxAppKey";
inline constexpr const char* kDropboxAppSecretSetting = "DropboxAppSecret";
inline constexpr const char* kBoxClientIdSetting = "BoxClientId";
inline constexpr const char* kBoxClientSecretSetting = "BoxClientSecret";
inline constexpr const char* kGoogleDriveClientIdSetting = "GoogleDriveClientId";
inline constexpr const char* kGoogleDriveClientSecretSetting = "GoogleDriveClientSecret";
inline constexpr const char* kMicrosoftLiveClientIdSetting = "MicrosoftLiveClientId";
inline constexpr const char* kEvernoteConsumerKeySetting = "EvernoteConsumerKey";
inline constexpr const char* kEvernoteConsumerSecretSetting = "EvernoteConsumerSecret";
inline constexpr const char* kExpensifyPartnerNameSetting = "ExpensifyPartnerName";
inline constexpr const char* kExpensifyPartnerPasswordSetting = "ExpensifyPartnerPassword";

// The error domain of a sign-in that cannot start for want of a setting.
inline constexpr const char* kServiceSettingsErrorDomain = "ServiceSettings";
enum : long {
    ServiceSettingsErrorMissing = 1,
    ServiceSettingsErrorRefused = 2,
};

// The stored value, or "" when there is none.
std::string serviceSetting(const std::string& key);

// The stored base address: https, or http to this machine only (a test service). Without one, or
// with one refused, no value and an error (kServiceSettingsErrorDomain) naming the setting but not
// its value.
std::optional<NSURL> serviceBaseURL(const std::string& key, NSError* error);

// An error naming a setting the sign-in needs and that is not stored.
NSError serviceSettingMissingError(const std::string& key);
// An error naming a stored setting that is refused, and what it must be ("it must be …").
NSError serviceSettingRefusedError(const std::string& key, const std::string& requirement);
