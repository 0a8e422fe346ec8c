/*
 * Stores and reads back a server connector's sign-in: host, port, login and root path go in the
 * user defaults under keys built from serviceName(), and the password goes in the keychain under
 * serviceName() and the login. Signing in writes the settings first, then the password, and only
 * then tells the login delegate. Signing out deletes the keychain entry before the login key it is
 * found by. host() rebuilds the address from the stored host and port through hostWithPort.
 * hasCredentials wants a login, a non-empty host and a keychain password.
 */
#include "plugins/server/LoginPasswordHostEngine.h"

#include <fmt/format.h>

#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "Security/Keychain.h"

namespace {

// Blanks are spaces, tabs and line breaks, so "  h/dav\n" gives "h/dav"; all-blank text gives "".
std::string trimmedServerText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string LoginPasswordHostEngine::serviceName() const { return pluginName() + "Engine"; }
std::string LoginPasswordHostEngine::hostSettingsKey() const { return fmt::format("{}Host", serviceName()); }
std::string LoginPasswordHostEngine::portSettingsKey() const { return fmt::format("{}Port", serviceName()); }
std::string LoginPasswordHostEngine::rootPathSettingsKey() const { return fmt::format("{}RootPath", serviceName()); }
std::string LoginPasswordHostEngine::userSettingsKey() const { return fmt::format("{}User", serviceName()); }
std::string LoginPasswordHostEngine::uploadDirectoryKey() const { return fmt::format("{}UploadDirectory", serviceName()); }

std::string LoginPasswordHostEngine::hostWithPort(const std::string& host, int64_t port) {
    const std::string text = trimmedServerText(host);
    const auto scheme = text.find("://");
    std::size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = text.size();
    return text.substr(0, authorityEnd) + ":" + std::to_string(port) + text.substr(authorityEnd);
}

// With a port stored, the text comes back trimmed by hostWithPort; without one, the stored text
// comes back exactly as it was saved.
std::string LoginPasswordHostEngine::host() const {
    const std::string stored = NSUserDefaults::standardUserDefaults()->stringForKey(hostSettingsKey()).value_or("");
    if (auto storedPort = port()) return hostWithPort(stored, *storedPort);
    return stored;
}

std::string LoginPasswordHostEngine::rootPath() const {
    auto stored = NSUserDefaults::standardUserDefaults()->stringForKey(rootPathSettingsKey());
    return stored && !stored->empty() ? *stored : "/";
}

// Only a stored number counts as a port; a value of any other kind reads as none.
std::optional<int64_t> LoginPasswordHostEngine::port() const {
    auto stored = NSUserDefaults::standardUserDefaults()->objectForKey(portSettingsKey());
    if (!stored || !stored->isNumber()) return std::nullopt;
    return stored->integerValue();
}

// Only a stored string counts as a login; any other kind reads as none.
std::optional<std::string> LoginPasswordHostEngine::username() const {
    auto stored = NSUserDefaults::standardUserDefaults()->objectForKey(userSettingsKey());
    if (!stored || !stored->isString()) return std::nullopt;
    return stored->asString();
}

// Without a stored login no keychain lookup is made. A missing item is expected after sign-out and
// is not logged; any other lookup error is logged and still answers none.
std::optional<std::string> LoginPasswordHostEngine::password() const {
    auto login = username();
    if (!login) return std::nullopt;
    NSError error;
    auto found = KeychainStore::defaultStore()->passwordForService(serviceName(), *login, &error);
    if (!found && error.code() != errSecItemNotFound)
        FVLogError("Error while retrieving password in {}: {}", serviceName(), error.description());
    return found;
}

// The stored credentials are gone before the base Engine::logout runs.
void LoginPasswordHostEngine::logout() {
    clearLoginAndPassword();
    Engine::logout();
}

// The keychain entry is deleted first, while username() can still read the login it is stored
// under. Removing the user key first would leave no account to find the password by. A missing
// item counts as already deleted.
void LoginPasswordHostEngine::clearLoginAndPassword() {
    if (auto login = username()) {
        NSError error;
        if (!KeychainStore::defaultStore()->deletePasswordForService(serviceName(), *login, &error) &&
            error.code() != errSecItemNotFound)
            FVLogError("Error while deleting username and password in {}: {}", serviceName(), error.description());
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(userSettingsKey());
    defaults->removeObjectForKey(hostSettingsKey());
    defaults->removeObjectForKey(portSettingsKey());
    defaults->removeObjectForKey(uploadDirectoryKey());
    defaults->removeObjectForKey(rootPathSettingsKey());
    defaults->synchronize();
}

// The settings are written and synchronized before the password. A port of none removes any
// earlier port, so host() adds no old one. If the keychain write fails, the delegate hears the
// error and the settings already written stay; engineDidLogin comes only after the password is
// stored.
void LoginPasswordHostEngine::loginWithLoginPasswordHostPortRootPath(const std::string& login, const std::string& password,
                                                                      const std::string& host, std::optional<int64_t> port,
                                                                      const std::string& rootPath) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObjectForKey(Value(login), userSettingsKey());
    defaults->setObjectForKey(Value(host), hostSettingsKey());
    if (port) defaults->setIntegerForKey(*port, portSettingsKey());
    else defaults->removeObjectForKey(portSettingsKey());
    defaults->setObjectForKey(Value(rootPath), rootPathSettingsKey());
    defaults->synchronize();

    NSError error;
    const bool stored = KeychainStore::defaultStore()->setPasswordForService(password, serviceName(), login, &error);
    auto delegate = loginDelegate();
    if (!stored) {
        FVLogError("Error while storing password in keychain: {}", error.description());
        if (delegate) delegate->engineLoginFailedWithError(error);
        return;
    }
    if (delegate) delegate->engineDidLogin();
}

// The host is checked as stored, without its port. The password check reads the keychain on each
// call.
bool LoginPasswordHostEngine::hasCredentials() {
    auto login = username();
    if (!login) return false;
    const std::string storedHost = NSUserDefaults::standardUserDefaults()->stringForKey(hostSettingsKey()).value_or("");
    if (storedHost.empty()) return false;
    return password().has_value();
}
