#pragma once
// The base of the WebDAV client's requests (the listing and the upload): how they meet the
// server's certificate and its HTTP challenges.
//
// Server trust: a certificate the system trusts is taken. Any other one is taken only while the
// user's "Self-signed certificate" switch is on, and only the one the server showed first: its key
// is remembered for the server's host and port (WebDavAcceptedCertificates) and a different one is
// refused later. HTTP challenges (Basic, Digest; the strongest the server offers) are answered once
// with the location's login and password; a second challenge means the password was refused.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Network/URLClient.h"

// The server keys the user accepted through the switch, by "host:port", in the user defaults.
namespace WebDavAcceptedCertificates {
inline constexpr std::string_view kSettingsKey = "WebDAVAcceptedCertificateKeys";
// The remembered key of `hostAndPort` ("sha256//…"), or "".
std::string keyForServer(const std::string& hostAndPort);
void rememberKeyForServer(const std::string& key, const std::string& hostAndPort);
std::map<std::string, std::string> all();
void forgetAll();
}  // namespace WebDavAcceptedCertificates

class WebDavTrustingRequest : public std::enable_shared_from_this<WebDavTrustingRequest> {
public:
    struct Location {
        std::string url;
        std::string login;
        std::string password;
    };

    virtual ~WebDavTrustingRequest() = default;

    bool acceptsSelfSignedCertificate() const { return acceptsSelfSignedCertificate_; }
    void setAcceptsSelfSignedCertificate(bool accepts) { acceptsSelfSignedCertificate_ = accepts; }
    const Location& location() const { return location_; }
    void setLocation(Location location) { location_ = std::move(location); }

    bool canAuthenticateAgainstProtectionSpace(const URLProtectionSpace&) const { return true; }
    void didReceiveAuthenticationChallenge(const URLAuthenticationChallenge& challenge, const URLChallengeReply& reply);

    // True once a certificate was refused because another one is remembered for its server.
    bool refusedChangedCertificate() const { return refusedChangedCertificate_; }

    // The request on `client`, with this object answering its challenges; `completion` hears the end.
    std::shared_ptr<URLClientTask> start(URLClient& client, URLClientRequest request,
                                         std::function<void(const URLClientResult&)> completion);

private:
    bool acceptsSelfSignedCertificate_ = false;
    bool refusedChangedCertificate_ = false;
    Location location_;
};
