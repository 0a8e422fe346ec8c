/*
 * Implements LiveClient against the service's REST API, using OAuth 2 for sign-in. Every client of
 * a plug-in shares one OAuth2Session from a process-wide map keyed by plug-in. That session holds
 * the token set, so a refresh, sign-in or sign-out by any client is seen by all of them. A
 * client's own session_ only records that it has connected; session() reads the current token from
 * the shared session on every call. Requests fetch that token, add a bearer Authorization header
 * and send through URLClient. Every early failure still reaches the delegate asynchronously on the
 * main queue.
 */
#include "plugins/live/LiveConnectClient.h"

#include <map>
#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/BoundedJSON.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Foundation/NSURL.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "Security/Keychain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIViewController.h"
#include "plugins/kit/BearerToken.h"
#include "plugins/kit/OAuth2.h"
#include "plugins/kit/ServiceSettings.h"
#include "plugins/kit/SignInViewController.h"

namespace {

NSError clientError(long code, const std::string& description) {
    return NSError::errorWithDescription(LiveClient::kErrorDomain, code, description);
}

// Joins the scopes with single spaces, for example {"a", "b"} gives "a b". An empty list gives "".
std::string joined(const std::vector<std::string>& scopes) {
    std::string text;
    for (const auto& scope : scopes) text += (text.empty() ? "" : " ") + scope;
    return text;
}

// The sign-in of a plug-in as the deployment settings describe it; `error` hears a setting that is
// missing or refused (the configuration is still made, for a sign-out to use).
OAuth2Configuration liveOAuthConfiguration(const LiveClientConfiguration& configuration, std::optional<NSError>* error) {
    OAuth2Configuration oauth;
    NSError refusal;
    const auto signIn = serviceBaseURL(kMicrosoftSignInBaseURLSetting, &refusal);
    // `error` must not be null. A missing or refused sign-in base is recorded first, and the check
    // for a missing client id below adds its error only when nothing was recorded before it.
    if (!signIn) *error = refusal;
    if (configuration.clientId.empty() && !*error) *error = serviceSettingMissingError(kMicrosoftLiveClientIdSetting);
    // Without a usable base, every URL below is just its path. The configuration is still returned
    // whole, so signOut can find the plug-in's session by keychainAccount.
    std::string base = signIn ? signIn->absoluteString() : "";
    while (!base.empty() && base.back() == '/') base.pop_back();
    oauth.authorizeURL = base + LiveConnectClient::kAuthorizePath;
    oauth.tokenURL = base + LiveConnectClient::kTokenPath;
    oauth.clientId = configuration.clientId;
    oauth.redirectURI = base + LiveConnectClient::kRedirectPath;
    oauth.scope = joined(configuration.scopes);
    oauth.keychainService = LiveConnectClient::kKeychainService;
    oauth.keychainAccount = configuration.plugin;
    return oauth;
}

// One sign-in session per plug-in, shared by every client of it: two clients restoring together
// spend the refresh token once, and a sign-out reaches the refresh any of them started. A change of
// the settings or of the secret store makes a new one; the ones before it are kept in sight so
// that a sign-out ends their refreshes too.
struct LivePluginSessions {
    // The configuration fingerprint that current was built for.
    std::string identity;
    std::shared_ptr<OAuth2Session> current;
    // Sessions replaced after a settings or store change, kept weakly so signOut can still reach
    // any that are alive.
    std::vector<std::weak_ptr<OAuth2Session>> earlier;
};
std::mutex liveSessionsMutex;
// Never released: a refresh may still be under way when the process ends.
std::map<std::string, LivePluginSessions>& liveSessions() {
    static auto* sessions = new std::map<std::string, LivePluginSessions>();
    return *sessions;
}

std::shared_ptr<OAuth2Session> liveSignInSession(const OAuth2Configuration& oauth) {
    auto keychain = KeychainStore::defaultStore();
    // The secret store's object address is part of the fingerprint, so swapping the default store
    // forces a new session even when every setting is the same.
    const std::string identity = oauth.authorizeURL + "\n" + oauth.tokenURL + "\n" + oauth.clientId + "\n" + oauth.scope + "\n" +
                                 std::to_string(reinterpret_cast<std::uintptr_t>(keychain.get()));
    std::lock_guard lock(liveSessionsMutex);
    auto& plugin = liveSessions()[oauth.keychainAccount];
    // A matching fingerprint shares the existing session. Otherwise the old one moves to earlier,
    // dead entries are pruned, and a new session with its own URLClient takes its place.
    if (plugin.current && plugin.identity == identity) return plugin.current;
    if (plugin.current) plugin.earlier.push_back(plugin.current);
    std::erase_if(plugin.earlier, [](const std::weak_ptr<OAuth2Session>& session) { return session.expired(); });
    plugin.current = std::make_shared<OAuth2Session>(oauth, std::make_shared<URLClient>(), std::move(keychain));
    plugin.identity = identity;
    return plugin.current;
}

}  // namespace

