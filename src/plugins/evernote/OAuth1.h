#pragma once
// OAuth 1.0a request signing (HMAC-SHA1), as the note service's sign-in asks for it: the
// temporary-credential and token requests carry their protocol parameters in the query.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oauth1 {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// RFC 3986 unreserved characters stay, every other byte becomes %XX (upper-case hex).
std::string percentEncode(std::string_view text);
// METHOD&encoded base URL&encoded sorted parameters.
std::string signatureBaseString(std::string_view method, std::string_view baseURL, Parameters parameters);
// Base64 of HMAC-SHA1 keyed by encoded consumer secret & encoded token secret.
std::string signature(std::string_view baseString, std::string_view consumerSecret, std::string_view tokenSecret);

struct Consumer {
    std::string key;
    std::string secret;
};

// The query (without "?") of a signed request: the given parameters plus oauth_consumer_key,
// oauth_nonce, oauth_signature_method, oauth_timestamp, oauth_version (and oauth_token when a
// token is given), and oauth_signature.
std::string signedQuery(std::string_view method, std::string_view baseURL, Parameters parameters,
                        const Consumer& consumer, std::string_view token, std::string_view tokenSecret,
                        std::string_view nonce, std::int64_t timestamp);
// A fresh random nonce.
std::string makeNonce();
// "a=1&b=2" into its decoded pairs (the last of a repeated name wins); a malformed escape keeps the raw text.
std::map<std::string, std::string> parseFormEncoded(std::string_view text);

}  // namespace oauth1
