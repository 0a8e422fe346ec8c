/*
 * Connects the WebDAV client to the export machinery: it uploads an export container's file into
 * the container's destination folder and turns folder listings into directory items for the folder
 * picker. The engine makes one client on first use and sets itself as that client's delegate. Each
 * client report comes back through the delegate methods below, which send it to the directory
 * delegate for listings or to the export delegate for uploads. The self-signed certificate switch
 * is kept in the standard user defaults, and turning it off or logging out forgets the
 * certificates accepted so far.
 */
#include "plugins/webdav/WebDavEngine.h"

#include <algorithm>

#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/webdav/WebDavTrustingRequest.h"
#include "store/StringFormat.h"

// Registers the class under the name "WebDavEngine".
void WebDavEngine::registerEngine() { Engine::registerEngineClass<WebDavEngine>("WebDavEngine"); }

WebDavEngine::~WebDavEngine() {
    // The client is shared out by webDavClient() and may outlive the engine, so clearing its
    // delegate leaves it no reference to this engine.
    if (webDavClient_) webDavClient_->setDelegate({});
}

bool WebDavEngine::isSelfSignedCertificate() const {
    return NSUserDefaults::standardUserDefaults()->boolForKey(kSelfSignedCertificateKey);
}

void WebDavEngine::setIsSelfSignedCertificate(bool accepts) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBoolForKey(accepts, kSelfSignedCertificateKey);
    // Only switching off clears the certificates already accepted; switching on keeps them.
    if (!accepts) WebDavAcceptedCertificates::forgetAll();
    // Writes the change to disk at once.
    defaults->synchronize();
}

void WebDavEngine::logout() {
    // The base writes the user defaults to disk.
    WebDavAcceptedCertificates::forgetAll();
    LoginPasswordHostEngine::logout();
}

std::shared_ptr<WebDavClient> WebDavEngine::webDavClient() {
    // Host, login, password and switch are copied in when the client is made, so later changes do
    // not reach a client that already exists; a missing login or password is passed as an empty
    // string.
    if (!webDavClient_) {
        webDavClient_ = std::make_shared<WebDavClient>(host(), username().value_or(""), password().value_or(""),
                                                       isSelfSignedCertificate());
        // shared_from_this requires the engine to be owned by a shared_ptr; the client keeps only
        // a weak reference to it.
        webDavClient_->setDelegate(std::dynamic_pointer_cast<WebDavClientDelegate>(shared_from_this()));
    }
    return webDavClient_;
}

void WebDavEngine::send(const std::shared_ptr<ExportContainer>& container) {
    Engine::send(container);
    auto exportable = container ? container->exportable() : nullptr;
    // A null container, or one without an exportable, ends in an export failure with code 0 and
    // sends no request.
    if (!exportable) {
        reportExportFailure(NSError::errorWithDescription(std::string(WebDavErrorDomain), 0, NSLocalizedString("There is nothing to export.")));
        return;
    }
    // With no destination chosen, the file goes to the folder "/".
    webDavClient()->uploadFile(exportable->fileToExport(), exportable->exportedFilename(), container->destinationID().value_or("/"));
}

void WebDavEngine::loadContent(const std::shared_ptr<ExportDirectoryItem>& directory) {
    // A directory whose engine object is not a string, or no directory at all, lists the root path
    // instead.
    const Value& object = directory ? directory->engineObject() : Value();
    webDavClient()->listPath(object.isString() ? object.asString() : rootPath());
}

std::shared_ptr<ExportDirectoryItem> WebDavEngine::rootDirectory() {
    std::string path = rootPath();
    // A root path "dav" becomes "/dav", so the root's engine object is an absolute path.
    if (path.front() != '/') path.insert(path.begin(), '/');
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject(NSLocalizedString("Root"), path);
}