LiveConnectClient::LiveConnectClient(LiveClientConfiguration configuration) : configuration_(std::move(configuration)) {
    http_ = std::make_shared<URLClient>();
    // A configuration error is kept rather than thrown. The client is still built, and initialize
    // and login report the error later through the delegate.
    const OAuth2Configuration oauth = liveOAuthConfiguration(configuration_, &configurationError_);
    redirectURI_ = oauth.redirectURI;
    oauth_ = liveSignInSession(oauth);
}

bool LiveConnectClient::signOut(const LiveClientConfiguration& configuration) {
    std::optional<NSError> unused;
    // This goes through liveSignInSession, so a sign-out with changed settings creates the new
    // current session and moves the old one into earlier before the loop below signs it out.
    auto session = liveSignInSession(liveOAuthConfiguration(configuration, &unused));
    std::vector<std::shared_ptr<OAuth2Session>> earlier;
    {
        // Strong references are taken under the lock, and signOut runs after it is released,
        // because liveSignInSession takes the same mutex.
        std::lock_guard lock(liveSessionsMutex);
        for (const auto& weak : liveSessions()[configuration.plugin].earlier)
            if (auto older = weak.lock()) earlier.push_back(older);
    }
    for (const auto& older : earlier) older->signOut();
    return session->signOut();
}

LiveConnectClient::~LiveConnectClient() = default;

std::shared_ptr<LiveClient> LiveConnectClient::create(const LiveClientConfiguration& configuration,
                                                      std::weak_ptr<LiveAuthDelegate> delegate, std::any userState) {
    // initialize calls shared_from_this, which only works once a shared_ptr owns the object, so it
    // cannot run in the constructor.
    std::shared_ptr<LiveConnectClient> client(new LiveConnectClient(configuration));
    client->initialize(std::move(delegate), std::move(userState));
    return client;
}

void LiveConnectClient::initialize(std::weak_ptr<LiveAuthDelegate> delegate, std::any userState) {
    std::weak_ptr<LiveConnectClient> weak = shared_from_this();
    // Reports only if both the client and the delegate are still alive. The status passed is the
    // caller's verdict, while the session comes from session().
    auto report = [weak, delegate, userState](bool connected) {
        auto self = weak.lock();
        auto listener = delegate.lock();
        if (!self || !listener) return;
        listener->authCompleted(connected ? LiveConnectSessionStatus::Connected : LiveConnectSessionStatus::NotConnected,
                                self->session(), userState);
    };
    // A configuration error is treated like having no stored tokens, so it reports NotConnected
    // rather than authFailed.
    const auto stored = configurationError_ ? std::nullopt : oauth_->tokens();
    if (!stored || (stored->refreshToken.empty() && stored->accessToken.empty())) {
        // Reported later, as a restore would be: the caller is still setting up.
        dispatch_async(dispatch_get_main_queue(), [report] { report(false); });
        return;
    }
    // An access token with no refresh token is used as it is, without renewal.
    if (stored->refreshToken.empty()) {
        session_ = LiveConnectSession{stored->accessToken};
        dispatch_async(dispatch_get_main_queue(), [report] { report(true); });
        return;
    }
    // With a refresh token, the answer decides the outcome. A refused refresh leaves session_
    // empty, so the report is NotConnected.
    oauth_->refresh([weak, report](std::optional<NSError> error) {
        auto self = weak.lock();
        if (!self) return;
        const auto tokens = error ? std::nullopt : self->oauth_->tokens();
        if (error) FVLogWarn("The Microsoft account sign-in could not be renewed: {}", error->localizedDescription());
        if (tokens && !tokens->accessToken.empty()) self->session_ = LiveConnectSession{tokens->accessToken};
        else self->session_.reset();
        report(self->session().has_value());
    });
}

