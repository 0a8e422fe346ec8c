/*
 * Connects the Box client to the export framework: it registers the engine and its forms, keeps
 * the sign-in in the shared BoxAuthorization, lists folders for the picker and uploads exported
 * files. Sign-in runs through a replaceable starter; the one registered here opens the web
 * authorization, completes the OAuth 2 grant and installs the tokens. A notification posted
 * afterwards reaches each live engine's authenticated. Uploads use client(), which a test factory
 * can replace, and a name conflict in the target folder becomes a new version of the conflicting
 * file. hooksMutex guards the hooks, and sessionMutex guards the cached OAuth session.
 */
#include "plugins/box/BoxEngine.h"

#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Logging/Logging.h"
#include "Security/Keychain.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/box/BoxForms.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "plugins/cloudcommon/CloudSignIn.h"
#include "plugins/kit/OAuth2.h"
#include "plugins/kit/ServiceSettings.h"

namespace {
// Guards both hooks below; readers copy a hook under the lock and call it outside the lock.
std::mutex hooksMutex;
// Function-local statics sidestep initialization order; an empty factory makes client() build a
// BoxHTTPClient.
std::function<std::shared_ptr<BoxClient>()>& clientFactory() {
    static std::function<std::shared_ptr<BoxClient>()> factory;
    return factory;
}
// registerEngine sets this to startWebSignIn; while it is empty, sign-in reports that it is not
// available.
std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<BoxEngine>)>& signInStarter() {
    static std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<BoxEngine>)> starter;
    return starter;
}

// Where the service sends the sign-in's answer: caught by the sign-in screen, never fetched.
constexpr const char* kRedirectURI = "folivo-scan://oauth/box";

// Separate from hooksMutex; boxSession holds it for the whole lookup or build.
std::mutex sessionMutex;
// The process's OAuth 2 session of Box, made once its settings are there.
// A change of the service's address or of the secret store makes a new one.
std::shared_ptr<OAuth2Session> boxSession(NSError* error) {
    // The session and its identity persist across calls and are read and replaced only while
    // sessionMutex is held.
    static std::shared_ptr<OAuth2Session> session;
    static std::string identity;
    std::lock_guard lock(sessionMutex);
    auto configuration = cloud::oauthConfiguration(BoxEngine::kBaseURLSetting, BoxEngine::kBaseURLSetting, error);
    if (!configuration) return nullptr;
    auto keychain = KeychainStore::defaultStore();
    // The identity pairs the authorize address with the store object's address. A different
    // address setting, or a different store object, therefore builds a new session, and an equal
    // identity returns the cached one.
    const std::string current = configuration->authorizeURL + " " + std::to_string(reinterpret_cast<std::uintptr_t>(keychain.get()));
    if (session && identity == current) return session;
    // The id and secret are read only when a new session is built; a changed id setting alone,
    // with an unchanged identity, keeps the old session.
    configuration->clientId = cloud::setting(BoxEngine::kClientIdSetting);
    configuration->clientSecret = cloud::setting(BoxEngine::kClientSecretSetting);
    // Without a client id no session is made and nothing is cached, so a later call tries again.
    if (configuration->clientId.empty()) {
        if (error) *error = serviceSettingMissingError(BoxEngine::kClientIdSetting);
        return nullptr;
    }
    configuration->redirectURI = kRedirectURI;
    configuration->keychainService = BoxEngine::kKeychainService;
    configuration->keychainAccount = BoxEngine::kKeychainAccount;
    session = std::make_shared<OAuth2Session>(*configuration, cloud::sharedURLClient(), keychain);
    identity = current;
    return session;
}