void WebDavEngine::webDavClientDidListPath(WebDavClient&, const std::string&, const WebDavMultistatus& listing) {
    // The first top-level item of the listing stands for the folder that was asked for; its
    // members are the entries one level below it.
    const WebDavItem* listed = listing.firstTopLevelItem();
    if (!listed || !listed->isCollection) {
        // A file where a folder was asked for is no folder either: the picker hears why instead of waiting.
        const std::string description = StringFormat::fill(
            NSLocalizedString("Unable to find a WebDAV folder at this address. Make sure the host %@ is correct"), {host()});
        reportListingFailure(NSError::errorWithDescription(std::string(WebDavErrorDomain), kNoFolderErrorCode, description));
        return;
    }
    // Only sub-folders are offered; files in the folder are dropped.
    std::vector<const WebDavItem*> folders;
    for (std::size_t index : listed->members)
        if (listing.items()[index].isCollection) folders.push_back(&listing.items()[index]);
    std::vector<std::pair<std::string, const WebDavItem*>> named;
    for (const WebDavItem* folder : folders) named.emplace_back(folder->displayName(), folder);
    // Sorted byte-wise by display name, so "Zeta" comes before "alpha"; stable_sort keeps the
    // server's order for folders with the same name.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<ExportDirectoryItem>> content;
    for (const auto& [title, folder] : named)
        content.push_back(ExportDirectoryItem::directoryWithDisplayTitleEngineObject(title, folder->href));
    // The listed folder itself is reported with the name and href the server gave it.
    auto directory = ExportDirectoryItem::directoryWithDisplayTitleEngineObject(listed->displayName(), listed->href);
    // With no directory delegate, the listing is dropped.
    if (auto delegate = directoryDelegate()) delegate->engineDidLoadContentForDirectory(*this, content, directory);
}

namespace {

// The server answered, so the address is not in question: its answer is.
NSError webDavUnreadableAnswerError() {
    // Uses code kUnreadableAnswerErrorCode in the WebDAV domain for both listings and uploads.
    return NSError::errorWithDescription(std::string(WebDavErrorDomain), WebDavEngine::kUnreadableAnswerErrorCode,
                                         NSLocalizedString("The WebDAV server's answer could not be read."));
}

}  // namespace

void WebDavEngine::webDavClientCouldNotReadListing(WebDavClient&, const std::string&) {
    reportListingFailure(webDavUnreadableAnswerError());
}

// Whether the server kept the file is unknown: it is not taken for delivered.
void WebDavEngine::webDavClientCouldNotReadUploadAnswer(WebDavClient&, const std::string&) {
    reportExportFailure(webDavUnreadableAnswerError());
}

void WebDavEngine::webDavClientRequestFailedWithStatusCode(WebDavClient&, bool upload, long statusCode) {
    // The HTTP status becomes the error's code in the client error domain: a 404 answer gives code
    // 404.
    const NSError error(std::string(WebDavClientErrorDomain), statusCode);
    // Each failure goes to the one that asked: a folder picker never hears of an upload, nor an
    // export of a listing.
    if (upload) reportExportFailure(error);
    else reportListingFailure(error);
}

void WebDavEngine::webDavClientListingFailedWithError(WebDavClient&, const NSError& error) { reportListingFailure(error); }

void WebDavEngine::webDavClientDidUploadFile(WebDavClient&, const std::string&) {
    // Success is only reported to the export delegate; with none set, nothing records it.
    if (auto delegate = exportDelegate()) delegate->engineDidExport();
}

void WebDavEngine::webDavClientUploadFailedWithError(WebDavClient&, const NSError& error) { reportExportFailure(error); }

void WebDavEngine::reportListingFailure(const NSError& error) {
    // With no directory delegate set, the failure is dropped.
    if (auto delegate = directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*this, error);
}

void WebDavEngine::reportExportFailure(const NSError& error) {
    // With no export delegate set, the failure is dropped.
    if (auto delegate = exportDelegate()) delegate->engineFailedToExportWithError(error);
}
