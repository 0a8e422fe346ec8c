/*
 * Connects the export engine to Dropbox. Each connector takes the process-wide session and becomes
 * its delegate. It also gives that session one web OAuth 2 sign-in, whose callbacks tell the
 * session whether linking worked. Uploads and folder listings go through a REST client made on
 * first use, either from a test factory or as the HTTP client bound to the session's
 * authorization. Client answers are handled on the main queue: uploads end in didExport or
 * failedToExportWithError, and listings become ExportDirectoryItem lists for the directory
 * delegate. One table of codes turns the errors into user-facing export errors.
 */
#include "plugins/dropbox/DropboxEngine.h"

#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "plugins/cloudcommon/CloudSignIn.h"
#include "Security/Keychain.h"
#include "plugins/dropbox/DropboxForms.h"
#include "plugins/dropbox/DropboxSession.h"
#include "plugins/kit/ServiceSettings.h"
#include "store/ErrorMatcher.h"

namespace {
// Guards the test factory, which setRestClientFactoryForTesting may replace while any connector's
// restClient reads it.
std::mutex factoryMutex;
// A function-local static is built on its first call, so the factory exists whatever order statics
// are set up in. An empty function means no test factory is set.
std::function<std::shared_ptr<DropboxRestClient>()>& clientFactory() {
    static std::function<std::shared_ptr<DropboxRestClient>()> factory;
    return factory;
}

// Gives the last path component for display. Trailing slashes are dropped first, so
// "/Photos/Trips/" gives "Trips". A path with no slash comes back whole. "/" keeps its single
// slash and gives "", because nothing follows it.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}
// Gives a session its web sign-in once: an OAuth 2 session whose token comes back in the fragment
// of "db-<key>://2/token", kept in the secret store.
std::mutex signInMutex;
void prepareSignIn(const std::shared_ptr<DropboxSession>& session) {
    // The lock keeps two connectors made at the same moment from both building a sign-in for the
    // same session.
    std::lock_guard lock(signInMutex);
    // Without an app key there is no client id or callback scheme to use. The session then keeps
    // no sign-in, and linkFromController answers false.
    if (session->appKey().empty()) return;
    NSError error;
    auto configuration = cloud::oauthConfiguration("DropboxBaseURL", "DropboxBaseURL", &error);
    // A missing or bad base URL setting also leaves the session without a sign-in.
    // loginWithViewController looks the configuration up again to report why.
    if (!configuration) return;
    auto keychain = KeychainStore::defaultStore();
    // The identity pairs the authorize URL with the address of the keychain store object. A
    // changed service address or a different store therefore yields a new identity and a fresh
    // sign-in. A repeat call with both unchanged returns at the next line.
    const std::string identity = configuration->authorizeURL + " " + std::to_string(reinterpret_cast<std::uintptr_t>(keychain.get()));
    if (session->signInIdentity() == identity) return;
    configuration->clientId = session->appKey();
    configuration->redirectURI = session->callbackScheme() + "://2/token";
    configuration->tokenInFragment = true;
    configuration->keychainService = DropboxSession::kKeychainService;
    configuration->keychainAccount = DropboxSession::kKeychainAccount;
    // The OAuth session's authorization replaces the session's authorization. isLinked, and REST
    // clients made after this, depend on it.
    auto oauth = std::make_shared<OAuth2Session>(*configuration, cloud::sharedURLClient(), keychain);
    session->setAuthorization(std::make_shared<OAuth2CloudAuthorization>(oauth));
    // Held weakly because both lambdas are stored in the session's own SignIn; a strong pointer
    // would make the session keep itself alive.
    std::weak_ptr<DropboxSession> weak = session;
    DropboxSession::SignIn signIn;
    // Answers false for a URL the OAuth session does not claim, so handleOpenURL reports it as not
    // consumed. A claimed URL answers true at once, and the link outcome arrives later through
    // didLink or didFailToLink.
    signIn.handleCallback = [oauth, weak](const NSURL& url) {
        if (!oauth->handlesRedirect(url)) return false;
        oauth->completeWithRedirect(url, [weak](std::optional<NSError> error) {
            auto s = weak.lock();
            // The session may be gone by the time the exchange finishes; in that case nobody is
            // told.
            if (!s) return;
            if (error) s->didFailToLink(*error);
            else s->didLink();
        });
        return true;
    };
    signIn.start = [oauth, weak](const std::shared_ptr<UIViewController>& controller) {
        auto s = weak.lock();
        if (!s) return;
        // The web sign-in ends on any URL of the callback scheme. That URL goes through
        // handleOpenURL, which checks the scheme again and hands it to handleCallback above.
        cloud::presentWebSignIn(controller, oauth->authorizationURL(), s->callbackScheme() + "://",
                                [weak](std::optional<NSURL> url, std::optional<NSError> error) {
                                    auto s = weak.lock();
                                    if (!s) return;
                                    // A cancellation tells nothing and leaves any link observer in
                                    // place. Any other failure without its own error is reported
                                    // as a "Dropbox" error with code 0.
                                    if (url) s->handleOpenURL(*url);
                                    else if (!cloud::isCancellation(error)) s->didFailToLink(error.value_or(NSError("Dropbox", 0)));
                                });
    };
    // Stored so that the next prepareSignIn for this session reads it back through signInIdentity
    // and returns without rebuilding.
    signIn.identity = identity;
    session->setSignIn(std::move(signIn));
}

}  // namespace

