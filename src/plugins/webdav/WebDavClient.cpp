/*
 * Sends WebDAV folder listings (PROPFIND, depth 1) and file uploads (PUT) to the typed address and
 * reports each outcome to a weakly held delegate. Each request goes through a
 * WebDavTrustingRequest that carries the URL, login and password. When self-signed certificates
 * are accepted, the keys pinned at construction limit which certificate each server may show. Each
 * callback holds only a weak pointer to alive_ and returns once it has expired or the delegate is
 * gone. An address that does not parse is also reported on the main queue, so the delegate never
 * hears back from inside listPath or uploadFile.
 */
#include "plugins/webdav/WebDavClient.h"

#include <algorithm>
#include <cctype>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSURL.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "Network/URLTransfer.h"
#include "plugins/server/ServerAddress.h"
#include "plugins/webdav/WebDavTrustingRequest.h"

namespace {

std::string webDavHostAndPort(const NSURL& url) {
    const int port = url.port().value_or(url.scheme() == "https" ? 443 : 80);
    return url.host() + ":" + std::to_string(port);
}

// Whitespace is removed and the type lowercased before comparing, so "Text/HTML " counts as a web
// page.
bool webDavAnswerIsWebPage(const NSHTTPURLResponse& response) {
    std::string type = response.MIMEType;
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "text/html";
}

}  // namespace

// The address is trimmed once here, so URLs built from it never carry its trailing slash.
WebDavClient::WebDavClient(std::string address, std::string login, std::string password, bool acceptsSelfSignedCertificate)
    : address_(ServerAddress::trimmed(address)),
      login_(std::move(login)),
      password_(std::move(password)),
      acceptsSelfSignedCertificate_(acceptsSelfSignedCertificate),
      urlClient_(std::make_unique<URLClient>()) {
    // A key accepted earlier is the only one these servers may show.
    if (acceptsSelfSignedCertificate_)
        for (const auto& [server, key] : WebDavAcceptedCertificates::all()) urlClient_->pinPublicKey(server, key);
}

// Clears the flag that queued callbacks reach through their weak pointer to alive_.
WebDavClient::~WebDavClient() { *alive_ = false; }

// With KeepValidEscapes, an href's "%20" is sent as it came rather than as "%2520".
std::string WebDavClient::urlStringForPath(const std::string& path) const {
    return ServerAddress::requestURLString(address_, path, ServerAddress::Escaping::KeepValidEscapes);
}

std::string WebDavClient::urlStringForFile(const std::string& filename, const std::string& path) const {
    std::string folder = urlStringForPath(path);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + ServerAddress::escapedSegment(std::filesystem::path(filename).filename().string());
}

// The extension's case is ignored, so "SCAN.PDF" is sent as application/pdf; unknown or missing
// extensions get application/octet-stream.
std::string WebDavClient::mimeTypeForFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".pdf") return "application/pdf";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    if (extension == ".tif" || extension == ".tiff") return "image/tiff";
    if (extension == ".txt") return "text/plain";
    return "application/octet-stream";
}

// Rewords only an untrusted-certificate error on a client that accepts self-signed certificates.
// It does so only when the trusting request refused a changed certificate or a key is remembered
// for that server. The domain, the code and the other user info are kept; only the description is
// replaced. Any other error is returned unchanged.
NSError WebDavClient::explainedError(const NSError& error, const std::string& url, bool refusedChangedCertificate) const {
    if (error.domain() != NSURLErrorDomain || error.code() != NSURLErrorServerCertificateUntrusted || !acceptsSelfSignedCertificate_)
        return error;
    auto parsed = NSURL::URLWithString(url);
    const bool remembered = parsed && !WebDavAcceptedCertificates::keyForServer(webDavHostAndPort(*parsed)).empty();
    if (!refusedChangedCertificate && !remembered) return error;
    Value::Dictionary info = error.userInfo();
    info[std::string(NSLocalizedDescriptionKey)] = NSLocalizedString(
        "The server's certificate is not the one accepted before. To accept the new one, tap \"Clear login\" in the WebDAV "
        "settings, then sign in again with \"Self-signed certificate\" on.");
    return NSError(error.domain(), error.code(), std::move(info));
}

