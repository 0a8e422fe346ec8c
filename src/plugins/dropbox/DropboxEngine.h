#pragma once
// The Dropbox connector: links the app to the user's Dropbox through the shared session, uploads
// the export file to a path, lists folders and files by path, and maps Dropbox failures to export
// error types.

#include <functional>
#include <memory>

#include "export/Engine.h"
#include "plugins/dropbox/DropboxClient.h"

class DropboxSession;

class DropboxEngine : public Engine {
public:
    static void registerEngine();

    // Installs the shared session (key, secret from the settings, root "dropbox") and becomes its
    // delegate. Safe off the main thread.
    DropboxEngine();
    ~DropboxEngine() override;

    bool hasCredentials() override;
    void loginWithViewController(const std::shared_ptr<UIViewController>& controller) override;
    void logout() override;
    void send(const std::shared_ptr<ExportContainer>& container) override;
    NSError translateToUserError(const NSError& error) override;
    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    std::shared_ptr<ExportDirectoryItem> rootDirectory() override;

    // Made on first use on the shared session.
    std::shared_ptr<DropboxRestClient> restClient();
    // Tests give the connectors a client of their own; none goes back to the HTTP client.
    static void setRestClientFactoryForTesting(std::function<std::shared_ptr<DropboxRestClient>()> factory);

    void loadedMetadata(const DropboxMetadata& metadata);
    void failedToLoadMetadataWithError(const NSError& error);

private:
    std::shared_ptr<DropboxSession> session_;
    std::shared_ptr<DropboxRestClient> restClient_;
};
