#include "plugins/kit/OAuth2.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/BoundedJSON.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "plugins/kit/BearerToken.h"

namespace {

// A token answer is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaximumTokenAnswer = 64 * 1024;
constexpr std::size_t kMaximumRedirectLength = 16 * 1024;

using Completion = std::function<void(std::optional<NSError>)>;
using Parameters = std::map<std::string, std::string>;

NSError oauthError(long code, const std::string& description, std::optional<NSError> underlying = std::nullopt,
                   std::optional<long> status = std::nullopt) {
    Value::Dictionary info;
    info[std::string(NSLocalizedDescriptionKey)] = description;
    if (underlying) info[std::string(NSUnderlyingErrorKey)] = underlying->asValue();
    if (status) info[std::string(NSURLErrorHTTPStatusCodeKey)] = static_cast<long long>(*status);
    return NSError(OAuth2ErrorDomain, code, std::move(info));
}

std::string encode(const std::string& text) {
    return NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(text, NSURLCharacterSet::URLUnreserved);
}

std::string formEncode(const Parameters& parameters) {
    std::string body;
    for (const auto& [name, value] : parameters) {
        if (!body.empty()) body += '&';
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

// "a=1&b=%20x" as names and values; "+" is a blank, as in a form. A pair that does not decode is left out.
Parameters parseParameters(const std::string& text) {
    Parameters parameters;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        std::replace(pair.begin(), pair.end(), '+', ' ');
        const auto equals = pair.find('=');
        auto name = NSStringPercentEncoding::stringByRemovingPercentEncoding(pair.substr(0, equals));
        auto value = NSStringPercentEncoding::stringByRemovingPercentEncoding(equals == std::string::npos ? "" : pair.substr(equals + 1));
        if (name && value && !name->empty()) parameters.emplace(*name, *value);
        start = end + 1;
    }
    return parameters;
}

std::string randomState() {
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the sign-in state");
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string state;
    for (unsigned char byte : bytes) state += alphabet[byte & 63];
    return state;
}

bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// A service's error word ("access_denied", "invalid_grant") is safe to show; free text is not
// trusted to be free of what the request carried.
std::string errorWord(const std::string& text) {
    if (text.empty() || text.size() > 64) return {};
    for (char c : text)
        if (!(std::islower(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return {};
    return text;
}

// Longer than any token lives; beyond it a lifetime or a stored moment is damage, not a time.
constexpr long long kTokenCenturySeconds = 100LL * 365 * 24 * 3600;

// The tokens of a token answer (JSON) or of a fragment's parameters made into one.
std::optional<OAuth2Tokens> tokensFromAnswer(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto access = answer.find("access_token");
    if (access == answer.end() || !access->is_string() || access->get_ref<const std::string&>().empty()) return std::nullopt;
    OAuth2Tokens tokens;
    tokens.accessToken = access->get<std::string>();
    tokens.extra = nlohmann::json::object();
    for (const auto& [name, value] : answer.items()) {
        if (name == "access_token") continue;
        if (name == "refresh_token") {
            if (value.is_string()) tokens.refreshToken = value.get<std::string>();
        } else if (name == "token_type") {
            if (value.is_string()) tokens.tokenType = value.get<std::string>();
        } else if (name == "expires_in") {
            if (const auto lifetime = OAuth2Tokens::lifetimeOf(value)) tokens.expiry = std::chrono::system_clock::now() + *lifetime;
        } else if (name != "state") {
            tokens.extra[name] = value;
        }
    }
    return tokens;
}

std::string storedText(const OAuth2Tokens& tokens) {
    nlohmann::json item = {{"access_token", tokens.accessToken}, {"refresh_token", tokens.refreshToken},
                           {"token_type", tokens.tokenType}, {"extra", tokens.extra.is_null() ? nlohmann::json::object() : tokens.extra}};
    if (tokens.expiry)
        item["expiry"] = std::chrono::duration_cast<std::chrono::seconds>(tokens.expiry->time_since_epoch()).count();
    return item.dump();
}

}  // namespace

std::optional<OAuth2Tokens> OAuth2Tokens::fromStoredText(const std::string& text) {
    const auto parsed = parseBoundedJSON(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& item = *parsed;
    auto string = [&](const char* name) {
        const auto found = item.find(name);
        return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    OAuth2Tokens tokens;
    tokens.accessToken = string("access_token");
    if (!isBearerToken(tokens.accessToken)) return std::nullopt;
    tokens.refreshToken = string("refresh_token");
    tokens.tokenType = string("token_type");
    // Seconds since 1970, as stored: within two centuries of it, or none (the clock counts
    // nanoseconds, and a moment much further would overflow it).
    if (const auto expiry = item.find("expiry"); expiry != item.end() && expiry->is_number_integer()) {
        const long long seconds = expiry->get<long long>();
        if (seconds >= 0 && seconds < 2 * kTokenCenturySeconds)
            tokens.expiry = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }
    const auto extra = item.find("extra");
    tokens.extra = extra != item.end() && extra->is_object() ? *extra : nlohmann::json::object();
    return tokens;
}

namespace {

void later(Completion completion, std::optional<NSError> error) {
    if (!completion) return;
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion), error] { completion(error); });
}

}  // namespace

namespace {

// The whole seconds of an "expires_in" within [0, a century); none otherwise.
std::optional<long long> secondsOf(const nlohmann::json& expiresIn) {
    if (expiresIn.is_number_unsigned()) {
        const auto seconds = expiresIn.get<std::uint64_t>();
        if (seconds < static_cast<std::uint64_t>(kTokenCenturySeconds)) return static_cast<long long>(seconds);
        return std::nullopt;
    }
    if (expiresIn.is_number_integer()) {
        const auto seconds = expiresIn.get<long long>();
        if (seconds >= 0 && seconds < kTokenCenturySeconds) return seconds;
        return std::nullopt;
    }
    if (expiresIn.is_number_float()) {
        // Compared as a double first: converting one beyond the integers' range is undefined.
        const double seconds = expiresIn.get<double>();
        if (std::isfinite(seconds) && seconds >= 0 && seconds < static_cast<double>(kTokenCenturySeconds))
            return static_cast<long long>(seconds);
        return std::nullopt;
    }
    if (expiresIn.is_string()) {
        const std::string& text = expiresIn.get_ref<const std::string&>();
        if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const long long seconds = std::stoll(text);
        if (seconds < kTokenCenturySeconds) return seconds;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::chrono::seconds> OAuth2Tokens::lifetimeOf(const nlohmann::json& expiresIn) {
    const auto seconds = secondsOf(expiresIn);
    // A lifetime of no whole second is taken as no stated expiry, as when "expires_in" is missing:
    // the token is used until the service refuses it, and that refusal renews it as for any other
    // token. Kept as an expiry, it would be stored as a sign-in no call could use, and each renewal
    // would bring another such token; refusing the answer would instead lock out, for good, every
    // service that writes 0 for a token that does not expire. The grant and the renewal read
    // "expires_in" here alike, for every service on this sign-in.
    if (!seconds || *seconds == 0) return std::nullopt;
    return std::chrono::seconds(*seconds);
}

bool OAuth2Tokens::isExpired(std::chrono::seconds margin) const {
    return expiry && std::chrono::system_clock::now() + margin >= *expiry;
}

struct OAuth2Session::State : std::enable_shared_from_this<OAuth2Session::State> {
    OAuth2Configuration configuration;
    std::shared_ptr<URLClient> client;
    std::shared_ptr<KeychainStore> keychain;

    mutable std::mutex mutex;
    std::string pendingState;
    bool refreshing = false;
    std::vector<Completion> refreshWaiters;
    // Counts sign-outs: a grant or refresh started before one finds it changed and stores nothing.
    std::uint64_t signOuts = 0;

    std::optional<OAuth2Tokens> storedTokens() const {
        std::string text;
        const OSStatus status = keychain->copyPassword(configuration.keychainService, configuration.keychainAccount, &text);
        if (status != errSecSuccess) {
            if (status != errSecItemNotFound) FVLogWarn("Sign-in: the stored tokens could not be read ({})", SecCopyErrorMessageString(status));
            return std::nullopt;
        }
        auto tokens = OAuth2Tokens::fromStoredText(text);
        if (!tokens) FVLogWarn("Sign-in: the stored tokens of {} are unreadable", configuration.keychainService);
        return tokens;
    }

    // Stores the tokens of a grant or refresh begun before `signOutsBefore` sign-outs; one that a
    // sign-out overtook is dropped. Under the lock, so that a sign-out cannot come in between.
    std::optional<NSError> storeUnlessSignedOut(const OAuth2Tokens& tokens, std::uint64_t signOutsBefore) {
        std::lock_guard lock(mutex);
        if (signOuts != signOutsBefore) {
            FVLogInfo("Sign-in: an answer of {} that came after the sign-out was dropped", configuration.keychainService);
            return signedOutError();
        }
        return store(tokens);
    }

    static NSError signedOutError() { return oauthError(OAuth2ErrorNotSignedIn, "The sign-in was ended. Please sign in again."); }

    std::optional<NSError> store(const OAuth2Tokens& tokens) {
        // Kept with the tokens, an answer's members nest one level deeper than in the answer: what
        // would not read back is refused here, the sign-in stored before left in place, rather
        // than reported as signed in and found signed out on the next request.
        if (!isBearerToken(tokens.accessToken)) {
            FVLogWarn("Sign-in: {} answered with an access token that no request could carry; the sign-in is refused",
                      configuration.keychainService);
            return oauthError(OAuth2ErrorBadResponse, "The service answered the sign-in with something unexpected.");
        }
        const std::string text = storedText(tokens);
        if (!OAuth2Tokens::fromStoredText(text)) {
            FVLogWarn("Sign-in: the answer of {} cannot be kept and read back; the sign-in is refused", configuration.keychainService);
            return oauthError(OAuth2ErrorBadResponse, "The service answered the sign-in with something unexpected.");
        }
        NSError keychainError;
        if (keychain->setPasswordForService(text, configuration.keychainService, configuration.keychainAccount, &keychainError))
            return std::nullopt;
        FVLogWarn("Sign-in: the tokens could not be stored: {}", keychainError.localizedDescription());
        return oauthError(OAuth2ErrorStorage, "The sign-in could not be stored on this device.", keychainError);
    }

    // Posts a grant to the token address; `done` gets the new tokens or the error, on the main queue.
    void requestTokens(const Parameters& grant, std::function<void(std::optional<OAuth2Tokens>, std::optional<NSError>)> done) {
        auto url = NSURL::URLWithString(configuration.tokenURL);
        if (!url || configuration.clientId.empty()) {
            dispatch_async(dispatch_get_main_queue(), [done] {
                done(std::nullopt, oauthError(OAuth2ErrorNotConfigured, "The sign-in of this service is not set up."));
            });
            return;
        }
        Parameters parameters = grant;
        parameters["client_id"] = configuration.clientId;
        if (!configuration.clientSecret.empty()) parameters["client_secret"] = configuration.clientSecret;
        const std::string body = formEncode(parameters);
        NSURLRequest request(*url);
        request.setHTTPMethod("POST");
        request.setHTTPBody(NSData(body.begin(), body.end()));
        request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
        request.setValueForHTTPHeaderField("application/json", "Accept");
        URLClientRequest clientRequest(std::move(request));
        clientRequest.maximumBytes = kMaximumTokenAnswer;
        URLClientHandlers handlers;
        handlers.completion = [done](const URLClientResult& result) {
            if (result.error) {
                FVLogWarn("Sign-in: the token address could not be reached: {} ({})", result.error->localizedDescription(),
                          result.error->code());
                done(std::nullopt, result.error);
                return;
            }
            // Bounded: the answer's other members are kept (copied) with the tokens.
            const nlohmann::json answer =
                parseBoundedJSON(std::string_view(reinterpret_cast<const char*>(result.data.data()), result.data.size()))
                    .value_or(nlohmann::json());
            const long status = result.response.statusCode;
            if (status < 200 || status >= 300) {
                std::string word;
                if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
                    word = errorWord(answer["error"].get<std::string>());
                FVLogWarn("Sign-in: the service refused the grant (status {}{}{})", status, word.empty() ? "" : ", ", word);
                done(std::nullopt, oauthError(OAuth2ErrorTokenRefused,
                                              "The service refused the sign-in (status " + std::to_string(status) +
                                                  (word.empty() ? "" : ", " + word) + ").",
                                              std::nullopt, status));
                return;
            }
            auto tokens = tokensFromAnswer(answer);
            if (!tokens) {
                FVLogWarn("Sign-in: the token address answered without a token");
                done(std::nullopt, oauthError(OAuth2ErrorBadResponse, "The service answered the sign-in with something unexpected."));
                return;
            }
            done(std::move(tokens), std::nullopt);
        };
        client->start(std::move(clientRequest), std::move(handlers));
    }

    // Tells the waiters of the refresh begun before `signOutsBefore` sign-outs; a sign-out has
    // already told those of one it ended.
    void endRefresh(std::optional<NSError> error, std::uint64_t signOutsBefore) {
        std::vector<Completion> waiters;
        {
            std::lock_guard lock(mutex);
            if (signOuts != signOutsBefore) return;
            refreshing = false;
            waiters.swap(refreshWaiters);
        }
        for (auto& waiter : waiters)
            if (waiter) waiter(error);
    }
};

OAuth2Session::OAuth2Session(OAuth2Configuration configuration, std::shared_ptr<URLClient> client,
                             std::shared_ptr<KeychainStore> keychain)
    : state_(std::make_shared<State>()) {
    state_->configuration = std::move(configuration);
    state_->client = client ? std::move(client) : std::make_shared<URLClient>();
    state_->keychain = keychain ? std::move(keychain) : KeychainStore::defaultStore();
}

OAuth2Session::~OAuth2Session() = default;

const OAuth2Configuration& OAuth2Session::configuration() const { return state_->configuration; }

NSURL OAuth2Session::authorizationURL() {
    const auto& configuration = state_->configuration;
    const std::string state = randomState();
    {
        std::lock_guard lock(state_->mutex);
        state_->pendingState = state;
    }
    Parameters parameters = configuration.extraAuthorizeParameters;
    parameters["response_type"] = configuration.tokenInFragment ? "token" : "code";
    parameters["client_id"] = configuration.clientId;
    parameters["redirect_uri"] = configuration.redirectURI;
    if (!configuration.scope.empty()) parameters["scope"] = configuration.scope;
    parameters["state"] = state;
    const std::string separator = configuration.authorizeURL.find('?') == std::string::npos ? "?" : "&";
    if (auto url = NSURL::URLWithString(configuration.authorizeURL + separator + formEncode(parameters))) return *url;
    // Not an address at all: the sign-in screen then fails to load it with a clear error.
    return *NSURL::URLWithString("about:blank");
}

bool OAuth2Session::handlesRedirect(const NSURL& url) const {
    const std::string& redirect = state_->configuration.redirectURI;
    const std::string& text = url.absoluteString();
    if (redirect.empty() || text.compare(0, redirect.size(), redirect) != 0) return false;
    return text.size() == redirect.size() || text[redirect.size()] == '?' || text[redirect.size()] == '#';
}

void OAuth2Session::completeWithRedirect(const NSURL& url, std::function<void(std::optional<NSError>)> completion) {
    auto state = state_;
    if (!handlesRedirect(url) || url.absoluteString().size() > kMaximumRedirectLength) {
        later(std::move(completion), oauthError(OAuth2ErrorBadResponse, "The sign-in answered at an unexpected address."));
        return;
    }
    const bool inFragment = state->configuration.tokenInFragment;
    std::uint64_t signOutsBefore = 0;
    Parameters parameters = parseParameters(url.query().value_or(""));
    // The implicit grant answers in the fragment; an error may come in either part.
    for (auto& [name, value] : parseParameters(url.fragment().value_or("")))
        if (inFragment || name == "error" || name == "state") parameters.insert_or_assign(name, value);
    {
        std::lock_guard lock(state->mutex);
        const auto answered = parameters.find("state");
        if (state->pendingState.empty() || answered == parameters.end() || !sameSecret(answered->second, state->pendingState)) {
            FVLogWarn("Sign-in: an answer with a wrong or stale state was refused");
            later(std::move(completion),
                  oauthError(OAuth2ErrorStateMismatch, "The sign-in answer does not belong to this sign-in. Please sign in again."));
            return;
        }
        // Each state is good for one answer.
        state->pendingState.clear();
        signOutsBefore = state->signOuts;
    }
    if (auto error = parameters.find("error"); error != parameters.end()) {
        const std::string word = errorWord(error->second);
        FVLogInfo("Sign-in: the service answered {}", word.empty() ? "with an error" : word);
        later(std::move(completion), oauthError(OAuth2ErrorAccessDenied, word == "access_denied" ? "The sign-in was denied."
                                                                         : "The service refused the sign-in" +
                                                                               (word.empty() ? "" : " (" + word + ")") + "."));
        return;
    }
    if (inFragment) {
        nlohmann::json answer = nlohmann::json::object();
        for (const auto& [name, value] : parameters) answer[name] = value;
        auto tokens = tokensFromAnswer(answer);
        if (!tokens) {
            later(std::move(completion), oauthError(OAuth2ErrorBadResponse, "The service answered the sign-in without a token."));
            return;
        }
        later(std::move(completion), state->storeUnlessSignedOut(*tokens, signOutsBefore));
        return;
    }
    const auto code = parameters.find("code");
    if (code == parameters.end() || code->second.empty()) {
        later(std::move(completion), oauthError(OAuth2ErrorBadResponse, "The service answered the sign-in without a code."));
        return;
    }
    state->requestTokens({{"grant_type", "authorization_code"}, {"code", code->second}, {"redirect_uri", state->configuration.redirectURI}},
                         [state, completion, signOutsBefore](std::optional<OAuth2Tokens> tokens, std::optional<NSError> error) {
                             if (tokens) error = state->storeUnlessSignedOut(*tokens, signOutsBefore);
                             if (!error) FVLogInfo("Sign-in: signed in to {}", state->configuration.keychainService);
                             if (completion) completion(error);
                         });
}

void OAuth2Session::refresh(std::function<void(std::optional<NSError>)> completion) {
    auto state = state_;
    std::uint64_t signOutsBefore = 0;
    {
        std::lock_guard lock(state->mutex);
        state->refreshWaiters.push_back(std::move(completion));
        if (state->refreshing) return;
        state->refreshing = true;
        signOutsBefore = state->signOuts;
    }
    const auto current = state->storedTokens();
    if (!current || current->refreshToken.empty()) {
        dispatch_async(dispatch_get_main_queue(), [state, signOutsBefore] {
            state->endRefresh(oauthError(OAuth2ErrorNotSignedIn, "There is no sign-in to renew. Please sign in again."), signOutsBefore);
        });
        return;
    }
    state->requestTokens({{"grant_type", "refresh_token"}, {"refresh_token", current->refreshToken}},
                         [state, previous = *current, signOutsBefore](std::optional<OAuth2Tokens> tokens, std::optional<NSError> error) {
                             if (tokens) {
                                 // A service that does not rotate the refresh token keeps the one it had.
                                 if (tokens->refreshToken.empty()) tokens->refreshToken = previous.refreshToken;
                                 if (tokens->extra.empty()) tokens->extra = previous.extra;
                                 error = state->storeUnlessSignedOut(*tokens, signOutsBefore);
                             }
                             state->endRefresh(error, signOutsBefore);
                         });
}

std::optional<OAuth2Tokens> OAuth2Session::tokens() const { return state_->storedTokens(); }

bool OAuth2Session::signOut() {
    auto state = state_;
    std::vector<Completion> ended;
    OSStatus status = errSecSuccess;
    {
        // The grant or refresh under way stores nothing once this has counted: its waiters hear
        // now that the sign-in is gone, and a refresh asked after this starts afresh.
        std::lock_guard lock(state->mutex);
        state->pendingState.clear();
        ++state->signOuts;
        state->refreshing = false;
        ended.swap(state->refreshWaiters);
        status = state->keychain->deletePassword(state->configuration.keychainService, state->configuration.keychainAccount);
    }
    if (!ended.empty())
        dispatch_async(dispatch_get_main_queue(), [ended = std::move(ended)] {
            for (const auto& waiter : ended)
                if (waiter) waiter(State::signedOutError());
        });
    if (status != errSecSuccess && status != errSecItemNotFound) {
        FVLogWarn("Sign-in: the stored tokens could not be removed ({})", SecCopyErrorMessageString(status));
        return false;
    }
    return true;
}