void WebDavClient::listPath(const std::string& path) {
    std::string urlText = urlStringForPath(path);
    if (urlText.empty() || urlText.back() != '/') urlText += '/';
    auto url = NSURL::URLWithString(urlText);
    std::weak_ptr<bool> alive = alive_;
    if (!url) {
        const NSError error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorBadURL,
                                                            NSLocalizedString("The WebDAV address is not valid."));
        dispatch_async(dispatch_get_main_queue(), [this, alive, error] {
            if (alive.expired()) return;
            if (auto delegate = delegate_.lock()) delegate->webDavClientListingFailedWithError(*this, error);
        });
        return;
    }
    NSURLRequest propfind(*url);
    propfind.setHTTPMethod("PROPFIND");
    propfind.setValueForHTTPHeaderField("text/xml", "Content-Type");
    // Depth 1 asks for the folder and its direct children only.
    propfind.setValueForHTTPHeaderField("1", "Depth");
    propfind.setHTTPBody(NSData(kPropfindBody.begin(), kPropfindBody.end()));
    URLClientRequest request(propfind);
    request.maximumBytes = WebDavMultistatus::kMaximumBytes;
    // Both requests carry a body and meet the server's challenge first.
    request.http1Only = true;

    auto trusting = std::make_shared<WebDavTrustingRequest>();
    trusting->setAcceptsSelfSignedCertificate(acceptsSelfSignedCertificate_);
    trusting->setLocation({urlText, login_, password_});
    // The parser is given the path of the URL actually requested, without scheme or host.
    const std::string requestPath = ServerAddress::pathOf(urlText);
    // The callback captures trusting so that refusedChangedCertificate() can be asked after a
    // failure.
    trusting->start(*urlClient_, std::move(request), [this, alive, trusting, path, urlText, requestPath](const URLClientResult& result) {
        if (alive.expired()) return;
        auto delegate = delegate_.lock();
        if (!delegate) return;
        if (result.error)
            return delegate->webDavClientListingFailedWithError(*this, explainedError(*result.error, urlText, trusting->refusedChangedCertificate()));
        const long status = result.response.statusCode;
        // Only 200 and 207 are read as listings; any other status is reported with false, where
        // uploadFile passes true.
        if (status != 200 && status != 207) return delegate->webDavClientRequestFailedWithStatusCode(*this, false, status);
        std::string reason;
        auto listing = WebDavMultistatus::parse(std::string_view(reinterpret_cast<const char*>(result.data.data()), result.data.size()),
                                                requestPath, &reason);
        // The listing is reported under the caller's path, not the URL text.
        if (listing) return delegate->webDavClientDidListPath(*this, path, *listing);
        // A web page is what a plain web site answers: no WebDAV folder lives at this address.
        if (webDavAnswerIsWebPage(result.response)) return delegate->webDavClientDidListPath(*this, path, WebDavMultistatus());
        // An answer that is neither a listing nor a web page is logged with its reason and
        // reported as unreadable.
        FVLogWarn("The WebDAV listing of {} could not be read: {}", URLTransfer::failingURLString(*NSURL::URLWithString(urlText)), reason);
        delegate->webDavClientCouldNotReadListing(*this, path);
    });
}

void WebDavClient::uploadFile(const std::filesystem::path& file, const std::string& filename, const std::string& path) {
    const std::string urlText = urlStringForFile(filename, path);
    auto url = NSURL::URLWithString(urlText);
    std::weak_ptr<bool> alive = alive_;
    if (!url) {
        const NSError error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorBadURL,
                                                            NSLocalizedString("The WebDAV address is not valid."));
        dispatch_async(dispatch_get_main_queue(), [this, alive, error] {
            if (alive.expired()) return;
            if (auto delegate = delegate_.lock()) delegate->webDavClientUploadFailedWithError(*this, error);
        });
        return;
    }
    // Only the PUT gets kUploadTimeoutInterval; the PROPFIND uses the request's default.
    NSURLRequest put(*url, kUploadTimeoutInterval);
    put.setHTTPMethod("PUT");
    put.setValueForHTTPHeaderField(mimeTypeForFile(file), "Content-Type");
    URLClientRequest request(put);
    // The body is read from the file rather than from memory.
    request.bodyFile = file;
    // A multi-status answer is read under the listing's bounds; other answers are not read at all.
    request.maximumBytes = WebDavMultistatus::kMaximumBytes;
    request.http1Only = true;

    auto trusting = std::make_shared<WebDavTrustingRequest>();
    trusting->setAcceptsSelfSignedCertificate(acceptsSelfSignedCertificate_);
    trusting->setLocation({urlText, login_, password_});
    trusting->start(*urlClient_, std::move(request), [this, alive, trusting, path, urlText](const URLClientResult& result) {
        if (alive.expired()) return;
        auto delegate = delegate_.lock();
        if (!delegate) return;
        // bodyLeftUnread also needs a non-zero status, so a length error that comes with status 0
        // still fails the upload.
        const long status = result.response.statusCode;
        // The status alone says whether the server took the file; its answer's body is not needed,
        // and one beyond the cap is left unread rather than taken for a failure.
        const bool bodyLeftUnread = result.error && result.error->domain() == NSURLErrorDomain &&
                                    result.error->code() == NSURLErrorDataLengthExceedsMaximum && status != 0;
        // Transport errors go through explainedError, as in the listing.
        if (result.error && !bodyLeftUnread)
            return delegate->webDavClientUploadFailedWithError(*this, explainedError(*result.error, urlText, trusting->refusedChangedCertificate()));
        // Any success will do: 201 for a new file, 200 or 204 for one that was replaced.
        if (status < 200 || status > 299) return delegate->webDavClientRequestFailedWithStatusCode(*this, true, status);
        // Traced: statuses [201, 423] pass the 201 and fail with 423. When the body was left
        // unread, the statuses are none, reason stays "the answer is too large", and the upload is
        // reported as unreadable.
        if (status == 207) {
            // A multi-status answer gives the outcome in its body: the file is taken only when it
            // carries statuses and every one is a success, and fails with the first that is not, as
            // that status would; one without a status tells nothing and fails as unreadable.
            std::string reason = "the answer is too large";
            const auto statuses = bodyLeftUnread ? std::nullopt
                                                 : WebDavMultistatus::statusesOf(
                                                       std::string_view(reinterpret_cast<const char*>(result.data.data()), result.data.size()),
                                                       &reason);
            if (!statuses) {
                FVLogWarn("The WebDAV answer to the upload to {} could not be read: {}",
                          URLTransfer::failingURLString(*NSURL::URLWithString(urlText)), reason);
                return delegate->webDavClientCouldNotReadUploadAnswer(*this, path);
            }
            for (const long inner : *statuses)
                if (inner < 200 || inner > 299) return delegate->webDavClientRequestFailedWithStatusCode(*this, true, inner);
        }
        // Reached by any other 2xx status, or by a 207 whose statuses are all 2xx.
        delegate->webDavClientDidUploadFile(*this, path);
    });
}