void LiveConnectClient::login(const std::shared_ptr<UIViewController>& controller, std::weak_ptr<LiveAuthDelegate> delegate) {
    std::weak_ptr<LiveConnectClient> weak = shared_from_this();
    // authFailed always receives an empty userState, because login is not given one.
    auto fail = [delegate](const NSError& error) {
        if (auto listener = delegate.lock()) listener->authFailed(error, std::any());
    };
    if (configurationError_) {
        const NSError error = *configurationError_;
        dispatch_async(dispatch_get_main_queue(), [fail, error] { fail(error); });
        return;
    }
    // The redirect URI is the only callback prefix, so the web view never fetches it, and the
    // caught URL carrying the authorization result goes to completeWithRedirect.
    auto screen = std::make_shared<SignInViewController>(
        oauth_->authorizationURL(), std::vector<std::string>{redirectURI_},
        [weak, delegate, fail](std::optional<NSURL> caught, std::optional<NSError> error) {
            auto self = weak.lock();
            if (!self) return;
            // The completion dismisses the navigation controller it presented itself, because
            // SignInViewController never closes on its own.
            if (auto shown = self->signIn_) {
                shown->dismissViewControllerAnimatedCompletion(true);
                self->signIn_.reset();
            }
            // With no caught URL the sign-in was cancelled, and the controller's own error
            // (NSURLErrorCancelled) is passed on. Code 6 is only the fallback.
            if (!caught) return fail(error.value_or(clientError(6, "The sign-in ended.")));
            self->oauth_->completeWithRedirect(*caught, [weak, delegate, fail](std::optional<NSError> error) {
                auto self = weak.lock();
                if (!self) return;
                const auto tokens = error ? std::nullopt : self->oauth_->tokens();
                // A token exchange that fails, or succeeds without an access token, becomes
                // authFailed, and session_ is left as it was.
                if (!tokens || tokens->accessToken.empty()) return fail(error.value_or(clientError(6, "The sign-in gave no token.")));
                self->session_ = LiveConnectSession{tokens->accessToken};
                if (auto listener = delegate.lock())
                    listener->authCompleted(LiveConnectSessionStatus::Connected, self->session(), std::any());
            });
        });
    auto navigation = UINavigationController::initWithRootViewController(screen);
    // signIn_ is set even when there is no controller to present from, so the completion can still
    // dismiss it.
    signIn_ = navigation;
    if (controller) controller->presentViewControllerAnimatedCompletion(navigation, true);
}

std::optional<LiveConnectSession> LiveConnectClient::session() const {
    if (!session_) return std::nullopt;
    // Another client of the plug-in may have signed out, or renewed the tokens, since.
    const auto tokens = oauth_->tokens();
    // Returns nothing once the shared tokens are gone, even while session_ is still set. If they
    // were renewed, the newer access token is returned.
    if (!tokens || tokens->accessToken.empty()) return std::nullopt;
    return LiveConnectSession{tokens->accessToken};
}

void LiveConnectClient::logout() {
    session_.reset();
    // The static signOut also ends the earlier sessions of the plug-in, so refreshes started by
    // other clients store nothing when they answer.
    signOut(configuration_);
}

std::optional<std::string> LiveConnectClient::restURL(const std::string& path, NSError* error) const {
    // A missing or refused setting fills `error` in the ServiceSettings domain, which get and
    // upload pass on unchanged.
    const auto base = serviceBaseURL(kMicrosoftLiveBaseURLSetting, error);
    if (!base) return std::nullopt;
    std::string url = base->absoluteString();
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/" + path;
}