// Registers the connector class, its export form and its settings form under their names, so the
// lookups by plug-in name find them.
void DropboxEngine::registerEngine() {
    Engine::registerEngineClass<DropboxEngine>("DropboxEngine");
    ExportViewController::registerExportViewControllerForPlugin<DropboxExportViewController>("Dropbox");
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Dropbox", [](const std::string& pluginName) { return std::make_shared<DropboxExportSettingsViewController>(pluginName); });
}

// installShared returns the existing session when key, secret and root all match, so a pending
// sign-in survives new connectors. Otherwise a new session replaces the shared one.
DropboxEngine::DropboxEngine()
    : session_(DropboxSession::installShared(cloud::setting(DropboxSession::kAppKeySetting), cloud::setting(DropboxSession::kAppSecretSetting),
                                             DropboxSession::kRootDropbox)) {
    // The failure is told on the main thread; the session holds its lock meanwhile, so this
    // connector cannot go away during it.
    DropboxSession::Delegate delegate;
    // Every callback looks up the login delegate anew when it fires; without one, the event is
    // dropped. An authorization failure is passed on with no error.
    delegate.authorizationFailure = [this] {
        if (auto login = loginDelegate()) login->engineLoginFailedWithError(std::nullopt);
    };
    delegate.linked = [this] {
        if (auto login = loginDelegate()) login->engineDidLogin();
    };
    delegate.linkFailed = [this](const NSError& error) {
        if (auto login = loginDelegate()) login->engineLoginFailedWithError(error);
    };
    // The session keeps a single delegate, so this connector displaces any earlier one, which
    // hears nothing more.
    session_->setDelegate(this, std::move(delegate));
    prepareSignIn(session_);
}

// Clears the delegate only while this connector is still its owner. Destroying an older connector
// therefore never silences the newer one that replaced it.
DropboxEngine::~DropboxEngine() { session_->clearDelegate(this); }

void DropboxEngine::setRestClientFactoryForTesting(std::function<std::shared_ptr<DropboxRestClient>()> factory) {
    std::lock_guard lock(factoryMutex);
    clientFactory() = std::move(factory);
}

// The client is cached per connector. A test factory wins when set; it is called under
// factoryMutex and may return null, in which case the HTTP client is built instead.
std::shared_ptr<DropboxRestClient> DropboxEngine::restClient() {
    if (restClient_) return restClient_;
    {
        std::lock_guard lock(factoryMutex);
        if (clientFactory()) restClient_ = clientFactory()();
    }
    if (!restClient_) {
        std::weak_ptr<DropboxSession> session = session_;
        // The HTTP client receives the authorization object the session holds at this moment.
        // logout drops the cached client, so the next use builds a new one. Its failure callback
        // holds the session weakly and forwards to authorizationFailed, which tells the current
        // delegate.
        restClient_ = std::make_shared<DropboxHTTPClient>(session_->authorization(), [session] {
            if (auto s = session.lock()) s->authorizationFailed();
        });
    }
    return restClient_;
}

