/*
 * Holds each send or listing in exportContainer_ or exportDirectoryItem_ and passes it through
 * gate. The gate waits until the account client reports its initialisation, which arrives as
 * callbacks carrying the "initialize" user state. It then calls the subclass's liveSend or
 * liveLoadContent, or fails the request with the not-signed-in error. setClientInitialized and the
 * end of the initialisation call sessionChanged, which re-enters send or loadContent so that the
 * gate decides again. Results from login set or remove the user-defaults flag and reach the login
 * delegate.
 */
#include "plugins/live/LiveEngine.h"

#include <sstream>

#include "Analytics/UsageAnalytics.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "export/ExportContainer.h"
#include "plugins/kit/ServiceSettings.h"

std::string LiveEngine::scopes() const { implementMe(); }
std::string LiveEngine::loggedInSettingsKey() const { implementMe(); }
void LiveEngine::liveSend(const std::shared_ptr<ExportContainer>&) { implementMe(); }
void LiveEngine::liveLoadContent(const std::shared_ptr<ExportDirectoryItem>&) { implementMe(); }

// Splits at every single blank and keeps empty pieces: "a b" gives ["a", "b"], "a  b" gives ["a",
// "", "b"], and an empty text gives one empty scope.
std::vector<std::string> LiveEngine::scopeArray() const {
    std::vector<std::string> result;
    const std::string text = scopes();
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        result.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return result;
}

LiveClientConfiguration LiveEngine::clientConfiguration() const {
    LiveClientConfiguration configuration;
    configuration.clientId = serviceSetting(kMicrosoftLiveClientIdSetting);
    configuration.scopes = scopeArray();
    configuration.plugin = pluginName();
    return configuration;
}

// The client is made once per engine. Its "initialize" user state marks the callbacks of the first
// restore, which isInitializeState picks out in authCompleted and authFailed.
std::shared_ptr<LiveClient> LiveEngine::liveConnectClient() {
    if (!client_) {
        auto self = std::static_pointer_cast<LiveEngine>(shared_from_this());
        client_ = LiveClient::make(clientConfiguration(), std::weak_ptr<LiveAuthDelegate>(self), std::string(kInitializeUserState));
    }
    return client_;
}

// The pointer form of any_cast yields null for an empty any or one holding another type, so those
// cases answer false instead of throwing.
bool LiveEngine::isInitializeState(const std::any& userState) {
    const auto* text = std::any_cast<std::string>(&userState);
    return text && *text == kInitializeUserState;
}

// Null for any user state that holds no directory pointer, such as the empty one an upload passes.
std::shared_ptr<ExportDirectoryItem> LiveEngine::directoryOf(const std::any& userState) {
    const auto* item = std::any_cast<std::shared_ptr<ExportDirectoryItem>>(&userState);
    return item ? *item : nullptr;
}

void LiveEngine::send(const std::shared_ptr<ExportContainer>& container) {
    Engine::send(container);
    exportContainer_ = container;
    gate(true);
}

void LiveEngine::loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) {
    exportDirectoryItem_ = directory;
    gate(false);
}

// There are three outcomes. With no token set once the client has been initialised or its
// initialisation has ended, the held request is dropped and failed. Before initialisation, the
// gate returns and waits for sessionChanged. Otherwise the subclass call runs. A token set alone
// does not release the request while clientInitialized_ is false.
void LiveEngine::gate(bool sending) {
    const auto session = liveConnectClient()->session();
    if (!session && (clientInitialized_ || initializationEnded_)) {
        UsageAnalytics::sharedAnalytics().logEvent(sending ? "ENGINE_LIVE_AUTHENTICATION_FAILED_SEND"
                                                           : "ENGINE_LIVE_AUTHENTICATION_FAILED_LOAD_CONTENT");
        const NSError error = LiveClient::notSignedInError();
        // Answered: it must not be made again when the client reports later.
        if (sending) {
            exportContainer_.reset();
            if (auto delegate = exportDelegate()) delegate->engineFailedToExportWithError(error);
        } else {
            exportDirectoryItem_.reset();
            if (auto delegate = directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*this, error);
        }
        return;
    }
    if (!clientInitialized_) return;  // made when the client has restored the sign-in
    if (sending) liveSend(exportContainer_);
    else liveLoadContent(exportDirectoryItem_);
}

// Re-issues only when the value changes, so a second connected report of the initialisation does
// not send again.
void LiveEngine::setClientInitialized(bool initialized) {
    const bool changed = clientInitialized_ != initialized;
    clientInitialized_ = initialized;
    if (changed) sessionChanged();
}

void LiveEngine::sessionChanged() {
    if (exportContainer_) send(exportContainer_);
    else if (exportDirectoryItem_) loadContent(exportDirectoryItem_);
}

// The outcome returns through authCompleted or authFailed, with this engine as the delegate.
void LiveEngine::loginWithViewController(const std::shared_ptr<UIViewController>& controller) {
    auto self = std::static_pointer_cast<LiveEngine>(shared_from_this());
    liveConnectClient()->login(controller, std::weak_ptr<LiveAuthDelegate>(self));
}

// The flag is removed first, so hasCredentials reads false whatever the client's sign-out returns.
void LiveEngine::logout() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(loggedInSettingsKey());
    defaults->synchronize();
    // A client made only for this would first restore the sign-in being left.
    if (client_) client_->logout();
    else LiveClient::signOut(clientConfiguration());
    Engine::logout();
}

// Reads only the flag and does not ask the client for a token set.
bool LiveEngine::hasCredentials() { return NSUserDefaults::standardUserDefaults()->boolForKey(loggedInSettingsKey()); }

void LiveEngine::authCompleted(LiveConnectSessionStatus status, const std::optional<LiveConnectSession>&, const std::any& userState) {
    // A not-connected report ends the initialisation only once; one that does not carry the
    // initialisation state is ignored.
    if (status != LiveConnectSessionStatus::Connected) {
        // Nothing stored, or a refresh the service refused: a request waiting for the client would
        // wait for ever, so it fails now through the gate.
        if (isInitializeState(userState) && !initializationEnded_) {
            initializationEnded_ = true;
            sessionChanged();
        }
        return;
    }
    if (isInitializeState(userState)) {
        setClientInitialized(true);
        return;
    }
    // Any other connected report counts as a login. Without a login delegate, the flag is not
    // written.
    if (auto delegate = loginDelegate()) {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setBoolForKey(true, loggedInSettingsKey());
        defaults->synchronize();
        delegate->engineDidLogin();
    }
}

void LiveEngine::authFailed(const NSError& error, const std::any& userState) {
    FVLogError("{}", error.description());
    FVLogError("{}", isInitializeState(userState) ? std::string(kInitializeUserState) : std::string("(none)"));
    // An initialisation failure counts as a not-connected report, so a held request fails through
    // the gate.
    if (isInitializeState(userState)) return authCompleted(LiveConnectSessionStatus::NotConnected, std::nullopt, userState);
    if (auto delegate = loginDelegate()) {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->removeObjectForKey(loggedInSettingsKey());
        defaults->synchronize();
        delegate->engineLoginFailedWithError(error);
    }
}
