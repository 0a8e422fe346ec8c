#pragma once
// The process-wide Dropbox link: the application's key, secret and access root, the user's
// authorization, and the sign-in callback ("db-<key>://…") handed over by the app's URL handler.
// One session lives for the process (a pending sign-in's state must survive the connectors made
// meanwhile); each new connector becomes its delegate. Safe from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "plugins/dropbox/DropboxAccountLink.h"

class CloudAuthorization;
class UIViewController;

class DropboxSession : public DropboxAccountLink {
public:
    static constexpr const char* kAppKeySetting = "DropboxAppKey";
    static constexpr const char* kAppSecretSetting = "DropboxAppSecret";
    static constexpr const char* kRootDropbox = "dropbox";
    // The keychain item of the link's token.
    static constexpr const char* kKeychainService = "Dropbox";
    static constexpr const char* kKeychainAccount = "accessToken";

    DropboxSession(std::string appKey, std::string appSecret, std::string root);

    // The shared session for these values: the installed one when it has them, else a new one that
    // is installed as the process's link. Safe off the main thread.
    static std::shared_ptr<DropboxSession> installShared(const std::string& appKey, const std::string& appSecret,
                                                          const std::string& root);
    static std::shared_ptr<DropboxSession> shared();

    const std::string& appKey() const { return appKey_; }
    const std::string& root() const { return root_; }
    // "db-<app key>"
    std::string callbackScheme() const { return "db-" + appKey_; }

    std::shared_ptr<CloudAuthorization> authorization() const;
    void setAuthorization(std::shared_ptr<CloudAuthorization> authorization);

    bool isLinked() const override;
    bool handleOpenURL(const NSURL& url) override;
    // Starts the sign-in from `controller`; the outcome arrives with the callback URL. False when
    // no sign-in can be made (the settings lack the key or the service's address).
    bool linkFromController(const std::shared_ptr<UIViewController>& controller);
    void unlinkAll();

    // What the delegate connector hears, on the main thread: a request refused for the stored link,
    // a sign-in that linked an account, one that failed.
    struct Delegate {
        std::function<void()> authorizationFailure;
        std::function<void()> linked;
        std::function<void(const NSError&)> linkFailed;
    };
    // `owner` identifies the connector; clearDelegate(owner) forgets it only while it is still the one.
    void setDelegate(const void* owner, Delegate delegate);
    void clearDelegate(const void* owner);
    // Told on the main queue (by the REST client) that the link was refused.
    void authorizationFailed();
    // The connector that started a sign-in hears its outcome, whichever connector is the delegate
    // by then; a later sign-in replaces it.
    void setLinkObserver(std::function<void(const std::optional<NSError>&)> observer);
    // Told on the main queue by the sign-in.
    void didLink();
    void didFailToLink(const NSError& error);
    // The identity of the sign-in made for this session; empty without one.
    std::string signInIdentity() const;

    // How the sign-in is done: given the session and the controller; tests and the web sign-in
    // set it. The handler of the callback URL answers whether it consumed the URL.
    struct SignIn {
        std::function<void(const std::shared_ptr<UIViewController>&)> start;
        std::function<bool(const NSURL&)> handleCallback;
        // What the sign-in was made from (the service's address, the secret store): another one
        // makes a new sign-in.
        std::string identity;
    };
    void setSignIn(SignIn signIn);

private:
    const std::string appKey_;
    const std::string appSecret_;
    const std::string root_;
    mutable std::mutex mutex_;
    std::shared_ptr<CloudAuthorization> authorization_;
    // Held while the delegate is told, so that a connector going away on another thread waits.
    std::recursive_mutex delegateMutex_;
    const void* delegateOwner_ = nullptr;
    Delegate delegate_;
    std::function<void(const std::optional<NSError>&)> linkObserver_;
    SignIn signIn_;
};
