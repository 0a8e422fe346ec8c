/*
 * Builds OneNote pages and folder listings over HTTP with its own URLClient and uses the account
 * client only for the bearer token. liveSend reads the exportable's file and builds a two-part
 * multipart POST: the page's HTML named Presentation and the file named attachment, linked through
 * "name:attachment". It reports the result to the export delegate. liveLoadContent lists the
 * notebooks, or one notebook's sections, and makes each entry a directory whose engine object is
 * the service id. Both run only once LiveEngine's gate releases them, and both answer through weak
 * references, so an engine that has been released receives nothing.
 */
#include "plugins/live/OneNoteEngine.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "Foundation/BoundedJSON.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSString+Markup.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Foundation/NSURL.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "UIKit/UIImage.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/kit/BearerToken.h"
#include "plugins/kit/ServiceSettings.h"

namespace {

// Caps the bytes a notebook or section listing may return; it is given to the request as
// maximumBytes.
constexpr std::size_t kMaximumOneNoteListingBytes = 4 * 1024 * 1024;

// Uses LiveClient's error domain, not the "OneNote" domain that canExportError uses.
NSError oneNoteError(long code, const std::string& description) { return NSError::errorWithDescription(LiveClient::kErrorDomain, code, description); }

// A view over the answer's bytes without a copy, valid only while the result lives.
std::string_view oneNoteAnswerText(const URLClientResult& result) {
    return std::string_view(reinterpret_cast<const char*>(result.data.data()), result.data.size());
}

// The error of an answer outside 200–299: the service's own message when its JSON has one.
NSError oneNoteHTTPError(const URLClientResult& result) {
    // A transport error takes precedence, and status and body are then ignored.
    if (result.error) return *result.error;
    const long status = result.response.statusCode;
    std::string message = "Request failed: the server answered " + std::to_string(status) + ".";
    // A body that cannot be parsed becomes null JSON and leaves the generic text. For example, a
    // 404 with {"error":{"message":"X"}} gives the description "X" and the status 404.
    const auto body = parseBoundedJSON(oneNoteAnswerText(result)).value_or(nlohmann::json());
    if (body.is_object() && body.contains("error") && body["error"].is_object() && body["error"].contains("message") &&
        body["error"]["message"].is_string())
        message = body["error"]["message"].get<std::string>();
    return NSError(std::string(NSURLErrorDomain), NSURLErrorBadServerResponse,
                   {{std::string(NSLocalizedDescriptionKey), Value(message)}, {std::string(NSURLErrorHTTPStatusCodeKey), Value(status)}});
}

// An id from the service's listing, as one path segment: it can never reach another path.
std::string pathSegment(const std::string& id) {
    // Used for notebook and section ids placed into the "/notebooks/…/sections" and
    // "/sections/…/pages" addresses.
    return NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(id, NSURLCharacterSet::URLUnreserved);
}

// Both conditions are needed: 204 counts as success, while 300, or any answer with a transport
// error, does not.
bool answeredWithSuccess(const URLClientResult& result) {
    const long status = result.response.statusCode;
    return !result.error && status >= 200 && status <= 299;
}

}  // namespace

bool OneNoteEngine::canExportError(const ExportContainer& container, NSError* error) {
    // Compares the total of the exportable sizes with 26214400, and a total equal to the limit
    // passes. The error pointer may be null, in which case only false is returned.
    if (container.exportableFileSizes() <= kMaximumFileSize) return true;
    if (error)
        *error = NSError(kErrorDomain, 400,
                         {{std::string(NSLocalizedDescriptionKey), Value(NSLocalizedString("File is Too Big"))},
                          {"NSLocalizedRecoverySuggestion", Value(NSLocalizedString("OneNote only supports uploading files up to 25 MB."))}});
    return false;
}

std::string OneNoteEngine::iso8601DateString() {
    NSDateFormatter formatter;
    // The en_US_POSIX locale keeps the digits and the Gregorian fields fixed whatever the user's
    // region settings are. ZZZZZ writes the offset as "+01:00", or "Z" at zero offset.
    formatter.setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
    formatter.setTimeZone(NSTimeZone::localTimeZone());
    formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ssZZZZZ");
    return formatter.stringFromDate(NSDateHelpers::date());
}

std::string OneNoteEngine::escapeHTML(const std::string& text) { return NSStringByEscapingMarkup(text); }

std::string OneNoteEngine::attachmentMarkupForJPEG(double width, double height) {
    char buffer[160];
    // %.0f rounds to whole numbers, so a width of 1240.6 becomes "1241".
    std::snprintf(buffer, sizeof buffer, "<img src=\"name:attachment\" alt=\"\" width=\"%.0f\" height=\"%.0f\" />", width, height);
    return buffer;
}

