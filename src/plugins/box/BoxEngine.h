#pragma once
// The Box connector: sign-in through the web sign-in screen, the refresh token in the keychain,
// upload of the export file into a folder (a file of the same name there gets it as a new
// version), and a listing of folders and files for the folder picker.

#include <functional>
#include <memory>
#include <optional>

#include "export/Engine.h"
#include "plugins/box/BoxClient.h"

class Exportable;

class BoxEngine : public Engine {
public:
    static void registerEngine();
    static constexpr const char* kKeychainService = "Box";
    static constexpr const char* kKeychainAccount = "boxRefreshToken";
    static constexpr const char* kBaseURLSetting = "BoxBaseURL";
    static constexpr const char* kClientIdSetting = "BoxClientId";
    static constexpr const char* kClientSecretSetting = "BoxClientSecret";
    static constexpr long kListingLimit = 1000;

    // Sets the client id and secret on the shared authorization and observes its notifications.
    // Safe off the main thread.
    BoxEngine();
    ~BoxEngine() override;

    bool hasCredentials() override;
    void logout() override;
    void loginWithViewController(const std::shared_ptr<UIViewController>& controller) override;
    void send(const std::shared_ptr<ExportContainer>& container) override;
    NSError translateToUserError(const NSError& error) override;
    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    std::shared_ptr<ExportDirectoryItem> rootDirectory() override;

    void heartbeatWithSuccessFailure(std::function<void()> success, std::function<void(const NSError&)> failure);
    void loadFolder(const std::shared_ptr<ExportDirectoryItem>& directory);
    // The service's decoded JSON error body attached to a client error; nullopt without one.
    static std::optional<nlohmann::json> extractBoxError(const NSError& error);

    std::shared_ptr<BoxClient> client();
    static void setClientFactoryForTesting(std::function<std::shared_ptr<BoxClient>()> factory);
    // How a sign-in is started from a controller (the web sign-in sets it); the outcome arrives as
    // the authenticated notification, or a failure through reportLoginFailure.
    static void setSignInStarter(std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<BoxEngine>)> starter);
    void reportLoginFailure(const std::optional<NSError>& error);

private:
    void overwriteFileWithID(const std::string& fileId, const std::string& name, const std::shared_ptr<Exportable>& exportable);
    void authenticated();
    std::shared_ptr<BoxClient> client_;
    std::shared_ptr<int> observerToken_ = std::make_shared<int>(0);
};