// Each failure is reported only if the engine still exists; the weak pointer keeps the sign-in
// from extending the engine's life.
void startWebSignIn(const std::shared_ptr<UIViewController>& controller, std::weak_ptr<BoxEngine> engine) {
    NSError error;
    auto session = boxSession(&error);
    if (!session) {
        if (auto connector = engine.lock()) connector->reportLoginFailure(error);
        return;
    }
    cloud::presentWebSignIn(controller, session->authorizationURL(), kRedirectURI,
                            [session, engine](std::optional<NSURL> url, std::optional<NSError> error) {
                                if (!url) {
                                    // Closed by the user: nothing to report, the form stays signed out.
                                    if (cloud::isCancellation(error)) return;
                                    if (auto connector = engine.lock()) connector->reportLoginFailure(error);
                                    return;
                                }
                                // The redirect URL carries the grant for the session to exchange;
                                // the callback captures the session, which keeps it alive until
                                // the exchange ends.
                                session->completeWithRedirect(*url, [session, engine](std::optional<NSError> grantError) {
                                    if (grantError) {
                                        FVLogError("Box sign-in failed: {}", grantError->localizedDescription());
                                        if (auto connector = engine.lock()) connector->reportLoginFailure(grantError);
                                        return;
                                    }
                                    // The tokens are installed before the notification is posted,
                                    // so observers that send a request straight away find them.
                                    BoxAuthorization::shared().setTokens(std::make_shared<OAuth2CloudAuthorization>(session));
                                    BoxAuthorization::shared().postAuthenticated();
                                });
                            });
}
}  // namespace

void BoxEngine::registerEngine() {
    // The starter is set before the engine class is registered; tests can replace it later through
    // setSignInStarter.
    setSignInStarter(startWebSignIn);
    Engine::registerEngineClass<BoxEngine>("BoxEngine");
    ExportViewController::registerExportViewControllerForPlugin<BoxExportViewController>("Box");
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Box", [](const std::string& pluginName) { return std::make_shared<BoxExportSettingsViewController>(pluginName); });
}

BoxEngine::BoxEngine() {
    // Every engine that is constructed overwrites the shared id and secret with the current
    // settings.
    BoxAuthorization::shared().setClientIdAndSecret(cloud::setting(kClientIdSetting), cloud::setting(kClientSecretSetting));
    // The stored sign-in comes back through the session, which reads the keychain item.
    if (!BoxAuthorization::shared().tokens()) {
        // Runs only when no holder exists yet; a session that cannot be built, e.g. without a
        // client id, leaves the engine signed out.
        if (auto session = boxSession(nullptr)) BoxAuthorization::shared().setTokens(std::make_shared<OAuth2CloudAuthorization>(session));
    }
    // Both notifications are posted on the main queue, where the observers run; the token (a
    // weak owner) keeps a block from reaching a connector that has gone.
    std::weak_ptr<int> alive = observerToken_;
    auto& center = NSNotificationCenter::defaultCenter();
    // Only the authenticated notification is observed here; a nullptr object accepts it from any
    // sender.
    center.addObserverSelectorNameObject(observerToken_.get(), [this, alive](const NSNotification&) {
        if (alive.lock()) authenticated();
    }, BoxOAuth2SessionDidBecomeAuthenticatedNotification, nullptr);
}

// Removal uses the same token address that the observer was added with.
BoxEngine::~BoxEngine() { NSNotificationCenter::defaultCenter().removeObserver(observerToken_.get()); }

void BoxEngine::setClientFactoryForTesting(std::function<std::shared_ptr<BoxClient>()> factory) {
    std::lock_guard lock(hooksMutex);
    clientFactory() = std::move(factory);
}

void BoxEngine::setSignInStarter(std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<BoxEngine>)> starter) {
    std::lock_guard lock(hooksMutex);
    signInStarter() = std::move(starter);
}

// The client is made on first use and then kept, so a factory set after the first call does not
// affect this engine.
std::shared_ptr<BoxClient> BoxEngine::client() {
    if (client_) return client_;
    {
        std::lock_guard lock(hooksMutex);
        if (clientFactory()) client_ = clientFactory()();
    }
    if (!client_) client_ = std::make_shared<BoxHTTPClient>();
    return client_;
}

// Reads the keychain item directly rather than BoxAuthorization; an absent item is silent, and any
// other read error is logged.
bool BoxEngine::hasCredentials() {
    NSError error;
    auto token = KeychainStore::defaultStore()->passwordForService(kKeychainService, kKeychainAccount, &error);
    if (!token && error.code() != errSecItemNotFound) FVLogError("Error while reading refresh token from keychain for Box: {}", error.localizedDescription());
    if (!token || token->empty()) return false;
    // The item holds the sign-in's tokens; one that cannot be read is no sign-in, and the form
    // asks for a new one rather than show a sign-in no request could use.
    const auto tokens = OAuth2Tokens::fromStoredText(*token);
    // A stored sign-in counts if either token is present, e.g. a stale access token stored
    // alongside a refresh token still counts.
    return tokens && (!tokens->refreshToken.empty() || !tokens->accessToken.empty());
}