std::string OneNoteEngine::attachmentMarkupForPDF(const std::string& exportedFilename) {
    // The filename sits inside an attribute value, so it is escaped like the other texts.
    return "<img data-render-src=\"name:attachment\" /><object data-attachment=\"" + escapeHTML(exportedFilename) +
           "\" data=\"name:attachment\" type=\"application/pdf\"/>";
}

std::string OneNoteEngine::pageHTML(const std::string& title, const std::string& date, const std::string& description,
                                    const std::string& attachmentMarkup) {
    // The "name:attachment" references resolve to the multipart part that liveSend names
    // "attachment".
    return "<html><head><title>" + escapeHTML(title) + "</title><meta name=\"created\" content=\"" + escapeHTML(date) +
           "\" /></head><body><p>" + escapeHTML(description) + "</p>" +
           "<div data-render-method=\"extract\" data-render-src=\"name:attachment\" />" + attachmentMarkup + "</body></html>";
}

std::optional<std::string> OneNoteEngine::baseURL(NSError* error) {
    const auto url = serviceBaseURL(kOneNoteBaseURLSetting, error);
    if (!url) return std::nullopt;
    std::string base = url->absoluteString();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::shared_ptr<URLClient> OneNoteEngine::client() {
    // One URLClient per engine, made on first use and kept for every later request.
    if (!client_) client_ = std::make_shared<URLClient>();
    return client_;
}

bool OneNoteEngine::addCredentialsToRequest(NSURLRequest& request) {
    const auto session = liveConnectClient()->session();
    // No session, or no authorization value from bearerAuthorization, leaves the request
    // untouched.
    const auto authorization = session ? bearerAuthorization(session->accessToken) : std::nullopt;
    if (!authorization) return false;
    request.setValueForHTTPHeaderField(*authorization, "Authorization");
    return true;
}

void OneNoteEngine::liveSend(const std::shared_ptr<ExportContainer>& container) {
    const auto exportable = container ? container->exportable() : nullptr;
    NSError error;
    const auto base = baseURL(&error);
    // A missing exportable replaces baseURL's error with code 2; a missing base keeps the error
    // that baseURL filled in.
    if (!exportable || !base) {
        if (!exportable) error = oneNoteError(2, "Nothing to send.");
        FVLogError("Error while building OneNote request: {}", error.description());
        return failedToExportWithError(error);
    }

    // The attachment: a JPEG page re-encoded, a PDF as it is.
    URLMultipartPart attachment;
    attachment.name = "attachment";
    attachment.contentType = exportable->mimeType();
    std::string markup;
    // A JPEG is decoded and re-encoded at quality 0.85, and the image's own size goes into the
    // markup; any other format is sent with its bytes unchanged.
    if (exportable->format() == ExportFormatJPEG) {
        const auto image = UIImage::imageWithContentsOfFile(exportable->fileToExport());
        const auto bytes = image ? UIImageJPEGRepresentation(image, 0.85) : std::vector<std::uint8_t>();
        if (bytes.empty()) error = oneNoteError(4, "The page's picture could not be read.");
        else {
            attachment.data = NSData(bytes.begin(), bytes.end());
            markup = attachmentMarkupForJPEG(image->size().width, image->size().height);
        }
    } else {
        std::ifstream file(exportable->fileToExport(), std::ios::binary);
        std::vector<char> bytes;
        if (file) bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // A stream that failed before reaching end-of-file is a read error; a file that opened but
        // held no bytes fails as well.
        if (!file && !file.eof()) error = oneNoteError(4, "The file could not be read.");
        else if (bytes.empty()) error = oneNoteError(4, "The file could not be read.");
        else {
            attachment.data = NSData(bytes.begin(), bytes.end());
            markup = attachmentMarkupForPDF(exportable->exportedFilename());
        }
    }
    // Both success branches set non-empty markup, so empty markup means one of the errors above
    // was set.
    if (markup.empty()) {
        FVLogError("Error while building OneNote request: {}", error.description());
        return failedToExportWithError(error);
    }

    // The option is used only when it holds a string; otherwise the paragraph is empty.
    const auto description = container->pluginOptions()->find(kDescriptionOption);
    const std::string descriptionText =
        description != container->pluginOptions()->end() && description->second.isString() ? description->second.asString() : "";
    const std::string html = pageHTML(container->title(), iso8601DateString(), descriptionText, markup);

    const auto section = container->destinationID();
    // Without a destination section, the page is posted to "/pages" under the base address.
    const std::string url = section ? *base + "/sections/" + pathSegment(*section) + "/pages" : *base + "/pages";
    URLClientRequest clientRequest{NSURLRequest(*NSURL::URLWithString(url))};
    clientRequest.request.setHTTPMethod("POST");
    URLMultipartPart presentation;
    presentation.name = "Presentation";
    presentation.contentType = "text/html";
    presentation.data = NSDataFromString(html);
    // Order: the HTML part first, then the attachment.
    clientRequest.multipart = {std::move(presentation), std::move(attachment)};
    // The request's description: method and address, never the header carrying the token.
    FVLogInfo("Request: {} {}", clientRequest.request.HTTPMethod(), url);

    // The token is checked only after the body is built; without one, the export fails with the
    // not-signed-in error and nothing is sent.
    if (!addCredentialsToRequest(clientRequest.request)) return failedToExportWithError(LiveClient::notSignedInError());
    clientRequest.request.setTimeoutInterval(kPageTimeout);
    // A weak reference, so the handlers do nothing once the engine is gone.
    std::weak_ptr<OneNoteEngine> weak = std::static_pointer_cast<OneNoteEngine>(shared_from_this());
    URLClientHandlers handlers;
    handlers.progress = [weak](double fraction) {
        if (auto self = weak.lock())
            if (auto delegate = self->exportDelegate()) delegate->engineUploadProgress(fraction);
    };
    handlers.completion = [weak](const URLClientResult& result) {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->exportDelegate();
        if (!delegate) return;
        // Success is judged by transport and status only; the body of a successful answer is not
        // read.
        if (answeredWithSuccess(result)) delegate->engineDidExport();
        else delegate->engineFailedToExportWithError(oneNoteHTTPError(result));
    };
    client()->start(std::move(clientRequest), std::move(handlers));
}

void OneNoteEngine::liveLoadContent(const std::shared_ptr<ExportDirectoryItem>& directory) {
    NSError error;
    const auto base = baseURL(&error);
    if (!base) {
        if (auto delegate = directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*this, error);
        return;
    }
    // A missing directory or an engine object that is not a string, as with rootDirectory's empty
    // Value, means the notebooks are listed; otherwise that notebook's sections are.
    const bool notebooks = !directory || !directory->engineObject().isString();
    const std::string url = notebooks ? *base + "/notebooks" : *base + "/notebooks/" + pathSegment(directory->engineObject().asString()) + "/sections";
    URLClientRequest clientRequest{NSURLRequest(*NSURL::URLWithString(url))};
    clientRequest.maximumBytes = kMaximumOneNoteListingBytes;
    if (!addCredentialsToRequest(clientRequest.request)) {
        if (auto delegate = directoryDelegate()) delegate->engineFailedToLoadContentForDirectoryWithError(*this, LiveClient::notSignedInError());
        return;
    }
    std::weak_ptr<OneNoteEngine> weak = std::static_pointer_cast<OneNoteEngine>(shared_from_this());
    URLClientHandlers handlers;
    // The requested directory is captured so the delegate receives it as the parent of the items.
    handlers.completion = [weak, directory, notebooks](const URLClientResult& result) {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->directoryDelegate();
        if (!delegate) return;
        if (!answeredWithSuccess(result)) return delegate->engineFailedToLoadContentForDirectoryWithError(*self, oneNoteHTTPError(result));
        const auto body = parseBoundedJSON(oneNoteAnswerText(result)).value_or(nlohmann::json());
        // An answer without an array under "value" fails with code 5, even though its status was a
        // success.
        if (!body.is_object() || !body.contains("value") || !body["value"].is_array())
            return delegate->engineFailedToLoadContentForDirectoryWithError(*self, oneNoteError(5, "The answer could not be read."));
        std::vector<std::shared_ptr<ExportDirectoryItem>> items;
        for (const auto& entry : body["value"]) {
            // Entries without a string id are skipped, since the id is the item's only engine
            // object.
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
            // Only for notebooks, entries whose role is "Reader" are left out of the listing.
            if (notebooks && entry.contains("role") && entry["role"] == "Reader") continue;
            const std::string name = entry.contains("name") && entry["name"].is_string() ? entry["name"].get<std::string>() : "";
            items.push_back(ExportDirectoryItem::directoryWithDisplayTitleEngineObject(name, Value(entry["id"].get<std::string>())));
        }
        delegate->engineDidLoadContentForDirectory(*self, items, directory);
    };
    client()->start(std::move(clientRequest), std::move(handlers));
}

std::shared_ptr<ExportDirectoryItem> OneNoteEngine::rootDirectory() {
    // The empty engine object makes liveLoadContent list notebooks.
    return ExportDirectoryItem::directoryWithDisplayTitleEngineObject("OneNote", Value());
}
