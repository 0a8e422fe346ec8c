/*
 * Connects export to Google Drive: it signs in through a web OAuth 2 flow, keeps one authorization
 * and one drive client for the whole process, uploads the exported file into a chosen folder and
 * lists a folder's subfolders for the picker. The authorization, drive client and sign-in starter
 * are file statics guarded by sharedMutex, while the OAuth 2 session is cached under its own mutex
 * and rebuilt when the service address or secret store changes. registerEngine installs the
 * default starter, loginWithViewController runs it, and the starter ends in completeLogin, which
 * stores the authorization that uploads and listings then read through CurrentAuthorization.
 */
#include "plugins/googledrive/GoogleDocsEngine.h"

#include <fstream>
#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "plugins/cloudcommon/CloudSignIn.h"
#include "plugins/kit/ServiceSettings.h"
#include "Security/Keychain.h"
#include "plugins/googledrive/GoogleDocsForms.h"

namespace {
// Guards storedAuth, storedService and signInStarter; each read or replacement of them below takes
// this lock.
std::mutex sharedMutex;
// A function-local static exists from first use, whatever the order of static initialization.
std::shared_ptr<CloudAuthorization>& storedAuth() {
    static std::shared_ptr<CloudAuthorization> authorization;
    return authorization;
}

// Where the service sends the sign-in's answer: caught by the sign-in screen, never fetched.
constexpr const char* kRedirectURI = "folivo-scan://oauth/googledrive";

// The OAuth 2 session of the keychain item, for the service's address and the secret store of
// the moment; none while the settings lack them.
std::shared_ptr<OAuth2Session> driveSession(NSError* error) {
    static std::mutex mutex;
    static std::shared_ptr<OAuth2Session> session;
    static std::string identity;
    // The cached session and identity are shared by all callers; the lock keeps a check and a
    // rebuild from interleaving.
    std::lock_guard lock(mutex);
    auto configuration = cloud::oauthConfiguration("GoogleSignInBaseURL", "GoogleDriveBaseURL", error);
    if (!configuration) return nullptr;
    configuration->clientId = cloud::setting(GoogleDocsEngine::kClientIdSetting);
    configuration->clientSecret = cloud::setting(GoogleDocsEngine::kClientSecretSetting);
    // Without a client id no session is built, and the missing setting is reported when error is
    // given.
    if (configuration->clientId.empty()) {
        if (error) *error = serviceSettingMissingError(GoogleDocsEngine::kClientIdSetting);
        return nullptr;
    }
    auto keychain = KeychainStore::defaultStore();
    // The identity joins the authorize URL and the address of the current keychain store, so a
    // changed URL or a new store yields a new text and a new session.
    const std::string current = configuration->authorizeURL + " " + std::to_string(reinterpret_cast<std::uintptr_t>(keychain.get()));
    // Client id and secret are read on each call but only take effect when the session is rebuilt.
    if (session && identity == current) return session;
    configuration->redirectURI = kRedirectURI;
    configuration->scope = GoogleDocsEngine::kScope;
    configuration->keychainService = GoogleDocsEngine::kKeychainItemName;
    configuration->keychainAccount = GoogleDocsEngine::kKeychainAccount;
    session = std::make_shared<OAuth2Session>(*configuration, cloud::sharedURLClient(), keychain);
    identity = current;
    return session;
}

// The engine is held weakly so a sign-in left open does not keep it alive; each outcome goes to
// completeLogin.
void startWebSignIn(const std::shared_ptr<UIViewController>& controller, std::weak_ptr<GoogleDocsEngine> engine) {
    NSError error;
    auto session = driveSession(&error);
    if (!session) {
        // A session that cannot be built is reported on the main queue, after this call has
        // returned.
        dispatch_async(dispatch_get_main_queue(), [engine, error] {
            if (auto connector = engine.lock()) connector->completeLogin(nullptr, error);
        });
        return;
    }
    cloud::presentWebSignIn(controller, session->authorizationURL(), kRedirectURI,
                            [session, engine](std::optional<NSURL> url, std::optional<NSError> error) {
                                if (!url) {
                                    // A sign-in that ends with neither a URL nor an error is
                                    // reported as an "OAuth2" error with code 0.
                                    if (auto connector = engine.lock()) connector->completeLogin(nullptr, error.value_or(NSError("OAuth2", 0)));
                                    return;
                                }
                                // The redirect is exchanged for the grant; session is captured so
                                // it lives until the exchange ends.
                                session->completeWithRedirect(*url, [session, engine](std::optional<NSError> grantError) {
                                    auto connector = engine.lock();
                                    if (!connector) return;
                                    if (grantError) connector->completeLogin(nullptr, grantError);
                                    else connector->completeLogin(std::make_shared<OAuth2CloudAuthorization>(session), std::nullopt);
                                });
                            });
}
// Made by driveService on first use and replaced only through setDriveServiceForTesting.
std::shared_ptr<GoogleDriveClient>& storedService() {
    static std::shared_ptr<GoogleDriveClient> service;
    return service;
}
std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<GoogleDocsEngine>)>& signInStarter() {
    static std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<GoogleDocsEngine>)> starter;
    return starter;
}