NSError LiveConnectClient::errorFromAnswer(long status, const std::vector<std::uint8_t>& body, const std::optional<NSError>& transport) {
    // A transport error is returned as it is. Only a real HTTP answer is turned into a server
    // error.
    if (transport) return *transport;
    const auto json = parseBoundedJSON(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
                          .value_or(nlohmann::json());
    Value::Dictionary info;
    // The HTTP status becomes the error code. For example, a 500 with an empty or non-JSON body
    // gives code 500 and "The server answered 500.". A string error.message replaces that text,
    // and a string error.code is added to the info.
    std::string description = "The server answered " + std::to_string(status) + ".";
    if (json.is_object() && json.contains("error") && json["error"].is_object()) {
        const auto& error = json["error"];
        if (error.contains("message") && error["message"].is_string()) {
            description = error["message"].get<std::string>();
            info["message"] = Value(description);
        }
        if (error.contains("code") && error["code"].is_string()) info["code"] = Value(error["code"].get<std::string>());
    }
    info[std::string(NSLocalizedDescriptionKey)] = Value(description);
    info[std::string(NSURLErrorHTTPStatusCodeKey)] = Value(status);
    return NSError(kErrorDomain, status, std::move(info));
}

void LiveConnectClient::request(std::string method, const std::string& url, std::optional<std::filesystem::path> body,
                                std::weak_ptr<LiveOperationDelegate> delegate, LiveOperation operation) {
    const auto address = NSURL::URLWithString(url);
    if (!address) {
        const NSError error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorBadURL, "The address could not be made.");
        dispatch_async(dispatch_get_main_queue(), [delegate, operation, error] {
            if (auto listener = delegate.lock()) listener->liveOperationFailed(error, operation);
        });
        return;
    }
    // The token set may have gone since the connector's gate let the request through (another
    // client signed out, the stored one cannot be read): then nothing is sent.
    const auto current = session();
    // There are two gates before anything is sent: the shared token must still exist, and
    // bearerAuthorization must accept it. Failing either gives notSignedInError.
    const auto authorization = current ? bearerAuthorization(current->accessToken) : std::nullopt;
    if (!authorization) {
        const NSError error = notSignedInError();
        dispatch_async(dispatch_get_main_queue(), [delegate, operation, error] {
            if (auto listener = delegate.lock()) listener->liveOperationFailed(error, operation);
        });
        return;
    }
    URLClientRequest request{NSURLRequest(*address)};
    request.request.setHTTPMethod(std::move(method));
    request.request.setValueForHTTPHeaderField(*authorization, "Authorization");
    request.bodyFile = std::move(body);
    request.maximumBytes = kMaximumAnswerBytes;
    const bool uploading = request.bodyFile.has_value();
    long long total = 0;
    if (uploading) {
        std::error_code ec;
        // If the size cannot be read, total stays 0, which tells the delegate the total is
        // unknown.
        const auto size = std::filesystem::file_size(*request.bodyFile, ec);
        total = ec ? 0 : static_cast<long long>(size);
    }
    URLClientHandlers handlers;
    if (uploading)
        handlers.progress = [delegate, operation, total](double fraction) {
            if (auto listener = delegate.lock())
                listener->liveUploadProgressed(static_cast<long long>(fraction * static_cast<double>(total)), total, operation);
        };
    handlers.completion = [delegate, operation](const URLClientResult& result) mutable {
        auto listener = delegate.lock();
        if (!listener) return;
        const long status = result.response.statusCode;
        // Any transport error, or a status outside 200–299 (such as a redirect left at 302), is
        // reported as a failure.
        if (result.error || status < 200 || status > 299) return listener->liveOperationFailed(errorFromAnswer(status, result.data, result.error), operation);
        // Bounded in depth: the result is copied as it travels to the connector.
        auto answer = parseBoundedJSON(std::string_view(reinterpret_cast<const char*>(result.data.data()), result.data.size()));
        operation.result = answer ? std::move(*answer) : nlohmann::json(nullptr);
        // An empty body counts as success with a null result. Only a non-empty body that cannot be
        // parsed fails, with code 5.
        if (!answer) {
            if (!result.data.empty()) return listener->liveOperationFailed(clientError(5, "The answer could not be read."), operation);
        }
        listener->liveOperationSucceeded(operation);
    };
    http_->start(std::move(request), std::move(handlers));
}

void LiveConnectClient::get(const std::string& path, std::weak_ptr<LiveOperationDelegate> delegate, std::any userState) {
    LiveOperation operation{path, nullptr, std::move(userState)};
    NSError error;
    const auto url = restURL(path, &error);
    // An address error is reported asynchronously, as a network failure would be, so the caller
    // never hears back before get returns.
    if (!url) {
        dispatch_async(dispatch_get_main_queue(), [delegate, operation, error] {
            if (auto listener = delegate.lock()) listener->liveOperationFailed(error, operation);
        });
        return;
    }
    request("GET", *url, std::nullopt, std::move(delegate), std::move(operation));
}

void LiveConnectClient::upload(const std::string& folder, const std::string& name, const std::filesystem::path& file,
                               std::weak_ptr<LiveOperationDelegate> delegate, std::any userState) {
    // The folder is an id from the service's own listing, kept to the path: never another segment.
    const std::string path = NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(folder, NSURLCharacterSet::URLPathAllowed) +
                             "/files/" + NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(name, NSURLCharacterSet::URLUnreserved) + "?overwrite=choosenewname";
    LiveOperation operation{path, nullptr, std::move(userState)};
    NSError error;
    auto url = restURL(path, &error);
    std::error_code ec;
    // A missing file, or one that is not a regular file such as a directory, fails with code 4
    // before anything is sent. The file check only runs once the address has been built.
    if (url && !std::filesystem::is_regular_file(file, ec)) {
        error = clientError(4, "The file to upload could not be read.");
        url.reset();
    }
    if (!url) {
        dispatch_async(dispatch_get_main_queue(), [delegate, operation, error] {
            if (auto listener = delegate.lock()) listener->liveOperationFailed(error, operation);
        });
        return;
    }
    request("PUT", *url, file, std::move(delegate), std::move(operation));
}
