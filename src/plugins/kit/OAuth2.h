#pragma once
// The OAuth 2 sign-in the cloud connectors share: the authorization address with a fresh `state`
// each time, the answer caught at the redirect URI (a code exchanged at the token address, or, for
// the implicit grant, the token in the fragment), refresh, and the tokens kept in the keychain as
// one item. Every completion comes on the main queue. No token, code or secret appears in a log
// line or an error's text. Token answers and stored items are read with the nesting bound of
// Foundation/BoundedJSON.h, and no sign-in is stored that would not read back, nor one whose
// access token an Authorization header cannot carry (plugins/kit/BearerToken.h): such an answer
// fails the sign-in or refresh and the earlier sign-in stays.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "Network/URLClient.h"
#include "Security/Keychain.h"

struct OAuth2Configuration {
    std::string authorizeURL, tokenURL, clientId, clientSecret, redirectURI, scope;
    // The implicit grant: the token comes back in the redirect's fragment.
    bool tokenInFragment = false;
    std::string keychainService, keychainAccount;
    std::map<std::string, std::string> extraAuthorizeParameters;
};

struct OAuth2Tokens {
    std::string accessToken, refreshToken, tokenType;
    std::optional<std::chrono::system_clock::time_point> expiry;
    // The token answer's other fields (an account id, a user name...).
    nlohmann::json extra;

    // Whether the access token has expired, or will within `margin`; false when no expiry is known.
    bool isExpired(std::chrono::seconds margin = std::chrono::seconds(60)) const;

    // The tokens of a keychain item a session stored; none when the item cannot be read (not
    // JSON, nested past the bound, no access token or one no header can carry): a sign-in that is
    // not there.
    static std::optional<OAuth2Tokens> fromStoredText(const std::string& text);

    // A token answer's "expires_in" (a number, or digits in a string) as whole seconds; none, for
    // no expiry known, when it is under a second (0 included), not finite, negative, a century or
    // more, or not a number at all.
    static std::optional<std::chrono::seconds> lifetimeOf(const nlohmann::json& expiresIn);
};

inline constexpr const char* OAuth2ErrorDomain = "OAuth2";
enum : long {
    // The answer's state is not the one this session sent last (or it was already used).
    OAuth2ErrorStateMismatch = 1,
    // The user or the service refused the sign-in (an "error" in the redirect).
    OAuth2ErrorAccessDenied = 2,
    // The token address refused the grant or answered something that is not a token.
    OAuth2ErrorTokenRefused = 3,
    OAuth2ErrorBadResponse = 4,
    // Nothing to refresh with: no sign-in is stored, or it has no refresh token.
    OAuth2ErrorNotSignedIn = 5,
    // The tokens could not be stored; the underlying keychain error is in NSUnderlyingErrorKey.
    OAuth2ErrorStorage = 6,
    // The configuration lacks an address, the client id or the redirect URI.
    OAuth2ErrorNotConfigured = 7,
};

class OAuth2Session {
public:
    OAuth2Session(OAuth2Configuration configuration, std::shared_ptr<URLClient> client, std::shared_ptr<KeychainStore> keychain);
    ~OAuth2Session();
    OAuth2Session(const OAuth2Session&) = delete;
    OAuth2Session& operator=(const OAuth2Session&) = delete;

    // The address of the service's sign-in page, with a fresh state each call; only the latest is
    // accepted back, once.
    NSURL authorizationURL();
    // Whether the address is an answer at the redirect URI.
    bool handlesRedirect(const NSURL& url) const;
    // Checks the state (a wrong or stale one is refused: no grant, no tokens), then exchanges the
    // code, or takes the token from the fragment, and stores the tokens.
    void completeWithRedirect(const NSURL& url, std::function<void(std::optional<NSError>)> completion);
    // A new access token from the stored refresh token. A refresh token the service rotates is
    // stored together with the new access token before the completion is told. Calls made while
    // one refresh runs wait for it rather than spend the refresh token twice.
    void refresh(std::function<void(std::optional<NSError>)> completion);
    // The stored tokens, if any.
    std::optional<OAuth2Tokens> tokens() const;
    // Forgets the stored tokens; true when none are left. A grant or refresh under way then stores
    // nothing when its answer comes, and those waiting for the refresh hear OAuth2ErrorNotSignedIn.
    bool signOut();

    const OAuth2Configuration& configuration() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
