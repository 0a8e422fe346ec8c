/*
 * Talks to the Drive v2 REST service through the shared URL client for three jobs: a multipart
 * upload, a children listing that follows every page, and per-id file lookups run in batches. Each
 * request goes through run, which packs the request maker, the progress and result callbacks and
 * the authorization into a shared Attempt. perform then builds the request, adds the bearer header
 * and sends it again after a 401 or a retryable failure. Listing and Lookup hold the state that
 * must outlive one request, and the callbacks that capture them keep them alive.
 */
#include "plugins/googledrive/GoogleDriveClient.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUUID.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "plugins/kit/BearerToken.h"

namespace {

using RequestMaker = std::function<std::optional<URLClientRequest>(NSError*)>;
using ResultHandler = std::function<void(const URLClientResult&)>;

void onMain(std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); }

bool succeeded(const URLClientResult& result) {
    return !result.error && result.response.statusCode >= 200 && result.response.statusCode < 300;
}

NSError failureOfResult(const URLClientResult& result) {
    if (result.error) return *result.error;
    return GoogleDriveHTTPClient::errorFromAnswer(result.response.statusCode, NSStringFromData(result.data));
}

// Only a dropped connection or a timeout in the URL error domain counts among transport errors,
// and 500, 502, 503 and 504 among statuses; a 4xx answer or any other error is reported at once.
bool retryable(const URLClientResult& result) {
    if (result.error)
        return result.error->domain() == NSURLErrorDomain &&
               (result.error->code() == NSURLErrorNetworkConnectionLost || result.error->code() == NSURLErrorTimedOut);
    const long status = result.response.statusCode;
    return status == 500 || status == 502 || status == 503 || status == 504;
}

// State shared by every try of one request. retriesLeft counts the retries still allowed, tries
// feeds the back-off, and renewed makes sure the token is refreshed at most once, whether the
// refresh was caused by a missing token or by a 401.
struct Attempt {
    RequestMaker make;
    std::function<void(double)> progress;
    ResultHandler done;
    std::shared_ptr<CloudAuthorization> authorization;
    int retriesLeft = 0;
    int tries = 0;
    bool renewed = false;
};

void perform(std::shared_ptr<Attempt> attempt) {
    NSError error;
    // The maker runs again on every try, so each retry and each post-refresh resend gets a new
    // request, and an upload reopens its body file from its path.
    std::optional<URLClientRequest> request = attempt->make(&error);
    if (!request) {
        URLClientResult failed;
        failed.error = error;
        onMain([attempt, failed] { attempt->done(failed); });
        return;
    }
    // The token is read on every try, so a resend after a refresh carries the new token.
    const auto authorization = bearerAuthorization(attempt->authorization->accessToken());
    if (!authorization) {
        // Nothing to send: the token is renewed first (once), and without a sign-in that can be
        // renewed (none stored, or one that cannot be read) the request ends unsent as signed out.
        auto fail = [attempt](const std::optional<NSError>& renewal) {
            URLClientResult failed;
            failed.error = cloud::missingTokenError(GoogleDriveErrorDomain, "Google Drive", renewal);
            attempt->done(failed);
        };
        if (attempt->renewed || !attempt->authorization->canAuthorize()) return onMain([fail] { fail(std::nullopt); });
        attempt->renewed = true;
        attempt->authorization->refresh([attempt, fail](std::optional<NSError> refreshError) {
            if (refreshError) return fail(refreshError);
            perform(attempt);
        });
        return;
    }
    request->request.setValueForHTTPHeaderField(*authorization, "Authorization");
    URLClientHandlers handlers;
    handlers.progress = attempt->progress;
    handlers.completion = [attempt](const URLClientResult& result) {
        // A 401 seen after the one renewal is not refreshed again; it falls through and is
        // reported like any other answer.
        if (!result.error && result.response.statusCode == 401 && !attempt->renewed) {
            attempt->renewed = true;
            attempt->authorization->refresh([attempt, result](std::optional<NSError> refreshError) {
                // When the refresh fails, the caller gets the original 401 answer, not the refresh
                // error.
                if (refreshError) return attempt->done(result);
                perform(attempt);
            });
            return;
        }
        if (retryable(result) && attempt->retriesLeft > 0) {
            --attempt->retriesLeft;
            // tries is raised before the shift, so the waits are 0.5·2 = 1 s, then 2 s, then 4 s,
            // up to 0.5·32 = 16 s from the fifth retry on; with the default two retries, a failing
            // request is sent three times with 1 s and 2 s between tries.
            const double delay = 0.5 * static_cast<double>(1 << std::min(++attempt->tries, 5));
            dispatch_after(delay, dispatch_get_main_queue(), [attempt] { perform(attempt); });
            return;
        }
        attempt->done(result);
    };
    cloud::sharedURLClient()->start(std::move(*request), std::move(handlers));
}