bool DropboxEngine::hasCredentials() { return session_->isLinked(); }

void DropboxEngine::loginWithViewController(const std::shared_ptr<UIViewController>& controller) {
    // Already linked: returns without telling the login delegate anything.
    if (session_->isLinked()) return;
    // The observer holds the connector weakly, so a sign-in left open does not keep the connector
    // alive. If the connector is gone or has no login delegate, the outcome is dropped.
    std::weak_ptr<DropboxEngine> weak = std::static_pointer_cast<DropboxEngine>(shared_from_this());
    session_->setLinkObserver([weak](const std::optional<NSError>& error) {
        auto self = weak.lock();
        auto login = self ? self->loginDelegate() : nullptr;
        if (!login) return;
        if (error) login->engineLoginFailedWithError(error);
        else login->engineDidLogin();
    });
    // On true, the outcome comes later through the observer. On false, no sign-in started, so the
    // observer is withdrawn before anything else can fire it.
    if (session_->linkFromController(controller)) return;
    session_->setLinkObserver(nullptr);
    // Said with the failure: the setting that keeps the sign-in from starting.
    NSError reason = NSError::errorWithDescription(std::string(DropboxErrorDomain), DropboxErrorGenericError,
                                                   NSLocalizedString("Signing in to Dropbox is not available."));
    NSError settingError;
    // The reason names what blocks the sign-in: a missing app key first, then the base URL
    // configuration's error, and otherwise the generic message built above.
    if (session_->appKey().empty()) reason = serviceSettingMissingError(DropboxSession::kAppKeySetting);
    else if (!cloud::oauthConfiguration(kDropboxBaseURLSetting, kDropboxBaseURLSetting, &settingError)) reason = settingError;
    FVLogError("Dropbox sign-in is not available: {}", reason.localizedDescription());
    auto self = std::static_pointer_cast<DropboxEngine>(shared_from_this());
    // Reported on a later main-queue turn, so the login delegate hears the failure after
    // loginWithViewController returns, just as it would hear a sign-in outcome. self is held
    // strongly until then.
    dispatch_async(dispatch_get_main_queue(), [self, reason] {
        if (auto login = self->loginDelegate()) login->engineLoginFailedWithError(reason);
    });
}

void DropboxEngine::logout() {
    // Signs the stored link out. The cached client is then dropped so that later requests build a
    // new one.
    session_->unlinkAll();
    restClient_.reset();
    Engine::logout();
}

void DropboxEngine::send(const std::shared_ptr<ExportContainer>& container) {
    auto self = std::static_pointer_cast<DropboxEngine>(shared_from_this());
    // Every upload starts on the main thread. A call from any other thread re-enters send there
    // with the same container and returns.
    if (!isMainThread()) {
        dispatch_async(dispatch_get_main_queue(), [self, container] { self->send(container); });
        return;
    }
    auto exportable = container ? container->exportable() : nullptr;
    // A null container, or one without an exportable, fails at once with DropboxErrorFileNotFound
    // and sends no request.
    if (!exportable) {
        failedToExportWithError(NSError::errorWithDescription(std::string(DropboxErrorDomain), DropboxErrorFileNotFound, "The job has no file to upload."));
        return;
    }
    DropboxRestClient::UploadHandlers handlers;
    handlers.progress = [self](double fraction) { self->uploadProgress(fraction); };
    const std::string source = exportable->fileToExport().string();
    handlers.completion = [self, source](const std::string&, const std::optional<NSError>& error) {
        if (!error) {
            FVLogInfo("Uploaded: {}", source);
            self->didExport();
            return;
        }
        NSError failure = *error;
        // Only the insufficient-space code gets new text. Domain and code are kept, so
        // translateToUserError still maps the error by its code.
        if (failure.code() == DropboxErrorInsufficientDiskSpace)
            failure = NSError::errorWithDescription(failure.domain(), failure.code(), NSLocalizedString("Your Dropbox account exceeded the storage quota"));
        FVLogError("Dropbox upload failed: {}", failure.localizedDescription());
        self->failedToExportWithError(failure);
    };
    // Uploads under the exportable's file name into the container's destination path, or into the
    // root "/" when no destination was chosen.
    restClient()->uploadFile(exportable->exportedFilename(), container->destinationID().value_or("/"), exportable->fileToExport(), std::move(handlers));
}

