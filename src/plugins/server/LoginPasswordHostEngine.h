#pragma once
// The common base of the connectors that reach a server the user names by host, port, login,
// password and root path (WebDAV, FTP). Signing in only stores these: the settings under keys made
// from the connector's class name, the password in the keychain (service: the class name, account:
// the login). Nothing reaches the server until a folder is listed or a file is sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "export/Engine.h"

class LoginPasswordHostEngine : public Engine {
public:
    // The connector's class name: the keychain service and the prefix of its settings keys.
    std::string serviceName() const;
    std::string hostSettingsKey() const;
    std::string portSettingsKey() const;
    std::string rootPathSettingsKey() const;
    std::string userSettingsKey() const;
    std::string uploadDirectoryKey() const;

    // The address handed to the clients: the stored host text with the stored port put right after
    // the server name ("https://h/dav" and 8443 give "https://h:8443/dav"); empty when none is stored.
    std::string host() const;
    // The stored root path, or "/" when none is stored or it is empty.
    std::string rootPath() const;
    std::optional<int64_t> port() const;
    std::optional<std::string> username() const;
    // The keychain's password for the stored login; none when there is none.
    std::optional<std::string> password() const;

    void logout() override;
    void clearLoginAndPassword();
    void loginWithLoginPasswordHostPortRootPath(const std::string& login, const std::string& password,
                                                const std::string& host, std::optional<int64_t> port,
                                                const std::string& rootPath);
    bool hasCredentials() override;

    // `host` with `port` after its server name: the text up to the end of the authority (after any
    // "scheme://" and "user@"), then ":" and the port, then the rest (path, query). Blanks around
    // the text are dropped first, as the clients drop them anyway.
    static std::string hostWithPort(const std::string& host, int64_t port);
};