// The keychain item is deleted first, then the holder is told to sign out, then the base logout
// runs; a missing item is not logged.
void BoxEngine::logout() {
    NSError error;
    if (!KeychainStore::defaultStore()->deletePasswordForService(kKeychainService, kKeychainAccount, &error) && error.code() != errSecItemNotFound)
        FVLogError("Error while removing the Box refresh token from keychain: {}", error.localizedDescription());
    if (auto tokens = BoxAuthorization::shared().tokens()) tokens->signOut();
    Engine::logout();
}

// The starter is copied under the lock and called outside it, so a starter that calls
// setSignInStarter does not block on the non-recursive mutex.
void BoxEngine::loginWithViewController(const std::shared_ptr<UIViewController>& controller) {
    std::function<void(const std::shared_ptr<UIViewController>&, std::weak_ptr<BoxEngine>)> starter;
    {
        std::lock_guard lock(hooksMutex);
        starter = signInStarter();
    }
    if (!starter) {
        reportLoginFailure(NSError::errorWithDescription("Box", 0, NSLocalizedString("Signing in to Box is not available.")));
        return;
    }
    // shared_from_this requires the engine to be owned by a shared_ptr when sign-in starts.
    starter(controller, std::static_pointer_cast<BoxEngine>(shared_from_this()));
}

// The strong pointer keeps the engine alive until the main-queue block runs, unlike the weak
// pointer the sign-in holds.
void BoxEngine::reportLoginFailure(const std::optional<NSError>& error) {
    auto self = std::static_pointer_cast<BoxEngine>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [self, error] {
        if (auto delegate = self->loginDelegate()) delegate->engineLoginFailedWithError(error);
    });
}

void BoxEngine::authenticated() {
    if (auto delegate = loginDelegate()) delegate->engineDidLogin();
}

void BoxEngine::heartbeatWithSuccessFailure(std::function<void()> success, std::function<void(const NSError&)> failure) {
    // Fetching folder "0" serves as the check, and its content is ignored; through perform it also
    // renews a missing token.
    client()->folderInfo("0", [success, failure](const std::optional<nlohmann::json>&, const std::optional<NSError>& error) {
        if (error) failure(*error);
        else success();
    });
}

void BoxEngine::send(const std::shared_ptr<ExportContainer>& container) {
    auto self = std::static_pointer_cast<BoxEngine>(shared_from_this());
    // A null container, or one without an exportable, fails the export at once.
    auto exportable = container ? container->exportable() : nullptr;
    if (!exportable) {
        failedToExportWithError(NSError::errorWithDescription(std::string(BoxClientErrorDomain), 0, "The job has no file to upload."));
        return;
    }
    const std::string name = exportable->exportedFilename();
    // With no destination, the upload goes to the root folder "0".
    const std::string parent = container->destinationID().value_or("0");
    auto uploadStep = [self, exportable, name, parent] {
        BoxClient::UploadHandlers handlers;
        // Progress is dropped when the total is zero or negative, which avoids a division by zero.
        handlers.progress = [self](int64_t total, int64_t sent) {
            if (total > 0) self->uploadProgress(static_cast<double>(sent) / static_cast<double>(total));
        };
        handlers.completion = [self, exportable, name](const std::optional<NSError>& error) {
            if (!error) return self->didExport();
            // A conflict is recognised by the code "item_name_in_use"; the conflicting file's id
            // is read from context_info.conflicts, taken from its first entry when it is an array
            // and from the object itself otherwise.
            auto body = extractBoxError(*error);
            if (body && cloud::stringAt(*body, "code") == "item_name_in_use") {
                std::string conflictId;
                if (auto info = body->find("context_info"); info != body->end() && info->is_object()) {
                    if (auto conflicts = info->find("conflicts"); conflicts != info->end()) {
                        conflictId = conflicts->is_array() && !conflicts->empty() ? cloud::stringAt(conflicts->front(), "id")
                                                                                  : cloud::stringAt(*conflicts, "id");
                    }
                }
                // With an id, the file goes up as a new version of that file; without one, the
                // conflict fails like any other error.
                if (!conflictId.empty()) return self->overwriteFileWithID(conflictId, name, exportable);
            }
            self->failedToExportWithError(*error);
        };
        self->client()->uploadFile(name, parent, exportable->fileToExport(), exportable->sizeOfFileToExport(), std::move(handlers));
    };
    // isAuthorized checks only for a token string; when one is present the upload starts directly,
    // and a stale token is handled by the client's 401 renewal.
    if (BoxAuthorization::shared().isAuthorized()) {
        uploadStep();
        return;
    }
    // Without an access token, asking for the root makes the client renew it first.
    heartbeatWithSuccessFailure(uploadStep, [self](const NSError& error) { self->failedToExportWithError(error); });
}

