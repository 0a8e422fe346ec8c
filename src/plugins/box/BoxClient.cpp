/*
 * Talks to the Box service over HTTP for the connector: it fetches folder information and folder
 * listings, and uploads files as multipart requests. Every call goes through perform, which
 * attaches the shared authorization's bearer token. When the token is missing, or the first answer
 * is a 401, perform renews the token once through BoxAuthorization::refresh and tries again. Each
 * call supplies a RequestMaker, so the request can be rebuilt for that second try, and a handler
 * that turns the URLClientResult into parsed JSON, a BoxItem list or an NSError. BoxAuthorization
 * guards its client id, secret and token holder with one mutex, so callers on any thread can read
 * or replace them.
 */
#include "plugins/box/BoxClient.h"

#include <system_error>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "plugins/kit/BearerToken.h"

namespace {

// Setting key for the address that every path is appended to by plain string concatenation, e.g.
// base plus "/2.0/folders/0".
constexpr const char* kBaseURLKey = "BoxBaseURL";
// Uploads go to their own host at the service; unset, to the base address.
constexpr const char* kUploadBaseURLKey = "BoxUploadBaseURL";

// Builds the request anew for each try (an upload's body is streamed again from its start).
using RequestMaker = std::function<std::optional<URLClientRequest>(NSError*)>;
using ResultHandler = std::function<void(const URLClientResult&)>;

// Used for failures found before any request is sent, so those callbacks still arrive later on the
// main queue rather than inside the caller's own call.
void onMain(std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); }

// A transport error takes precedence over the HTTP status; otherwise the status and body become a
// BoxClientErrorDomain error through errorFromAnswer.
NSError failureOfResult(const URLClientResult& result) {
    if (result.error) return *result.error;
    return BoxHTTPClient::errorFromAnswer(result.response.statusCode, NSStringFromData(result.data));
}

// Only a 2xx status without a transport error counts as success; a 304, or a 401 that survives the
// retry, is a failure.
bool succeeded(const URLClientResult& result) {
    return !result.error && result.response.statusCode >= 200 && result.response.statusCode < 300;
}

// Sends the request; a 401 renews the token and sends it once more. `done` hears one outcome.
void perform(RequestMaker make, std::function<void(double)> progress, ResultHandler done, bool repeated = false) {
    NSError error;
    std::optional<URLClientRequest> request = make(&error);
    // A maker failure (an unset setting, a bad address, a missing file) reaches done as an error
    // result, on the main queue, without touching the authorization.
    if (!request) {
        URLClientResult failed;
        failed.error = error;
        onMain([done, failed] { done(failed); });
        return;
    }
    // The holder is copied out under the authorization's lock; with no holder an empty token
    // string is passed, and a missing authorization value sends the flow into renewal.
    auto tokens = BoxAuthorization::shared().tokens();
    const auto authorization = bearerAuthorization(tokens ? tokens->accessToken() : std::string());
    if (!authorization) {
        // Nothing to send: the token is renewed first, and without a sign-in that can be renewed
        // (none stored, or one that cannot be read) the request ends unsent as signed out.
        auto fail = [done](const std::optional<NSError>& renewal) {
            URLClientResult failed;
            failed.error = cloud::missingTokenError(BoxClientErrorDomain, "Box", renewal);
            done(failed);
        };
        // On the retry a second missing token is not renewed again, so each call renews at most
        // once.
        if (repeated) return onMain([fail] { fail(std::nullopt); });
        // The renewal's error is passed into missingTokenError, so the caller can see why signing
        // back in failed.
        BoxAuthorization::shared().refresh([make, progress, done, fail](std::optional<NSError> refreshError) {
            if (refreshError) return fail(refreshError);
            perform(make, progress, done, true);
        });
        return;
    }
    // The header is set only after the token check, so no request leaves without an Authorization
    // value.
    request->request.setValueForHTTPHeaderField(*authorization, "Authorization");
    URLClientHandlers handlers;
    handlers.progress = progress;
    // The completion captures `repeated`, so only the first attempt reacts to a 401; transport
    // errors, other statuses and the second answer go straight to done.
    handlers.completion = [make, progress, done, repeated](const URLClientResult& result) {
        if (result.error || result.response.statusCode != 401 || repeated) return done(result);
        // A successful renewal starts a fresh attempt with repeated set, so a second 401 ends the
        // call instead of renewing again.
        BoxAuthorization::shared().refresh([make, progress, done, result](std::optional<NSError> refreshError) {
            if (refreshError) {
                // The renewal failed: the request ends with the service's refusal.
                return done(result);
            }
            perform(make, progress, done, true);
        });
    };
    // The request is moved into the shared client; progress is forwarded as given, and upload()
    // treats it as a fraction.
    cloud::sharedURLClient()->start(std::move(*request), std::move(handlers));
}

