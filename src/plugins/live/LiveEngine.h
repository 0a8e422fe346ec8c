#pragma once
// The base of the Microsoft account connectors (OneDrive, OneNote). Each instance owns one account
// client, made on first use, and holds a send or a folder listing back until that client has
// restored the stored sign-in: the request is made then, or fails with the "Microsoft Live" error
// when the client ends up without a token set. The only sign-in state the rest of the app sees is a
// flag in the user defaults, under the subclass's key.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/Engine.h"
#include "plugins/live/LiveClient.h"

class LiveEngine : public Engine, public LiveAuthDelegate, public LiveOperationDelegate {
public:
    static constexpr const char* kErrorDomain = "Microsoft Live";
    static constexpr const char* kInitializeUserState = "initialize";

    // Scopes separated by single blanks.
    virtual std::string scopes() const;
    // The user-defaults key of the signed-in flag.
    virtual std::string loggedInSettingsKey() const;
    // The upload and the listing proper, once the client holds a token set.
    virtual void liveSend(const std::shared_ptr<ExportContainer>& container);
    virtual void liveLoadContent(const std::shared_ptr<ExportDirectoryItem>& directory);

    std::vector<std::string> scopeArray() const;
    // The account client, made (and its initialisation started) on the first call.
    std::shared_ptr<LiveClient> liveConnectClient();
    bool clientInitialized() const { return clientInitialized_; }

    void send(const std::shared_ptr<ExportContainer>& container) override;
    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    void loginWithViewController(const std::shared_ptr<UIViewController>& controller) override;
    void logout() override;
    bool hasCredentials() override;

    void authCompleted(LiveConnectSessionStatus status, const std::optional<LiveConnectSession>& session,
                       const std::any& userState) override;
    void authFailed(const NSError& error, const std::any& userState) override;
    // The client's answers to the REST calls a subclass makes; none in the base.
    void liveOperationSucceeded(const LiveOperation&) override {}
    void liveOperationFailed(const NSError&, const LiveOperation&) override {}

protected:
    const std::shared_ptr<ExportContainer>& exportContainer() const { return exportContainer_; }
    const std::shared_ptr<ExportDirectoryItem>& exportDirectoryItem() const { return exportDirectoryItem_; }
    static bool isInitializeState(const std::any& userState);
    static std::shared_ptr<ExportDirectoryItem> directoryOf(const std::any& userState);

private:
    LiveClientConfiguration clientConfiguration() const;
    void setClientInitialized(bool initialized);
    // Re-issues what waits for the client: a send before a listing.
    void sessionChanged();
    void gate(bool sending);

    std::shared_ptr<LiveClient> client_;
    std::shared_ptr<ExportContainer> exportContainer_;
    std::shared_ptr<ExportDirectoryItem> exportDirectoryItem_;
    bool clientInitialized_ = false;
    // The initialisation reported without a connection: nothing will come to release a waiting request.
    bool initializationEnded_ = false;
};
