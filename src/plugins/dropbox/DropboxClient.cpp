/*
 * Talks to the Dropbox HTTP API: uploads a file with PUT to the content address and lists a
 * folder's metadata from the base address. Each call resolves the address setting, builds the URL
 * from the path with its leading slashes removed, takes a bearer header from the authorization and
 * runs the request on the shared client. Failures before sending are posted to the main queue; a
 * missing token or a 401 answer also triggers the authorization-failed hook. Answers are parsed
 * within the shared JSON bounds.
 */
#include "plugins/dropbox/DropboxClient.h"

#include <system_error>

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "plugins/kit/BearerToken.h"

namespace {

constexpr const char* kBaseURLKey = "DropboxBaseURL";
// Uploads go to their own host at the service; unset, to the base address.
constexpr const char* kContentBaseURLKey = "DropboxContentBaseURL";

// An empty folder means the root, so the path is never empty and front() and back() are defined:
// ("", "a.pdf") gives "/a.pdf", while "Docs" and "/Docs/" both give "/Docs/a.pdf".
std::string joinPath(const std::string& folder, const std::string& name) {
    std::string path = folder.empty() ? "/" : folder;
    if (path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() != '/') path += '/';
    return path + name;
}

// "/a/b" → "a/b": the path after the access root in the request's address.
std::string relative(const std::string& path) {
    std::size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    return path.substr(start);
}

// Only the top level (depth 0) reads "contents"; children are read at depth 1, so nested listings
// are ignored and the recursion stops after one level. A single malformed child fails the whole
// listing rather than being skipped.
std::optional<DropboxMetadata> metadataFrom(const nlohmann::json& object, int depth) {
    if (!object.is_object()) return std::nullopt;
    auto path = object.find("path");
    if (path == object.end() || !path->is_string()) return std::nullopt;
    DropboxMetadata metadata;
    metadata.path = path->get<std::string>();
    auto isDir = object.find("is_dir");
    metadata.isDirectory = isDir != object.end() && isDir->is_boolean() && isDir->get<bool>();
    if (depth == 0) {
        auto contents = object.find("contents");
        if (contents != object.end()) {
            // A listing longer than kMaximumEntries is refused outright, not truncated.
            if (!contents->is_array() || contents->size() > DropboxHTTPClient::kMaximumEntries) return std::nullopt;
            for (const auto& entry : *contents) {
                auto child = metadataFrom(entry, 1);
                if (!child) return std::nullopt;
                metadata.contents.push_back(std::move(*child));
            }
        }
    }
    return metadata;
}

}  // namespace

DropboxHTTPClient::DropboxHTTPClient(std::shared_ptr<CloudAuthorization> authorization, std::function<void()> authorizationFailed)
    : authorization_(std::move(authorization)), authorizationFailed_(std::move(authorizationFailed)) {}

NSError DropboxHTTPClient::errorFromAnswer(long status, const std::string& body) {
    std::string message;
    // The service's "error" string becomes the message when the body is a JSON object that has
    // one. Otherwise a generic message names the status, such as "...answered with status 503.",
    // and the status is also the error code.
    if (auto parsed = cloud::parseJSONObject(NSDataFromString(body))) message = cloud::stringAt(*parsed, "error");
    if (message.empty()) message = "The Dropbox service answered with status " + std::to_string(status) + ".";
    return NSError::errorWithDescription(std::string(DropboxErrorDomain), status, message);
}

std::optional<std::string> DropboxHTTPClient::authorizationToSend() const {
    auto authorization = bearerAuthorization(authorization_ ? authorization_->accessToken() : std::string());
    // No link, or a stored one that cannot be read or sent: nothing is sent, and the refusal a
    // request without a token meets is told as a refused link would be.
    if (!authorization && authorizationFailed_) dispatch_async(dispatch_get_main_queue(), authorizationFailed_);
    // The hook is posted before the caller posts its own failure, so on the serial main queue the
    // hook runs first.
    return authorization;
}