// Builds a GET request for base plus path; `upload` only chooses which setting supplies the base.
// Answers are capped at cloud::kMaximumJSONAnswer bytes. The error pointer may be null, and then
// the empty result is the only sign of failure.
std::optional<URLClientRequest> jsonRequest(const std::string& path, NSError* error, bool upload = false) {
    auto base = upload ? cloud::baseURL(kUploadBaseURLKey, kBaseURLKey, error) : cloud::baseURL(kBaseURLKey, error);
    if (!base) return std::nullopt;
    auto url = NSURL::URLWithString(*base + path);
    // A base and path that together do not form a URL end here with NSURLErrorBadURL.
    if (!url) {
        if (error) *error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorBadURL, "The Box address could not be made.");
        return std::nullopt;
    }
    URLClientRequest request{NSURLRequest(*url)};
    request.maximumBytes = cloud::kMaximumJSONAnswer;
    return request;
}

// Returns a maker rather than a request, so the file check, the address and the multipart body are
// redone on each attempt from the copies held in the closure.
RequestMaker uploadMaker(const std::string& path, const std::string& name, const std::optional<std::string>& parentId,
                         const std::filesystem::path& file) {
    return [path, name, parentId, file](NSError* error) -> std::optional<URLClientRequest> {
        std::error_code ec;
        // An empty path, or anything that is not a regular file (a stat error is held in ec),
        // stops the upload before any address is built.
        if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
            if (error) *error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorFileDoesNotExist, "The file to upload could not be found.");
            return std::nullopt;
        }
        auto request = jsonRequest(path, error, true);
        if (!request) return std::nullopt;
        request->request.setHTTPMethod("POST");
        // The attributes part is a JSON object holding the name and, for a new file, the parent,
        // e.g. {"name":"a.pdf","parent":{"id":"0"}}; a new version sends only the name.
        nlohmann::json attributes = {{"name", name}};
        if (parentId) attributes["parent"] = {{"id", *parentId}};
        URLMultipartPart attributesPart;
        attributesPart.name = "attributes";
        attributesPart.data = NSDataFromString(attributes.dump());
        URLMultipartPart filePart;
        filePart.name = "file";
        filePart.filename = name;
        filePart.contentType = "application/octet-stream";
        filePart.file = file;
        // The attributes part is placed before the file part.
        request->multipart = {attributesPart, filePart};
        return request;
    };
}


}  // namespace

// A function-local static: the language initializes it once, even when the first calls are
// concurrent, and it lives for the rest of the process.
BoxAuthorization& BoxAuthorization::shared() {
    static BoxAuthorization authorization;
    return authorization;
}

void BoxAuthorization::setClientIdAndSecret(std::string clientId, std::string clientSecret) {
    std::lock_guard lock(mutex_);
    clientId_ = std::move(clientId);
    clientSecret_ = std::move(clientSecret);
}

std::string BoxAuthorization::clientId() const {
    std::lock_guard lock(mutex_);
    return clientId_;
}

// Returns a copy of the shared pointer, so the caller keeps the holder alive even if setTokens
// swaps it in the meantime.
std::shared_ptr<CloudAuthorization> BoxAuthorization::tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

void BoxAuthorization::setTokens(std::shared_ptr<CloudAuthorization> tokens) {
    std::lock_guard lock(mutex_);
    tokens_ = std::move(tokens);
}

// Checks only that an access token string is present, not that it is still valid; an expired token
// is caught later by the 401 path in perform.
bool BoxAuthorization::isAuthorized() const {
    auto current = tokens();
    return current && !current->accessToken().empty();
}

// With no holder, or one that cannot authorize, the call fails at once with a 401 error in
// BoxClientErrorDomain, delivered on the main queue.
void BoxAuthorization::refresh(std::function<void(std::optional<NSError>)> completion) {
    auto current = tokens();
    if (!current || !current->canAuthorize()) {
        onMain([completion] { completion(NSError::errorWithDescription(std::string(BoxClientErrorDomain), 401, "Not signed in to Box.")); });
        return;
    }
    // Captures this, which is the static shared instance and so outlives the callback.
    current->refresh([this, completion](std::optional<NSError> error) {
        if (!error) NSNotificationCenter::defaultCenter().postNotificationNameObject(BoxOAuth2SessionDidRefreshTokensNotification, this);
        completion(error);
    });
}

void BoxAuthorization::postAuthenticated() {
    onMain([this] { NSNotificationCenter::defaultCenter().postNotificationNameObject(BoxOAuth2SessionDidBecomeAuthenticatedNotification, this); });
}

