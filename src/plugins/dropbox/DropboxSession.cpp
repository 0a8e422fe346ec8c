/*
 * Implements the shared Dropbox link. installShared replaces the process-wide account link only
 * when key, secret or root differ. mutex_ guards the authorization and the sign-in, and their
 * functions are copied out before being called. The recursive delegateMutex_ guards the delegate,
 * its owner and the link observer, and stays held while they are called. A sign-in outcome goes
 * once to the link observer if one is set, and to the delegate otherwise.
 */
#include "plugins/dropbox/DropboxSession.h"

#include <utility>

#include "Logging/Logging.h"
#include "plugins/cloudcommon/CloudAuthorization.h"

namespace {
// Makes the check and the replacement in installShared one step, so two connectors made at the
// same moment end up with the same session.
std::mutex installMutex;
}

// Begins with a static authorization, so authorization() returns an object before prepareSignIn
// replaces it.
DropboxSession::DropboxSession(std::string appKey, std::string appSecret, std::string root)
    : appKey_(std::move(appKey)), appSecret_(std::move(appSecret)), root_(std::move(root)),
      authorization_(std::make_shared<StaticCloudAuthorization>("")) {}

std::shared_ptr<DropboxSession> DropboxSession::installShared(const std::string& appKey, const std::string& appSecret,
                                                              const std::string& root) {
    std::lock_guard lock(installMutex);
    auto current = std::dynamic_pointer_cast<DropboxSession>(DropboxAccountLink::sharedLink());
    // Reuse needs all three values to match. A different value installs a new session, and
    // connectors made afterwards no longer share the old session's pending sign-in.
    if (current && current->appKey_ == appKey && current->appSecret_ == appSecret && current->root_ == root) return current;
    auto session = std::make_shared<DropboxSession>(appKey, appSecret, root);
    DropboxAccountLink::setSharedLink(session);
    return session;
}

std::shared_ptr<DropboxSession> DropboxSession::shared() {
    return std::dynamic_pointer_cast<DropboxSession>(DropboxAccountLink::sharedLink());
}

std::shared_ptr<CloudAuthorization> DropboxSession::authorization() const {
    std::lock_guard lock(mutex_);
    return authorization_;
}

void DropboxSession::setAuthorization(std::shared_ptr<CloudAuthorization> authorization) {
    std::lock_guard lock(mutex_);
    authorization_ = std::move(authorization);
}

bool DropboxSession::isLinked() const {
    auto auth = authorization();
    return auth && auth->canAuthorize();
}

bool DropboxSession::handleOpenURL(const NSURL& url) {
    // Only URLs of the "db-<key>" scheme are considered; any other URL answers false.
    if (url.scheme() != callbackScheme()) return false;
    std::function<bool(const NSURL&)> handler;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called after the lock is released. The handler may call back
        // into this session (didLink, setAuthorization), and mutex_ is not recursive.
        handler = signIn_.handleCallback;
    }
    // Without a sign-in under way nothing can vouch for the URL: a stray callback links nothing.
    if (!handler) return false;
    return handler(url);
}

bool DropboxSession::linkFromController(const std::shared_ptr<UIViewController>& controller) {
    std::function<void(const std::shared_ptr<UIViewController>&)> start;
    {
        std::lock_guard lock(mutex_);
        start = signIn_.start;
    }
    // No sign-in has been prepared, so nothing starts and the caller reports why.
    if (!start) return false;
    start(controller);
    return true;
}

void DropboxSession::unlinkAll() {
    auto auth = authorization();
    // A failed sign-out is only logged; the caller is not told.
    if (auth && !auth->signOut()) FVLogError("The Dropbox link could not be removed from the keychain");
}

void DropboxSession::setDelegate(const void* owner, Delegate delegate) {
    std::lock_guard lock(delegateMutex_);
    delegateOwner_ = owner;
    delegate_ = std::move(delegate);
}

void DropboxSession::clearDelegate(const void* owner) {
    std::lock_guard lock(delegateMutex_);
    // Another connector has set the delegate since then, so it is left in place.
    if (delegateOwner_ != owner) return;
    delegateOwner_ = nullptr;
    delegate_ = {};
}

void DropboxSession::authorizationFailed() {
    std::lock_guard lock(delegateMutex_);
    // delegateMutex_ is recursive, so a delegate that calls back into this session on the same
    // thread does not deadlock.
    if (auto failure = delegate_.authorizationFailure) failure();
}

void DropboxSession::setLinkObserver(std::function<void(const std::optional<NSError>&)> observer) {
    std::lock_guard lock(delegateMutex_);
    linkObserver_ = std::move(observer);
}

void DropboxSession::didLink() {
    FVLogInfo("App linked successfully with Dropbox!");
    std::lock_guard lock(delegateMutex_);
    // exchange empties the observer before calling it, so it hears exactly one outcome. While an
    // observer exists, the delegate's linked is not called for that sign-in.
    if (auto observer = std::exchange(linkObserver_, nullptr)) return observer(std::nullopt);
    if (auto linked = delegate_.linked) linked();
}

void DropboxSession::didFailToLink(const NSError& error) {
    FVLogError("The Dropbox sign-in failed: {}", error.localizedDescription());
    std::lock_guard lock(delegateMutex_);
    // The same one-shot rule as didLink: the observer takes the failure, and only without an
    // observer does the delegate hear it.
    if (auto observer = std::exchange(linkObserver_, nullptr)) return observer(error);
    if (auto failed = delegate_.linkFailed) failed(error);
}

std::string DropboxSession::signInIdentity() const {
    std::lock_guard lock(mutex_);
    return signIn_.identity;
}

void DropboxSession::setSignIn(SignIn signIn) {
    std::lock_guard lock(mutex_);
    signIn_ = std::move(signIn);
}