void DropboxHTTPClient::uploadFile(const std::string& filename, const std::string& toPath, const std::filesystem::path& fromPath,
                                   UploadHandlers handlers) {
    const std::string destination = joinPath(toPath, filename);
    // The lambda captures by reference but is only called inside this function. The posted block
    // copies handlers, destination and error, so the completion can run after uploadFile returns.
    auto fail = [&](const NSError& error) {
        dispatch_async(dispatch_get_main_queue(), [handlers, destination, error] { handlers.completion(destination, error); });
    };
    std::error_code ec;
    // The error_code overload keeps is_regular_file from throwing; an unreadable path counts as
    // not found.
    if (fromPath.empty() || !std::filesystem::is_regular_file(fromPath, ec)) {
        fail(NSError::errorWithDescription(std::string(DropboxErrorDomain), DropboxErrorFileNotFound, "The file to upload could not be found."));
        return;
    }
    NSError settingError;
    auto base = cloud::baseURL(kContentBaseURLKey, kBaseURLKey, &settingError);
    if (!base) return fail(settingError);
    // A destination of "/Docs/a b.pdf" becomes "<base>/1/files_put/dropbox/Docs/a%20b.pdf".
    auto url = NSURL::URLWithString(*base + "/1/files_put/dropbox/" + cloud::encodePath(relative(destination)));
    if (!url) return fail(NSError::errorWithDescription(std::string(DropboxErrorDomain), DropboxErrorGenericError, "The upload address could not be made."));

    const auto authorization = authorizationToSend();
    // The sign-in is checked after the address, so a missing setting is reported before a missing
    // token.
    if (!authorization) return fail(cloud::missingTokenError(DropboxErrorDomain, "Dropbox"));
    NSURLRequest request(*url);
    request.setHTTPMethod("PUT");
    request.setValueForHTTPHeaderField(*authorization, "Authorization");
    request.setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    URLClientRequest clientRequest(std::move(request));
    clientRequest.bodyFile = fromPath;
    clientRequest.maximumBytes = 1024 * 1024;

    URLClientHandlers clientHandlers;
    clientHandlers.progress = handlers.progress;
    clientHandlers.completion = [handlers, destination, failed = authorizationFailed_](const URLClientResult& result) {
        // Transport errors pass through unchanged; only an HTTP answer has its status checked.
        if (result.error) return handlers.completion(destination, result.error);
        const long status = result.response.statusCode;
        if (status < 200 || status >= 300) {
            // A 401 also triggers the authorization-failed hook, before the error reaches the
            // upload's completion.
            if (status == 401 && failed) failed();
            return handlers.completion(destination, errorFromAnswer(status, NSStringFromData(result.data)));
        }
        auto parsed = cloud::parseJSONObject(result.data);
        std::string stored = parsed ? cloud::stringAt(*parsed, "path") : std::string();
        // The "path" in the answer is preferred when present; otherwise the requested destination
        // is reported. A 2xx answer that is not JSON still counts as success.
        handlers.completion(stored.empty() ? destination : stored, std::nullopt);
    };
    cloud::sharedURLClient()->start(std::move(clientRequest), std::move(clientHandlers));
}

void DropboxHTTPClient::loadMetadata(const std::string& path,
                                     std::function<void(const std::optional<DropboxMetadata>&, const std::optional<NSError>&)> completion) {
    auto fail = [&](const NSError& error) {
        dispatch_async(dispatch_get_main_queue(), [completion, error] { completion(std::nullopt, error); });
    };
    NSError settingError;
    auto base = cloud::baseURL(kBaseURLKey, &settingError);
    if (!base) return fail(settingError);
    // relative("/") is empty, so the root is listed at "<base>/1/metadata/dropbox/?list=true".
    auto url = NSURL::URLWithString(*base + "/1/metadata/dropbox/" + cloud::encodePath(relative(path)) + "?list=true");
    if (!url) return fail(NSError::errorWithDescription(std::string(DropboxErrorDomain), DropboxErrorGenericError, "The listing address could not be made."));
    const auto authorization = authorizationToSend();
    if (!authorization) return fail(cloud::missingTokenError(DropboxErrorDomain, "Dropbox"));
    NSURLRequest request(*url);
    request.setValueForHTTPHeaderField(*authorization, "Authorization");
    URLClientRequest clientRequest(std::move(request));
    clientRequest.maximumBytes = cloud::kMaximumJSONAnswer;
    URLClientHandlers handlers;
    handlers.completion = [completion, failed = authorizationFailed_](const URLClientResult& result) {
        if (result.error) return completion(std::nullopt, result.error);
        const long status = result.response.statusCode;
        if (status < 200 || status >= 300) {
            if (status == 401 && failed) failed();
            return completion(std::nullopt, errorFromAnswer(status, NSStringFromData(result.data)));
        }
        auto parsed = cloud::parseJSONObject(result.data);
        auto metadata = parsed ? metadataFrom(*parsed, 0) : std::nullopt;
        // Unlike the upload, an answer that cannot be parsed or lacks "path" is an error here,
        // reported with its status kept.
        if (!metadata) return completion(std::nullopt, cloud::malformedAnswerError("Dropbox", status));
        completion(metadata, std::nullopt);
    };
    cloud::sharedURLClient()->start(std::move(clientRequest), std::move(handlers));
}
