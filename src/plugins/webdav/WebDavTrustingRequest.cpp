/*
 * Keeps the accepted server keys as one dictionary in the user defaults, keyed by "host:port", and
 * answers a request's challenges from them. start gives the URL client two handlers that each hold
 * a shared pointer to this object, so the object lives as long as the client keeps them. The
 * challenge handler passes each challenge on to didReceiveAuthenticationChallenge. That method
 * reads the stored keys and, on a server's first untrusted certificate, writes one, so the first
 * key seen for a server decides whether later certificates are taken.
 */
#include "plugins/webdav/WebDavTrustingRequest.h"

#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"

namespace WebDavAcceptedCertificates {

std::map<std::string, std::string> all() {
    std::map<std::string, std::string> keys;
    // No stored dictionary gives an empty map, and values that are not strings are skipped rather
    // than failing the read.
    auto stored = NSUserDefaults::standardUserDefaults()->dictionaryForKey(kSettingsKey);
    if (!stored) return keys;
    for (const auto& [server, key] : *stored)
        if (key.isString()) keys[server] = key.asString();
    return keys;
}

std::string keyForServer(const std::string& hostAndPort) {
    // The whole dictionary is read on each call; an unknown server gives "", which the challenge
    // code takes as a server never seen.
    const auto keys = all();
    auto found = keys.find(hostAndPort);
    return found == keys.end() ? std::string() : found->second;
}

void rememberKeyForServer(const std::string& key, const std::string& hostAndPort) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The whole dictionary is read, changed and written back, so other servers' keys are kept and
    // a new key for the same server replaces the old one.
    Value::Dictionary stored = defaults->dictionaryForKey(kSettingsKey).value_or(Value::Dictionary{});
    stored[hostAndPort] = key;
    defaults->setObjectForKey(Value(std::move(stored)), kSettingsKey);
}

void forgetAll() { NSUserDefaults::standardUserDefaults()->removeObjectForKey(kSettingsKey); }

}  // namespace WebDavAcceptedCertificates

void WebDavTrustingRequest::didReceiveAuthenticationChallenge(const URLAuthenticationChallenge& challenge,
                                                              const URLChallengeReply& reply) {
    const URLProtectionSpace& space = challenge.protectionSpace;
    if (space.authenticationMethod == NSURLAuthenticationMethodServerTrust) {
        // Asked only for a certificate the system does not trust.
        if (!acceptsSelfSignedCertificate_) return reply(URLChallengeDisposition::PerformDefaultHandling, std::nullopt);
        // The port is part of the key, so "nas:443" and "nas:8443" each remember their own
        // certificate.
        const std::string server = space.host + ":" + std::to_string(space.port);
        const std::string remembered = WebDavAcceptedCertificates::keyForServer(server);
        if (remembered.empty()) {
            FVLogInfo("Accepting the self-signed certificate of {}", server);
            WebDavAcceptedCertificates::rememberKeyForServer(space.serverPublicKeyPin, server);
        } else if (remembered != space.serverPublicKeyPin) {
            // This class has no other writer of the flag, so it stays set and a caller can read it
            // after the request ends.
            refusedChangedCertificate_ = true;
            return reply(URLChallengeDisposition::PerformDefaultHandling, std::nullopt);
        }
        return reply(URLChallengeDisposition::UseCredential, std::nullopt);
    }
    // Only the first HTTP challenge gets the stored login; a repeated one falls to default
    // handling instead of sending the same password again.
    if (challenge.previousFailureCount == 0)
        return reply(URLChallengeDisposition::UseCredential, URLCredential{location_.login, location_.password});
    reply(URLChallengeDisposition::PerformDefaultHandling, std::nullopt);
}

std::shared_ptr<URLClientTask> WebDavTrustingRequest::start(URLClient& client, URLClientRequest request,
                                                            std::function<void(const URLClientResult&)> completion) {
    URLClientHandlers handlers;
    auto self = shared_from_this();
    handlers.challenge = [self](const URLAuthenticationChallenge& challenge, URLChallengeReply reply) {
        if (!self->canAuthenticateAgainstProtectionSpace(challenge.protectionSpace))
            return reply(URLChallengeDisposition::PerformDefaultHandling, std::nullopt);
        self->didReceiveAuthenticationChallenge(challenge, reply);
    };
    handlers.completion = [self, completion = std::move(completion)](const URLClientResult& result) { completion(result); };
    return client.start(std::move(request), std::move(handlers));
}