void run(const std::shared_ptr<CloudAuthorization>& authorization, RequestMaker make, std::function<void(double)> progress, ResultHandler done) {
    auto attempt = std::make_shared<Attempt>();
    attempt->make = std::move(make);
    attempt->progress = std::move(progress);
    attempt->done = std::move(done);
    attempt->authorization = authorization;
    // Two retries unless the setting says otherwise; the value is clamped to 0 to 10, so 0 turns
    // retrying off and 50 becomes 10.
    attempt->retriesLeft = static_cast<int>(std::clamp(cloud::integerSetting(GoogleDriveHTTPClient::kRetriesKey, 2), 0L, 10L));
    perform(attempt);
}

// Uploads use the upload base address and fall back to the general base key; a missing base
// address or a URL that cannot be parsed fills error and yields no request, which perform reports
// as a failed result.
std::optional<URLClientRequest> requestFor(const std::string& path, NSError* error, bool upload = false) {
    auto base = upload ? cloud::baseURL(GoogleDriveHTTPClient::kUploadBaseURLKey, GoogleDriveHTTPClient::kBaseURLKey, error)
                       : cloud::baseURL(GoogleDriveHTTPClient::kBaseURLKey, error);
    if (!base) return std::nullopt;
    auto url = NSURL::URLWithString(*base + path);
    if (!url) {
        if (error) *error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorBadURL, "The Google Drive address could not be made.");
        return std::nullopt;
    }
    URLClientRequest request{NSURLRequest(*url)};
    request.maximumBytes = cloud::kMaximumJSONAnswer;
    return request;
}

// The multipart/related body of an upload (the metadata, then the file), written beside the
// temporary files so that the file is streamed rather than held in memory.
class RelatedBody {
public:
    // Removing the file here, whether or not write succeeded, keeps the temporary body only as
    // long as some holder of the shared RelatedBody lives.
    ~RelatedBody() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
    bool write(const nlohmann::json& metadata, const std::string& mimeType, const std::filesystem::path& file) {
        // A random boundary keeps the separator out of the file's bytes and also names the
        // temporary file, so uploads running at the same time do not overwrite each other's
        // bodies.
        boundary = "folivo-" + NSUUID().UUIDString();
        // path is set before either stream opens, so a partly written file left by a failed write
        // is still removed by the destructor.
        path = NSTemporaryDirectory() / ("drive-upload-" + boundary);
        std::ifstream in(file, std::ios::binary);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!in || !out) return false;
        out << "--" << boundary << "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" << metadata.dump() << "\r\n--" << boundary
            << "\r\nContent-Type: " << (mimeType.empty() ? "application/octet-stream" : mimeType) << "\r\n\r\n";
        out << in.rdbuf();
        out << "\r\n--" << boundary << "--\r\n";
        // Checking the flush reports a failed disk write as false, not as an upload of a truncated
        // body.
        return static_cast<bool>(out.flush());
    }
    std::string boundary;
    std::filesystem::path path;
};

}  // namespace

GoogleDriveHTTPClient::GoogleDriveHTTPClient(std::shared_ptr<CloudAuthorization> authorization) : authorization_(std::move(authorization)) {}

// kMaximumBatchSize is passed as the fallback, and the result is clamped: a setting of 500 becomes
// 100 and 0 becomes 1.
long GoogleDriveHTTPClient::batchSize() { return std::clamp(cloud::integerSetting(kBatchSizeKey, kMaximumBatchSize), 1L, kMaximumBatchSize); }

// Both error shapes are read: {"error":{"message":"Rate limit"}} with status 403 gives code 403
// and "Rate limit", and {"error":"invalid_grant"} gives "invalid_grant"; a body that is not JSON
// gives the generic text with the status number.
NSError GoogleDriveHTTPClient::errorFromAnswer(long status, const std::string& body) {
    std::string message;
    if (auto parsed = cloud::parseJSONObject(NSDataFromString(body))) {
        if (auto error = parsed->find("error"); error != parsed->end()) message = error->is_object() ? cloud::stringAt(*error, "message") : cloud::stringAt(*parsed, "error");
    }
    if (message.empty()) message = "The Google Drive service answered with status " + std::to_string(status) + ".";
    return NSError::errorWithDescription(std::string(GoogleDriveErrorDomain), status, message);
}