// Any body that parses as a JSON object is stored whole under BoxJSONErrorBodyKey, and its
// "message" becomes the description; e.g. a 409 whose body has no message gets "The Box service
// answered with status 409."
NSError BoxHTTPClient::errorFromAnswer(long status, const std::string& body) {
    Value::Dictionary info;
    std::string message;
    if (auto parsed = cloud::parseJSONObject(NSDataFromString(body))) {
        info[std::string(BoxJSONErrorBodyKey)] = Value(parsed->dump());
        message = cloud::stringAt(*parsed, "message");
    }
    info[std::string(NSLocalizedDescriptionKey)] =
        Value(message.empty() ? "The Box service answered with status " + std::to_string(status) + "." : message);
    return NSError(std::string(BoxClientErrorDomain), status, std::move(info));
}

void BoxHTTPClient::folderInfo(const std::string& folderId, JSONCompletion completion) {
    // The folder id is percent-encoded into the path; the engine uses "0" for the root.
    const std::string path = "/2.0/folders/" + cloud::encodeQueryValue(folderId);
    // JSON requests pass no progress handler.
    perform([path](NSError* error) { return jsonRequest(path, error); }, nullptr, [completion](const URLClientResult& result) {
        if (!succeeded(result)) return completion(std::nullopt, failureOfResult(result));
        auto parsed = cloud::parseJSONObject(result.data);
        if (!parsed) return completion(std::nullopt, cloud::malformedAnswerError("Box", result.response.statusCode));
        completion(parsed, std::nullopt);
    });
}

// Asks only for the type, id and name fields; the limit goes into the query unchanged as decimal
// text.
void BoxHTTPClient::folderItems(const std::string& folderId, long limit, ItemsCompletion completion) {
    const std::string path = "/2.0/folders/" + cloud::encodeQueryValue(folderId) + "/items" +
                             cloud::queryString({{"limit", std::to_string(limit)}, {"fields", "type,id,name"}});
    perform([path](NSError* error) { return jsonRequest(path, error); }, nullptr, [completion](const URLClientResult& result) {
        if (!succeeded(result)) return completion(std::nullopt, failureOfResult(result));
        auto parsed = cloud::parseJSONObject(result.data);
        // An answer without an "entries" array counts as malformed, even when its status is 2xx.
        if (!parsed || !parsed->contains("entries") || !(*parsed)["entries"].is_array())
            return completion(std::nullopt, cloud::malformedAnswerError("Box", result.response.statusCode));
        std::vector<BoxItem> items;
        for (const auto& entry : (*parsed)["entries"]) {
            // At most kMaximumEntries (1000) items are kept; any further entries are ignored
            // rather than treated as a failure.
            if (items.size() >= kMaximumEntries) break;
            BoxItem item{cloud::stringAt(entry, "type"), cloud::stringAt(entry, "id"), cloud::stringAt(entry, "name")};
            // A single entry without a type or an id fails the whole listing; an empty name is
            // accepted.
            if (item.type.empty() || item.id.empty()) return completion(std::nullopt, cloud::malformedAnswerError("Box", result.response.statusCode));
            items.push_back(std::move(item));
        }
        completion(items, std::nullopt);
    });
}

namespace {
// Converts the fractional progress into (total, sent) bytes, e.g. a fraction of 0.25 of 4000 gives
// 1000; without a progress handler no callback is passed down.
void upload(RequestMaker maker, int64_t length, const BoxClient::UploadHandlers& handlers) {
    auto progress = handlers.progress ? std::function<void(double)>([handlers, length](double fraction) {
        handlers.progress(length, static_cast<int64_t>(fraction * static_cast<double>(length)));
    }) : std::function<void(double)>();
    perform(std::move(maker), progress, [handlers](const URLClientResult& result) {
        // The caller hears only success or failure; a successful answer's body is discarded.
        if (!succeeded(result)) return handlers.completion(failureOfResult(result));
        handlers.completion(std::nullopt);
    });
}
}  // namespace

void BoxHTTPClient::uploadFile(const std::string& name, const std::string& parentId, const std::filesystem::path& file, int64_t length,
                               UploadHandlers handlers) {
    // A new file is posted to /2.0/files/content, with its parent folder in the attributes.
    upload(uploadMaker("/2.0/files/content", name, parentId, file), length, handlers);
}

void BoxHTTPClient::uploadNewVersion(const std::string& fileId, const std::string& name, const std::filesystem::path& file,
                                     int64_t length, UploadHandlers handlers) {
    // A new version puts the existing file's id into the path and sends no parent.
    upload(uploadMaker("/2.0/files/" + cloud::encodeQueryValue(fileId) + "/content", name, std::nullopt, file), length, handlers);
}
