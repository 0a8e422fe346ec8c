/*
 * Maps an OAuth 2 session's stored tokens onto the cloud authorization interface and builds the
 * sign-in configuration from a base address setting. It also presents the web sign-in screen,
 * whose callback dismisses the screen and forwards the outcome.
 */
#include "plugins/cloudcommon/CloudSignIn.h"

#include <chrono>

#include "Network/NSURLError.h"
#include "UIKit/UINavigationController.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "plugins/kit/SignInViewController.h"

std::string OAuth2CloudAuthorization::accessToken() const {
    auto tokens = session_->tokens();
    if (!tokens) return {};
    // An expired token reads as empty, so callers treat it as missing and refresh; a token without
    // an expiry is used for as long as it is stored.
    if (tokens->expiry && *tokens->expiry <= std::chrono::system_clock::now()) return {};
    return tokens->accessToken;
}

bool OAuth2CloudAuthorization::canAuthorize() const {
    auto tokens = session_->tokens();
    // A refresh token alone counts, since it can still bring an access token.
    return tokens && (!tokens->accessToken.empty() || !tokens->refreshToken.empty());
}

void OAuth2CloudAuthorization::refresh(std::function<void(std::optional<NSError>)> completion) { session_->refresh(std::move(completion)); }

bool OAuth2CloudAuthorization::signOut() { return session_->signOut(); }

std::string OAuth2CloudAuthorization::account() const {
    auto tokens = session_->tokens();
    if (!tokens || !tokens->extra.is_object()) return {};
    auto email = tokens->extra.find("email");
    return email != tokens->extra.end() && email->is_string() ? email->get<std::string>() : std::string();
}

namespace cloud {

std::optional<OAuth2Configuration> oauthConfiguration(const std::string& signInKey, const std::string& baseKey, NSError* error) {
    auto base = baseURL(signInKey, baseKey, error);
    if (!base) return std::nullopt;
    OAuth2Configuration configuration;
    configuration.authorizeURL = *base + "/oauth/authorize";
    configuration.tokenURL = *base + "/oauth/token";
    return configuration;
}

void presentWebSignIn(const std::shared_ptr<UIViewController>& controller, const NSURL& startURL, const std::string& callbackPrefix,
                      std::function<void(std::optional<NSURL>, std::optional<NSError>)> caught) {
    // The screen's callback reaches its navigation controller only through a weak pointer filled
    // in after the controller is made. The controller holds the screen, so a strong reference here
    // would keep both alive; dismissal is skipped if the controller is gone.
    auto navigation = std::make_shared<std::weak_ptr<UINavigationController>>();
    auto screen = std::make_shared<SignInViewController>(startURL, std::vector<std::string>{callbackPrefix},
                                                         [navigation, caught](std::optional<NSURL> url, std::optional<NSError> error) {
                                                             if (auto shown = navigation->lock()) shown->dismissViewControllerAnimatedCompletion(true);
                                                             caught(std::move(url), std::move(error));
                                                         });
    auto shown = UINavigationController::initWithRootViewController(screen);
    *navigation = shown;
    // Without a controller nothing is shown, and `caught` is never called.
    if (controller) controller->presentViewControllerAnimatedCompletion(shown, true);
}

bool isCancellation(const std::optional<NSError>& error) {
    return error && error->domain() == NSURLErrorDomain && error->code() == NSURLErrorCancelled;
}

}  // namespace cloud