// Builds a table from error codes (the client's own codes and HTTP statuses) to localized messages
// and export codes, then lets the matcher translate the error. A 400 keeps the error's own
// description. 404 and DropboxErrorFileNotFound share one message.
NSError DropboxEngine::translateToUserError(const NSError& error) {
    ErrorMatcher matcher("ExportErrorDomain", 0);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("Unknown Error"), 0, DropboxErrorGenericError);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("Insufficient disk space"), 4, DropboxErrorInsufficientDiskSpace);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("File not found"), 0, DropboxErrorFileNotFound);
    matcher.setMessageCodeForErrorCode(error.localizedDescription(), 3, 400);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("Authentication error. Please login again in the settings."), 1, 401);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("Authentication error. Please try to login again in the settings"), 1, 403);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("File not found"), 0, 404);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("Too many requests, please try again later"), 4, 503);
    matcher.setMessageCodeForErrorCode(NSLocalizedString("Your Dropbox space quota has been reached"), 4, 507);
    return matcher.translate(error);
}

void DropboxEngine::loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) {
    auto self = std::static_pointer_cast<DropboxEngine>(shared_from_this());
    // A listed folder's engine object is its full path as a string. A null directory, or one whose
    // object is not a string, lists the root "/".
    const std::string path = directory && directory->engineObject().isString() ? directory->engineObject().asString() : "/";
    restClient()->loadMetadata(path, [self](const std::optional<DropboxMetadata>& metadata, const std::optional<NSError>& error) {
        // Queued, not called: the picker hears the result on a later turn of the main run loop.
        if (metadata) {
            dispatch_async(dispatch_get_main_queue(), [self, m = *metadata] { self->loadedMetadata(m); });
        } else {
            // An answer with neither metadata nor an error still counts as a failure, reported as
            // DropboxErrorGenericError.
            NSError failure = error.value_or(NSError(std::string(DropboxErrorDomain), DropboxErrorGenericError));
            dispatch_async(dispatch_get_main_queue(), [self, failure] { self->failedToLoadMetadataWithError(failure); });
        }
    });
}

void DropboxEngine::loadedMetadata(const DropboxMetadata& metadata) {
    std::vector<std::shared_ptr<ExportDirectoryItem>> folders;
    std::vector<std::shared_ptr<ExportDirectoryItem>> files;
    // Folders and files are collected separately and then joined with folders first, each group in
    // the order of the answer. Each item shows its last path component and carries its full path
    // for the next loadContent.
    for (const auto& entry : metadata.contents) {
        if (entry.isDirectory) folders.push_back(ExportDirectoryItem::directoryWithDisplayTitleEngineObject(lastComponent(entry.path), Value(entry.path)));
        else files.push_back(ExportDirectoryItem::fileWithDisplayTitleEngineObject(lastComponent(entry.path), Value(entry.path)));
    }
    folders.insert(folders.end(), files.begin(), files.end());
    // The root, given as "/" or as an empty path, is titled "Dropbox"; any other folder uses its
    // last component, so "/Work/Scans" becomes "Scans". An empty path is stored as "/" so the item
    // matches rootDirectory.
    const std::string title = metadata.path == "/" || metadata.path.empty() ? "Dropbox" : lastComponent(metadata.path);
    auto directory = ExportDirectoryItem::directoryWithDisplayTitleEngineObject(title, Value(metadata.path.empty() ? "/" : metadata.path));
    if (auto delegate = directoryDelegate()) delegate->engineDidLoadContentForDirectory(*this, folders, directory);
}

void DropboxEngine::failedToLoadMetadataWithError(const NSError& error) {
    // The error is translated before the directory delegate hears it; without a delegate, nothing
    // is told.
    if (auto delegate = directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*this, translateToUserError(error));
}

// The root's engine object "/" is the same path loadContent falls back to.
std::shared_ptr<ExportDirectoryItem> DropboxEngine::rootDirectory() {
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject("Dropbox", Value("/"));
}
