#pragma once
// The web sign-in of the cloud connectors on the sign-in kit: an OAuth 2 session seen as the
// clients' CloudAuthorization, and the sign-in screen presented from a controller.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/kit/OAuth2.h"

class UIViewController;

// The tokens the session keeps in the secret store; an access token past its expiry counts as none.
class OAuth2CloudAuthorization : public CloudAuthorization {
public:
    explicit OAuth2CloudAuthorization(std::shared_ptr<OAuth2Session> session) : session_(std::move(session)) {}

    std::string accessToken() const override;
    bool canAuthorize() const override;
    void refresh(std::function<void(std::optional<NSError>)> completion) override;
    bool signOut() override;
    // The "email" the token answer carried, if any.
    std::string account() const override;

    const std::shared_ptr<OAuth2Session>& session() const { return session_; }

private:
    std::shared_ptr<OAuth2Session> session_;
};

namespace cloud {

// A configuration whose sign-in pages are "/oauth/authorize" and "/oauth/token" at the address of
// the setting `signInKey` (else of `baseKey`); no value, and the error naming the setting, when
// neither is usable.
std::optional<OAuth2Configuration> oauthConfiguration(const std::string& signInKey, const std::string& baseKey, NSError* error);

// Presents the sign-in screen at `startURL` in a navigation controller from `controller`. The
// first navigation to `callbackPrefix` is caught unfetched; the screen is dismissed and `caught`
// hears the URL, or the error (NSURLErrorCancelled when the user closed it), once.
void presentWebSignIn(const std::shared_ptr<UIViewController>& controller, const NSURL& startURL, const std::string& callbackPrefix,
                      std::function<void(std::optional<NSURL> url, std::optional<NSError> error)> caught);
// True for the error of a sign-in the user closed.
bool isCancellation(const std::optional<NSError>& error);

}  // namespace cloud
