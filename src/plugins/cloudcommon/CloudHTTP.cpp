/*
 * Implements the helpers the cloud clients share: settings read from the preferences, base
 * addresses trimmed of trailing slashes, one lazily made HTTP client guarded by a mutex, bounded
 * JSON parsing, the two error builders, and percent-encoding of paths and query values. It also
 * holds the in-memory authorization's refresh, which counts each call, asks the test's refresher
 * and answers on the main queue.
 */
#include "plugins/cloudcommon/CloudHTTP.h"

#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/BoundedJSON.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUserDefaults.h"
#include "Network/NSURLError.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/kit/ServiceSettings.h"

namespace cloud {

std::string setting(const std::string& key) { return serviceSetting(key); }

long integerSetting(const std::string& key, long fallback) {
    auto value = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    if (!value) return fallback;
    if (value->isNumber()) return static_cast<long>(value->integerValue());
    // A string is parsed with std::stol, so "42abc" gives 42, while "abc" or an out-of-range
    // number gives the fallback.
    if (value->isString()) {
        try {
            return std::stol(value->asString());
        } catch (...) {
            return fallback;
        }
    }
    return fallback;
}

std::optional<std::string> baseURL(const std::string& key, NSError* error) {
    auto url = serviceBaseURL(key, error);
    if (!url) return std::nullopt;
    std::string base = url->absoluteString();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::optional<std::string> baseURL(const std::string& key, const std::string& fallbackKey, NSError* error) {
    // The choice depends only on whether `key` is set, not on whether it is usable: a set but
    // refused address gives an error rather than falling back.
    return baseURL(serviceSetting(key).empty() ? fallbackKey : key, error);
}

namespace {
std::mutex clientMutex;
std::shared_ptr<URLClient>& storedClient() {
    static std::shared_ptr<URLClient> client;
    return client;
}
}  // namespace

std::shared_ptr<URLClient> sharedURLClient() {
    std::lock_guard lock(clientMutex);
    // Made on first use under the lock; a null client set by a test is replaced by a fresh default
    // here.
    if (!storedClient()) storedClient() = std::make_shared<URLClient>();
    return storedClient();
}

void setSharedURLClientForTesting(std::shared_ptr<URLClient> client) {
    std::lock_guard lock(clientMutex);
    storedClient() = std::move(client);
}

std::optional<nlohmann::json> parseJSONObject(const NSData& data) {
    // The size is checked before parsing, so an answer over 8 MiB is refused without being parsed;
    // empty data is refused too.
    if (data.empty() || data.size() > kMaximumJSONAnswer) return std::nullopt;
    auto parsed = parseBoundedJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), kMaximumJSONDepth);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

NSError malformedAnswerError(const std::string& service, long status) {
    Value::Dictionary info{{std::string(NSLocalizedDescriptionKey), Value("The " + service + " service sent an answer that could not be read.")}};
    if (status) info[std::string(NSURLErrorHTTPStatusCodeKey)] = Value(status);
    return NSError(std::string(NSURLErrorDomain), NSURLErrorBadServerResponse, std::move(info));
}

NSError missingTokenError(std::string_view domain, const std::string& service, const std::optional<NSError>& renewal) {
    // Only a renewal that failed in transport keeps its own error; any other renewal error becomes
    // the plain 401.
    if (renewal && renewal->domain() == NSURLErrorDomain) return *renewal;
    return NSError::errorWithDescription(std::string(domain), 401, "Not signed in to " + service + ".");
}

std::string encodePath(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // Each segment, empty ones included, is encoded on its own: "/a b/c" gives "/a%20b/c", and
        // leading or doubled slashes stay.
        out += NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start), NSURLCharacterSet::URLUnreserved);
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

std::string encodeQueryValue(const std::string& value) {
    return NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(value, NSURLCharacterSet::URLUnreserved);
}

std::string queryString(const std::map<std::string, std::string>& parameters) {
    std::string out;
    // std::map iterates keys in sorted order, so {b:2, a:1} always gives "?a=1&b=2".
    for (const auto& [key, value] : parameters) out += (out.empty() ? "?" : "&") + encodeQueryValue(key) + "=" + encodeQueryValue(value);
    return out;
}

std::string stringAt(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return found->get<std::string>();
    // Integer ids come back as decimal text, so 123 and "123" read the same; other types give
    // empty.
    if (found->is_number_integer()) return std::to_string(found->get<long long>());
    return {};
}

}  // namespace cloud

void StaticCloudAuthorization::refresh(std::function<void(std::optional<NSError>)> completion) {
    Refresher refresher;
    {
        std::lock_guard lock(mutex_);
        // The count goes up before the refresher is looked at, so a refresh with no refresher set
        // still counts.
        ++refreshes_;
        refresher = refresher_;
    }
    // The refresher runs outside the lock, so it and setAccessToken below can take the mutex
    // without deadlock.
    std::optional<std::string> token = refresher ? refresher() : std::nullopt;
    if (token) setAccessToken(*token);
    // The completion is posted even when the refresher answered at once, so callers never hear
    // back from inside refresh().
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion), ok = token.has_value()] {
        if (ok) completion(std::nullopt);
        else completion(NSError::errorWithDescription("OAuth2", 401, "The sign-in could not be renewed. Please sign in again."));
    });
}