void GoogleDriveHTTPClient::insertFile(const FileMetadata& metadata, const std::filesystem::path& file, bool ocr, InsertHandlers handlers) {
    nlohmann::json fileJSON = {{"title", metadata.title}, {"mimeType", metadata.mimeType}};
    if (metadata.parentId) fileJSON["parents"] = nlohmann::json::array({{{"id", *metadata.parentId}}});
    // The body is shared by the request maker and the completion, so the temporary file lasts
    // through every retry and is deleted only after the result has been handled.
    auto body = std::make_shared<RelatedBody>();
    if (!body->write(fileJSON, metadata.mimeType, file)) {
        NSError error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorFileDoesNotExist, "The file to upload could not be read.");
        onMain([handlers, error] { handlers.completion(std::nullopt, error); });
        return;
    }
    std::error_code ec;
    const auto length = static_cast<int64_t>(std::filesystem::file_size(file, ec));
    // For example, with ocr on, the path is /upload/drive/v2/files with uploadType=multipart and
    // ocr=true as its query.
    const std::string path = "/upload/drive/v2/files" + cloud::queryString({{"uploadType", "multipart"}, {"ocr", ocr ? "true" : "false"}});
    auto make = [path, body](NSError* error) -> std::optional<URLClientRequest> {
        auto request = requestFor(path, error, true);
        if (!request) return std::nullopt;
        request->request.setHTTPMethod("POST");
        request->request.setValueForHTTPHeaderField("multipart/related; boundary=" + body->boundary, "Content-Type");
        request->bodyFile = body->path;
        return request;
    };
    // The client reports a fraction, which is scaled to the file's length: 0.25 of a 4000-byte
    // file is reported as (1000, 4000).
    auto progress = handlers.progress ? std::function<void(double)>([handlers, length](double fraction) {
        handlers.progress(static_cast<int64_t>(fraction * static_cast<double>(length)), length);
    }) : std::function<void(double)>();
    run(authorization_, make, progress, [handlers, body](const URLClientResult& result) {
        // A non-2xx answer or a transport error goes out as that error; a 2xx answer whose body is
        // not a JSON object is reported as malformed, not as success.
        if (!succeeded(result)) return handlers.completion(std::nullopt, failureOfResult(result));
        auto parsed = cloud::parseJSONObject(result.data);
        if (!parsed) return handlers.completion(std::nullopt, cloud::malformedAnswerError("Google Drive", result.response.statusCode));
        handlers.completion(parsed, std::nullopt);
    });
}

