#include "plugins/live/LiveConnectClient.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Foundation/NSURL.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "Security/Keychain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIViewController.h"
#include "plugins/kit/OAuth2.h"
#include "plugins/kit/ServiceSettings.h"
#include "plugins/kit/SignInViewController.h"

namespace {

NSError clientError(long code, const std::string& description) {
    return NSError::errorWithDescription(LiveClient::kErrorDomain, code, description);
}

std::string joined(const std::vector<std::string>& scopes) {
    std::string text;
    for (const auto& scope : scopes) text += (text.empty() ? "" : " ") + scope;
    return text;
}

}  // namespace

LiveConnectClient::LiveConnectClient(LiveClientConfiguration configuration) : configuration_(std::move(configuration)) {
    http_ = std::make_shared<URLClient>();
    OAuth2Configuration oauth;
    NSError error;
    const auto signIn = serviceBaseURL(kMicrosoftSignInBaseURLSetting, &error);
    if (!signIn) configurationError_ = error;
    if (configuration_.clientId.empty() && !configurationError_)
        configurationError_ = serviceSettingMissingError(kMicrosoftLiveClientIdSetting);
    std::string base = signIn ? signIn->absoluteString() : "";
    while (!base.empty() && base.back() == '/') base.pop_back();
    oauth.authorizeURL = base + kAuthorizePath;
    oauth.tokenURL = base + kTokenPath;
    oauth.clientId = configuration_.clientId;
    oauth.redirectURI = redirectURI_ = base + kRedirectPath;
    oauth.scope = joined(configuration_.scopes);
    oauth.keychainService = kKeychainService;
    oauth.keychainAccount = configuration_.plugin;
    oauth_ = std::make_shared<OAuth2Session>(std::move(oauth), http_, KeychainStore::defaultStore());
}

LiveConnectClient::~LiveConnectClient() = default;

std::shared_ptr<LiveClient> LiveConnectClient::create(const LiveClientConfiguration& configuration,
                                                      std::weak_ptr<LiveAuthDelegate> delegate, std::any userState) {
    std::shared_ptr<LiveConnectClient> client(new LiveConnectClient(configuration));
    client->initialize(std::move(delegate), std::move(userState));
    return client;
}

void LiveConnectClient::initialize(std::weak_ptr<LiveAuthDelegate> delegate, std::any userState) {
    std::weak_ptr<LiveConnectClient> weak = shared_from_this();
    auto report = [weak, delegate, userState](bool connected) {
        auto self = weak.lock();
        auto listener = delegate.lock();
        if (!self || !listener) return;
        listener->authCompleted(connected ? LiveConnectSessionStatus::Connected : LiveConnectSessionStatus::NotConnected,
                                self->session_, userState);
    };
    const auto stored = configurationError_ ? std::nullopt : oauth_->tokens();
    if (!stored || (stored->refreshToken.empty() && stored->accessToken.empty())) {
        // Reported later, as a restore would be: the caller is still setting up.
        dispatch_async(dispatch_get_main_queue(), [report] { report(false); });
        return;
    }
    if (stored->refreshToken.empty()) {
        session_ = LiveConnectSession{stored->accessToken};
        dispatch_async(dispatch_get_main_queue(), [report] { report(true); });
        return;
    }
    oauth_->refresh([weak, report](std::optional<NSError> error) {
        auto self = weak.lock();
        if (!self) return;
        const auto tokens = error ? std::nullopt : self->oauth_->tokens();
        if (error) FVLogWarn("The Microsoft account sign-in could not be renewed: {}", error->localizedDescription());
        if (tokens && !tokens->accessToken.empty()) self->session_ = LiveConnectSession{tokens->accessToken};
        else self->session_.reset();
        report(self->session_.has_value());
    });
}

void LiveConnectClient::login(const std::shared_ptr<UIViewController>& controller, std::weak_ptr<LiveAuthDelegate> delegate) {
    std::weak_ptr<LiveConnectClient> weak = shared_from_this();
    auto fail = [delegate](const NSError& error) {
        if (auto listener = delegate.lock()) listener->authFailed(error, std::any());
    };
    if (configurationError_) {
        const NSError error = *configurationError_;
        dispatch_async(dispatch_get_main_queue(), [fail, error] { fail(error); });
        return;
    }
    auto screen = std::make_shared<SignInViewController>(
        oauth_->authorizationURL(), std::vector<std::string>{redirectURI_},
        [weak, delegate, fail](std::optional<NSURL> caught, std::optional<NSError> error) {
            auto self = weak.lock();
            if (!self) return;
            if (auto shown = self->signIn_) {
                shown->dismissViewControllerAnimatedCompletion(true);
                self->signIn_.reset();
            }
            if (!caught) return fail(error.value_or(clientError(6, "The sign-in ended.")));
            self->oauth_->completeWithRedirect(*caught, [weak, delegate, fail](std::optional<NSError> error) {
                auto self = weak.lock();
                if (!self) return;
                const auto tokens = error ? std::nullopt : self->oauth_->tokens();
                if (!tokens || tokens->accessToken.empty()) return fail(error.value_or(clientError(6, "The sign-in gave no token.")));
                self->session_ = LiveConnectSession{tokens->accessToken};
                if (auto listener = delegate.lock())
                    listener->authCompleted(LiveConnectSessionStatus::Connected, self->session_, std::any());
            });
        });
    auto navigation = UINavigationController::initWithRootViewController(screen);
    signIn_ = navigation;
    if (controller) controller->presentViewControllerAnimatedCompletion(navigation, true);
}

void LiveConnectClient::logout() {
    session_.reset();
    oauth_->signOut();
}

std::optional<std::string> LiveConnectClient::restURL(const std::string& path, NSError* error) const {
    const auto base = serviceBaseURL(kMicrosoftLiveBaseURLSetting, error);
    if (!base) return std::nullopt;
    std::string url = base->absoluteString();
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/" + path;
}

NSError LiveConnectClient::errorFromAnswer(long status, const std::vector<std::uint8_t>& body, const std::optional<NSError>& transport) {
    if (transport) return *transport;
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    Value::Dictionary info;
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
    URLClientRequest request{NSURLRequest(*address)};
    request.request.setHTTPMethod(std::move(method));
    request.request.setValueForHTTPHeaderField("Bearer " + (session_ ? session_->accessToken : std::string()), "Authorization");
    request.bodyFile = std::move(body);
    request.maximumBytes = kMaximumAnswerBytes;
    const bool uploading = request.bodyFile.has_value();
    long long total = 0;
    if (uploading) {
        std::error_code ec;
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
        if (result.error || status < 200 || status > 299) return listener->liveOperationFailed(errorFromAnswer(status, result.data, result.error), operation);
        operation.result = nlohmann::json::parse(result.data.begin(), result.data.end(), nullptr, false);
        if (operation.result.is_discarded()) {
            operation.result = nullptr;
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
