#pragma once
// Pieces the cloud clients share: their deployment settings, the one HTTP client, JSON answers
// read within bounds, and the encodings of paths and query values.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Foundation/BoundedJSON.h"
#include "Foundation/NSError.h"
#include "Network/URLClient.h"

namespace cloud {

// A deployment setting of the preferences ("DropboxAppKey"); empty when not set. Never logged.
std::string setting(const std::string& key);
// A service's base URL from the setting `key`, without a trailing "/": https, or http to the
// loopback address only. Missing or refused: nullopt and an error naming the setting.
std::optional<std::string> baseURL(const std::string& key, NSError* error);
// The same from `key` when it is set, else from `fallbackKey` (an upload address that defaults to
// the service's base address).
std::optional<std::string> baseURL(const std::string& key, const std::string& fallbackKey, NSError* error);
// An integer setting, `fallback` when unset or not a number.
long integerSetting(const std::string& key, long fallback);

// The client every cloud connector's requests go through (one network thread for the process).
std::shared_ptr<URLClient> sharedURLClient();
// Tests put a client of their own configuration in its place; none goes back to the default.
void setSharedURLClientForTesting(std::shared_ptr<URLClient> client);

// The largest JSON answer read; anything longer is a malformed answer.
inline constexpr std::size_t kMaximumJSONAnswer = 8 * 1024 * 1024;
inline constexpr int kMaximumJSONDepth = kBoundedJSONMaximumDepth;

// The answer's JSON object; nullopt when it is not one (empty, malformed, too deep, not an object).
std::optional<nlohmann::json> parseJSONObject(const NSData& data);

// "The <service> service sent an answer that could not be read." in NSURLErrorDomain
// (NSURLErrorBadServerResponse), the HTTP status kept.
NSError malformedAnswerError(const std::string& service, long status);

// What a request ends with when there is no access token to send, in place of being sent with an
// empty one: code 401 of `domain` ("Not signed in to <service>."), as the service's refusal would
// be; a renewal that could not reach the service (`renewal`, NSURLErrorDomain) keeps its own error.
NSError missingTokenError(std::string_view domain, const std::string& service, const std::optional<NSError>& renewal = std::nullopt);

// Each "/"-separated segment percent-encoded, the slashes kept.
std::string encodePath(const std::string& path);
// One query key or value.
std::string encodeQueryValue(const std::string& value);
// "?k=v&k2=v2" (empty for no parameters).
std::string queryString(const std::map<std::string, std::string>& parameters);

// A JSON string value, or empty when the key is missing or not a string.
std::string stringAt(const nlohmann::json& object, const char* key);

}  // namespace cloud