// Asks whichever authorization is current, so that a sign-in or sign-out reaches the service.
class CurrentAuthorization : public CloudAuthorization {
public:
    // Each call reads auth() again, so the drive client, built once, follows later sign-ins and
    // sign-outs.
    std::string accessToken() const override { return GoogleDocsEngine::auth()->accessToken(); }
    bool canAuthorize() const override { return GoogleDocsEngine::auth()->canAuthorize(); }
    void refresh(std::function<void(std::optional<NSError>)> completion) override { GoogleDocsEngine::auth()->refresh(std::move(completion)); }
    bool signOut() override { return GoogleDocsEngine::auth()->signOut(); }
    std::string account() const override { return GoogleDocsEngine::auth()->account(); }
};
}  // namespace

void GoogleDocsEngine::registerEngine() {
    Engine::registerEngineClass<GoogleDocsEngine>("GoogleDocsEngine");
    // Installs the web sign-in as the starter; setSignInStarter can replace it.
    setSignInStarter(startWebSignIn);
    ExportViewController::registerExportViewControllerForPlugin<GoogleDocsExportViewController>("GoogleDocs");
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "GoogleDocs", [](const std::string& pluginName) { return std::make_shared<GoogleDocsExportSettingsViewController>(pluginName); });
}

std::shared_ptr<CloudAuthorization> GoogleDocsEngine::auth() {
    {
        std::lock_guard lock(sharedMutex);
        // A stored authorization is returned as it is, whether it can authorize or not.
        if (storedAuth()) return storedAuth();
    }
    // The stored sign-in, read through the session of the keychain item.
    if (auto session = driveSession(nullptr)) {
        std::lock_guard lock(sharedMutex);
        // driveSession ran outside sharedMutex, so the store is checked again here and an
        // authorization set meanwhile, as by completeLogin, is not overwritten.
        if (!storedAuth()) storedAuth() = std::make_shared<OAuth2CloudAuthorization>(session);
        return storedAuth();
    }
    // This fallback is not stored, so a later call tries the keychain session again.
    return std::make_shared<StaticCloudAuthorization>("");
}

void GoogleDocsEngine::setAuth(std::shared_ptr<CloudAuthorization> authorization) {
    std::lock_guard lock(sharedMutex);
    storedAuth() = std::move(authorization);
}

std::shared_ptr<GoogleDriveClient> GoogleDocsEngine::driveService() {
    std::lock_guard lock(sharedMutex);
    // The client gets CurrentAuthorization rather than the authorization of the moment.
    if (!storedService()) storedService() = std::make_shared<GoogleDriveHTTPClient>(std::make_shared<CurrentAuthorization>());
    return storedService();
}

void GoogleDocsEngine::setDriveServiceForTesting(std::shared_ptr<GoogleDriveClient> service) {
    std::lock_guard lock(sharedMutex);
    storedService() = std::move(service);
}

void GoogleDocsEngine::setSignInStarter(std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<GoogleDocsEngine>)> starter) {
    std::lock_guard lock(sharedMutex);
    signInStarter() = std::move(starter);
}

