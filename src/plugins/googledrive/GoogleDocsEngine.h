#pragma once
// The Google Drive connector ("GoogleDocs" plug-in): sign-in through the web sign-in screen with
// the authorization kept in the keychain, upload of the export file into a Drive folder with
// optional text recognition, and a listing of Drive folders for the folder picker.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "export/Engine.h"
#include "plugins/googledrive/GoogleDriveClient.h"

class CloudAuthorization;

// The plug-in option of the export form: a boolean, absent meaning off.
inline constexpr const char* GoogleDriveOCR = "GoogleDriveOCR";

class GoogleDocsEngine : public Engine {
public:
    static void registerEngine();
    static constexpr const char* kKeychainItemName = "Folivo Scan: Google Drive";
    static constexpr const char* kKeychainAccount = "OAuth";
    static constexpr const char* kClientIdSetting = "GoogleDriveClientId";
    static constexpr const char* kClientSecretSetting = "GoogleDriveClientSecret";
    static constexpr const char* kScope = "https://www.googleapis.com/auth/drive";
    static constexpr int kChildrenPageSize = 150;
    static constexpr const char* kFolderQuery = "mimeType='application/vnd.google-apps.folder' and trashed=false";

    // The process's authorization (what the sign-in stored); never null.
    static std::shared_ptr<CloudAuthorization> auth();
    static void setAuth(std::shared_ptr<CloudAuthorization> authorization);
    // The shared service, made once.
    static std::shared_ptr<GoogleDriveClient> driveService();
    static void setDriveServiceForTesting(std::shared_ptr<GoogleDriveClient> service);
    // How a sign-in is started (the web sign-in sets it): it ends with completeLogin.
    static void setSignInStarter(std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<GoogleDocsEngine>)> starter);

    // The account's e-mail address when signed in and known; "" when signed in without one.
    std::optional<std::string> signedInUsername();
    bool hasCredentials() override;
    void loginWithViewController(const std::shared_ptr<UIViewController>& controller) override;
    void completeLogin(const std::shared_ptr<CloudAuthorization>& authorization, const std::optional<NSError>& error);
    void logout() override;
    NSError translateToUserError(const NSError& error) override;
    void send(const std::shared_ptr<ExportContainer>& container) override;
    void loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) override;
    std::shared_ptr<ExportDirectoryItem> rootDirectory() override;
};
