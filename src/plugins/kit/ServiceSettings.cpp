/*
 * Reads the connectors' deployment settings from the shared preferences and turns them into values
 * or errors. serviceSetting treats a missing, non-string or overlong value alike as "".
 * serviceBaseURL builds on it and accepts only an https address with a host, or http to a loopback
 * host, and never one carrying a user name or password. The two error makers give both outcomes
 * the kServiceSettingsErrorDomain domain, with the setting's name but never its value.
 */
#include "plugins/kit/ServiceSettings.h"

#include "Network/URLTransfer.h"
#include "store/Settings.h"

namespace {

// A stored value this long is damage, never an address or key.
constexpr std::size_t kMaximumSettingLength = 4096;

NSError serviceSettingsError(long code, const std::string& description) {
    return NSError::errorWithDescription(kServiceSettingsErrorDomain, code, description);
}

}  // namespace

std::string serviceSetting(const std::string& key) {
    std::string value = Settings::sharedSettings().stringForKey(key).value_or("");
    // An oversized value comes back as "", so serviceBaseURL reports it as missing rather than
    // refused.
    if (value.size() > kMaximumSettingLength) return {};
    return value;
}

NSError serviceSettingMissingError(const std::string& key) {
    return serviceSettingsError(ServiceSettingsErrorMissing,
                                "The setting \"" + key + "\" is missing: this service is not set up in this installation.");
}

NSError serviceSettingRefusedError(const std::string& key, const std::string& requirement) {
    return serviceSettingsError(ServiceSettingsErrorRefused, "The setting \"" + key + "\" is refused: " + requirement + ".");
}

std::optional<NSURL> serviceBaseURL(const std::string& key, NSError* error) {
    const std::string text = serviceSetting(key);
    if (text.empty()) {
        if (error) *error = serviceSettingMissingError(key);
        return std::nullopt;
    }
    auto url = NSURL::URLWithString(text);
    // A URL that cannot be parsed leaves both flags false. For example, http to a remote host, or
    // https with an empty host, is refused.
    const bool secure = url && url->scheme() == "https" && !url->host().empty();
    const bool local = url && url->scheme() == "http" && URLTransfer::isLoopbackHost(url->host());
    // A user name or password in the address would ride along with every request.
    const bool withCredentials = url && (!url->user().empty() || !url->password().empty());
    if ((!secure && !local) || withCredentials) {
        if (error)
            *error = serviceSettingRefusedError(key, "it must be an https address (http only to this machine), without a user name or password");
        return std::nullopt;
    }
    return url;
}