std::optional<std::string> GoogleDocsEngine::signedInUsername() {
    auto authorization = auth();
    // A stored authorization that cannot authorize counts as not signed in.
    if (!authorization->canAuthorize()) return std::nullopt;
    return authorization->account();
}

bool GoogleDocsEngine::hasCredentials() { return signedInUsername().has_value(); }

void GoogleDocsEngine::loginWithViewController(const std::shared_ptr<UIViewController>& controller) {
    std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<GoogleDocsEngine>)> starter;
    {
        std::lock_guard lock(sharedMutex);
        // The starter is copied under the lock and called outside it, since a sign-in may end in
        // completeLogin, whose setAuth takes sharedMutex.
        starter = signInStarter();
    }
    // shared_from_this needs the engine to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<GoogleDocsEngine>(shared_from_this());
    // With no starter installed the failure still arrives asynchronously, on the main queue.
    if (!starter) {
        dispatch_async(dispatch_get_main_queue(), [self] {
            self->completeLogin(nullptr, NSError::errorWithDescription(std::string(GoogleDriveErrorDomain), 0, NSLocalizedString("Signing in to Google Drive is not available.")));
        });
        return;
    }
    starter(controller, self);
}

void GoogleDocsEngine::completeLogin(const std::shared_ptr<CloudAuthorization>& authorization, const std::optional<NSError>& error) {
    auto delegate = loginDelegate();
    // A missing authorization is a failure even without an error; it then becomes a
    // GoogleDriveErrorDomain error with code 0.
    if (error || !authorization) {
        NSError failure = error.value_or(NSError(std::string(GoogleDriveErrorDomain), 0));
        FVLogError("Error when authenticating: {}", failure.localizedDescription());
        if (delegate) delegate->engineLoginFailedWithError(failure);
        return;
    }
    // The authorization is stored before the delegate hears of the login, so its callback already
    // sees the new account.
    setAuth(authorization);
    if (delegate) delegate->engineDidLogin();
}

void GoogleDocsEngine::logout() {
    // A failed sign-out is only logged; the base logout still runs.
    if (!auth()->signOut()) FVLogError("The Google Drive sign-in could not be removed from the keychain");
    Engine::logout();
}

NSError GoogleDocsEngine::translateToUserError(const NSError& error) {
    const auto description = error.userInfo().find(NSLocalizedDescriptionKey);
    // An error without a string description passes through unchanged.
    if (description == error.userInfo().end() || !description->second.isString()) return error;
    long type = 0;
    // 401 and 403 give type 1, 500 and 503 type 2, any other code 0; so 503 with "Backend Error"
    // becomes ExportErrorDomain 2 with that text.
    if (error.code() == 401 || error.code() == 403) type = 1;
    else if (error.code() == 500 || error.code() == 503) type = 2;
    return NSError::errorWithDescription("ExportErrorDomain", type, description->second.asString());
}

void GoogleDocsEngine::send(const std::shared_ptr<ExportContainer>& container) {
    auto self = std::static_pointer_cast<GoogleDocsEngine>(shared_from_this());
    auto exportable = container ? container->exportable() : nullptr;
    const auto file = exportable ? exportable->fileToExport() : std::filesystem::path();
    // The file must exist and open for reading before any request is made; an empty path fails the
    // same way.
    if (file.empty() || !std::ifstream(file, std::ios::binary)) {
        FVLogError("Could not find the file to upload");
        // Reported, so that the export ends as failed rather than running for ever.
        auto delegate = exportDelegate();
        if (delegate) delegate->engineFailedToExportWithError(NSError::errorWithDescription(
            std::string(GoogleDriveErrorDomain), 0, NSLocalizedString("Could not find the file to upload")));
        return;
    }
    GoogleDriveClient::FileMetadata metadata;
    metadata.title = exportable->exportedFilename();
    metadata.mimeType = exportable->mimeType();
    // The destination ID, when there is one, becomes the parent folder; without one it stays
    // unset.
    metadata.parentId = container->destinationID();
    bool ocr = false;
    // OCR is on only when the plug-in options hold GoogleDriveOCR with a true value.
    if (auto options = container->pluginOptions()) {
        auto found = options->find(GoogleDriveOCR);
        ocr = found != options->end() && found->second.boolValue();
    }
    GoogleDriveClient::InsertHandlers handlers;
    handlers.progress = [self](int64_t read, int64_t length) {
        // An unknown or zero length is skipped, which avoids a division by zero; 512 of 2048 bytes
        // reports 0.25.
        if (length <= 0) return;
        if (auto delegate = self->exportDelegate()) delegate->engineUploadProgress(static_cast<double>(read) / static_cast<double>(length));
    };
    // Both handlers hold self, keeping the engine alive until the upload ends; the returned file
    // data is not used.
    handlers.completion = [self](const std::optional<nlohmann::json>&, const std::optional<NSError>& error) {
        auto delegate = self->exportDelegate();
        if (!delegate) return;
        if (error) delegate->engineFailedToExportWithError(*error);
        else delegate->engineDidExport();
    };
    driveService()->insertFile(metadata, file, ocr, std::move(handlers));
}