namespace {
// One listing across all its pages: ids grows page by page until the listing completes once, with
// every id or with an error.
struct Listing {
    std::string folderId;
    std::string query;
    int maxResults = 0;
    std::vector<std::string> ids;
    std::function<void(const std::optional<std::vector<std::string>>&, const std::optional<NSError>&)> completion;
    std::shared_ptr<CloudAuthorization> authorization;
};

void listPage(std::shared_ptr<Listing> listing, const std::string& pageToken) {
    std::map<std::string, std::string> parameters{{"q", listing->query}, {"maxResults", std::to_string(listing->maxResults)}};
    if (!pageToken.empty()) parameters["pageToken"] = pageToken;
    const std::string path = "/drive/v2/files/" + cloud::encodeQueryValue(listing->folderId) + "/children" + cloud::queryString(parameters);
    // Each page is its own run, with its own retries and token refresh; a failure on any page ends
    // the whole listing and drops the ids already gathered.
    run(listing->authorization, [path](NSError* error) { return requestFor(path, error); }, nullptr, [listing, pageToken](const URLClientResult& result) {
        if (!succeeded(result)) return listing->completion(std::nullopt, failureOfResult(result));
        auto parsed = cloud::parseJSONObject(result.data);
        // A page without "items" counts as empty, while "items" that is not an array makes the
        // answer malformed.
        if (!parsed || (parsed->contains("items") && !(*parsed)["items"].is_array()))
            return listing->completion(std::nullopt, cloud::malformedAnswerError("Google Drive", result.response.statusCode));
        if (parsed->contains("items")) {
            for (const auto& item : (*parsed)["items"]) {
                const std::string id = cloud::stringAt(item, "id");
                // One item without an id fails the whole listing, not just that item.
                if (id.empty()) return listing->completion(std::nullopt, cloud::malformedAnswerError("Google Drive", result.response.statusCode));
                listing->ids.push_back(id);
            }
        }
        // The limit is checked after each page, so going over it fails the listing instead of
        // cutting it short: 19,900 ids plus a page of 150 gives 20,050 and an error.
        if (listing->ids.size() > GoogleDriveHTTPClient::kMaximumChildren)
            return listing->completion(std::nullopt, cloud::malformedAnswerError("Google Drive", result.response.statusCode));
        const std::string next = cloud::stringAt(*parsed, "nextPageToken");
        // A page token that repeats would page for ever.
        if (!next.empty() && next != pageToken) return listPage(listing, next);
        listing->completion(listing->ids, std::nullopt);
    });
}

// next is where the following batch begins; each hears every id's outcome and done is called once
// at the end.
struct Lookup {
    std::vector<std::string> ids;
    std::size_t next = 0;
    std::function<void(const std::string&, const std::optional<nlohmann::json>&, const std::optional<NSError>&)> each;
    std::function<void(const std::optional<NSError>&)> done;
    std::shared_ptr<CloudAuthorization> authorization;
};

// One batch at a time: its lookups run side by side; the next batch starts when all have ended.
void runBatch(std::shared_ptr<Lookup> lookup) {
    // Reached once every id has been tried, this ends the lookup with success even if some single
    // lookups failed.
    if (lookup->next >= lookup->ids.size()) return lookup->done(std::nullopt);
    // With 250 ids and a batch size of 100, the batches cover 0–100, 100–200 and 200–250.
    const std::size_t end = std::min(lookup->ids.size(), lookup->next + static_cast<std::size_t>(GoogleDriveHTTPClient::batchSize()));
    // All lookups of a batch share this counter and the first transport error; the callback that
    // brings the counter to zero decides whether to go on.
    auto remaining = std::make_shared<std::size_t>(end - lookup->next);
    auto transportFailure = std::make_shared<std::optional<NSError>>();
    for (std::size_t i = lookup->next; i < end; ++i) {
        const std::string id = lookup->ids[i];
        const std::string path = "/drive/v2/files/" + cloud::encodeQueryValue(id);
        run(lookup->authorization, [path](NSError* error) { return requestFor(path, error); }, nullptr,
            [lookup, id, remaining, transportFailure](const URLClientResult& result) {
                if (!succeeded(result)) {
                    // Only a failure with no answer is kept for the batch. An HTTP error such as a
                    // 404 reaches each but does not stop the next batch.
                    if (result.error && !*transportFailure) *transportFailure = *result.error;
                    lookup->each(id, std::nullopt, failureOfResult(result));
                } else if (auto parsed = cloud::parseJSONObject(result.data)) {
                    lookup->each(id, parsed, std::nullopt);
                } else {
                    lookup->each(id, std::nullopt, cloud::malformedAnswerError("Google Drive", result.response.statusCode));
                }
                if (--*remaining > 0) return;
                // A lookup that got no answer at all (the connection failed) fails the batch as a whole.
                if (*transportFailure) return lookup->done(*transportFailure);
                runBatch(lookup);
            });
    }
    // The next call of runBatch, made from the last completion of this batch, starts from here.
    lookup->next = end;
}
}  // namespace

// The listing starts with an empty page token, which leaves pageToken out of the first request.
void GoogleDriveHTTPClient::listChildren(const std::string& folderId, const std::string& query, int maxResults,
                                         std::function<void(const std::optional<std::vector<std::string>>&, const std::optional<NSError>&)> completion) {
    auto listing = std::make_shared<Listing>();
    listing->folderId = folderId;
    listing->query = query;
    listing->maxResults = maxResults;
    listing->completion = std::move(completion);
    listing->authorization = authorization_;
    listPage(listing, "");
}

void GoogleDriveHTTPClient::getFiles(const std::vector<std::string>& ids,
                                     std::function<void(const std::string&, const std::optional<nlohmann::json>&, const std::optional<NSError>&)> each,
                                     std::function<void(const std::optional<NSError>&)> done) {
    auto lookup = std::make_shared<Lookup>();
    lookup->ids = ids;
    lookup->each = std::move(each);
    lookup->done = std::move(done);
    lookup->authorization = authorization_;
    // With no ids, done is still posted to the main queue, so the caller always hears the outcome
    // after getFiles has returned and never during the call.
    if (ids.empty()) {
        onMain([lookup] { lookup->done(std::nullopt); });
        return;
    }
    runBatch(lookup);
}