void BoxEngine::overwriteFileWithID(const std::string& fileId, const std::string& name, const std::shared_ptr<Exportable>& exportable) {
    auto self = std::static_pointer_cast<BoxEngine>(shared_from_this());
    BoxClient::UploadHandlers handlers;
    handlers.progress = [self](int64_t total, int64_t sent) {
        if (total > 0) self->uploadProgress(static_cast<double>(sent) / static_cast<double>(total));
    };
    // A second conflict is a failure like any other.
    handlers.completion = [self](const std::optional<NSError>& error) {
        if (error) self->failedToExportWithError(*error);
        else self->didExport();
    };
    client()->uploadNewVersion(fileId, name, exportable->fileToExport(), exportable->sizeOfFileToExport(), std::move(handlers));
}

// Reads back the body that errorFromAnswer stored; an error with no string under that key gives
// nothing.
std::optional<nlohmann::json> BoxEngine::extractBoxError(const NSError& error) {
    const auto found = error.userInfo().find(BoxJSONErrorBodyKey);
    if (found == error.userInfo().end() || !found->second.isString()) return std::nullopt;
    return cloud::parseJSONObject(NSDataFromString(found->second.asString()));
}

// Replaces the description with the service's message when there is one and keeps the code;
// otherwise the error is returned unchanged.
NSError BoxEngine::translateToUserError(const NSError& error) {
    auto body = extractBoxError(error);
    const std::string message = body ? cloud::stringAt(*body, "message") : std::string();
    if (message.empty()) return error;
    return NSError::errorWithDescription("Box", error.code(), message);
}

void BoxEngine::loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) { loadFolder(directory); }

void BoxEngine::loadFolder(const std::shared_ptr<ExportDirectoryItem>& directory) {
    auto self = std::static_pointer_cast<BoxEngine>(shared_from_this());
    // With no directory, or one whose engine object is not a string, the root folder "0" is
    // listed.
    const std::string folderId = directory && directory->engineObject().isString() ? directory->engineObject().asString() : "0";
    const std::string title = directory ? directory->displayTitle() : NSLocalizedString("Box");
    client()->folderItems(folderId, kListingLimit, [self, folderId, title](const std::optional<std::vector<BoxItem>>& items, const std::optional<NSError>& error) {
        auto delegate = self->directoryDelegate();
        if (!delegate) return;
        if (!items) {
            // Falls back to a bare BoxClientErrorDomain error with code 0 when no error was given.
            delegate->engineFailedToLoadContentForDirectoryWithError(*self, error.value_or(NSError(std::string(BoxClientErrorDomain), 0)));
            return;
        }
        std::vector<std::shared_ptr<ExportDirectoryItem>> content;
        // Folders come before files, each group in the service's order; other types, such as web
        // links, are dropped.
        for (const auto& item : *items)
            if (item.type == "folder") content.push_back(ExportDirectoryItem::directoryWithDisplayTitleEngineObject(item.name, Value(item.id)));
        for (const auto& item : *items)
            if (item.type == "file") content.push_back(ExportDirectoryItem::fileWithDisplayTitleEngineObject(item.name, Value(item.id)));
        // The current directory is rebuilt from its title and id, so the delegate receives a
        // picker item for it.
        delegate->engineDidLoadContentForDirectory(*self, content, ExportDirectoryItem::directoryWithDisplayTitleEngineObject(title, Value(folderId)));
    });
}

std::shared_ptr<ExportDirectoryItem> BoxEngine::rootDirectory() {
    // The root is always folder id "0", shown under a localized title.
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject(NSLocalizedString("Box"), Value("0"));
}