void GoogleDocsEngine::loadContent(const std::shared_ptr<ExportDirectoryItem>& asked) {
    auto self = std::static_pointer_cast<GoogleDocsEngine>(shared_from_this());
    // With no directory asked, the root item is used; its engine object is not a string, so the
    // folder id becomes "root".
    const auto directory = asked ? asked : rootDirectory();
    const std::string folderId = directory && directory->engineObject().isString() ? directory->engineObject().asString() : "root";
    driveService()->listChildren(folderId, kFolderQuery, kChildrenPageSize,
        [self, directory](const std::optional<std::vector<std::string>>& ids, const std::optional<NSError>& error) {
            // No id list means the query failed; its error, or a code-0 GoogleDriveErrorDomain
            // one, goes to the directory delegate.
            if (!ids) {
                if (auto delegate = self->directoryDelegate())
                    delegate->engineFailedToLoadContentForDirectoryWithError(*self, error.value_or(NSError(std::string(GoogleDriveErrorDomain), 0)));
                return;
            }
            // Shared by the per-file callbacks and the final completion, which reads it after the
            // lookups.
            auto items = std::make_shared<std::vector<std::shared_ptr<ExportDirectoryItem>>>();
            // An empty folder is reported at once, with no lookup.
            if (ids->empty()) {
                if (auto delegate = self->directoryDelegate()) delegate->engineDidLoadContentForDirectory(*self, *items, directory);
                return;
            }
            self->driveService()->getFiles(*ids,
                [items](const std::string& id, const std::optional<nlohmann::json>& file, const std::optional<NSError>& error) {
                    // A file whose lookup fails is logged and left out; it does not fail the whole
                    // listing.
                    if (error || !file) {
                        FVLogError("Error while listing google drive directory, error={}, file name = {}",
                                   error ? error->localizedDescription() : std::string(), file ? cloud::stringAt(*file, "title") : std::string());
                        return;
                    }
                    // The folder query already leaves trashed folders out; a lookup may still tell of one
                    // trashed meanwhile.
                    if (auto labels = file->find("labels"); labels != file->end() && labels->is_object()) {
                        auto trashed = labels->find("trashed");
                        // A folder marked trashed is left out.
                        if (trashed != labels->end() && trashed->is_boolean() && trashed->get<bool>()) return;
                    }
                    // Each item carries its folder id as engine object, which the next loadContent
                    // passes to listChildren.
                    items->push_back(ExportDirectoryItem::directoryWithDisplayTitleEngineObject(cloud::stringAt(*file, "title"), Value(id)));
                },
                [self, items, directory](const std::optional<NSError>& error) {
                    auto delegate = self->directoryDelegate();
                    if (!delegate) return;
                    // A final error replaces the whole list, including items already gathered.
                    if (error) delegate->engineFailedToLoadContentForDirectoryWithError(*self, *error);
                    else delegate->engineDidLoadContentForDirectory(*self, *items, directory);
                });
        });
}

std::shared_ptr<ExportDirectoryItem> GoogleDocsEngine::rootDirectory() {
    // The empty engine object stands for the root; loadContent maps it to "root".
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject(NSLocalizedString("My Drive"), Value());
}
