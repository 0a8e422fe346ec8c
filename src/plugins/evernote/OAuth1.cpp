/*
 * Builds OAuth 1.0a signed query strings and reads the service's form-encoded answers. signedQuery
 * appends the protocol parameters, passes the list to signatureBaseString (which percent-encodes
 * and sorts its own copy) and to signature (HMAC-SHA1, then base64), and appends the result.
 * makeNonce supplies the per-request value, and parseFormEncoded splits token answers into a map.
 * Apart from the nonce fallback counter, the functions keep no state.
 */
#include "plugins/evernote/OAuth1.h"

#include <algorithm>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "Foundation/NSData.h"
#include "Foundation/NSString+PercentEncoding.h"

namespace oauth1 {

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Each byte outside the unreserved set is escaped separately, so a multi-byte UTF-8
            // character becomes several %XX groups; "a b" gives "a%20b".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string signatureBaseString(std::string_view method, std::string_view baseURL, Parameters parameters) {
    for (auto& [name, value] : parameters) {
        name = percentEncode(name);
        value = percentEncode(value);
    }
    // Sorting happens after encoding, so pairs order by encoded name, then by encoded value when a
    // name repeats.
    std::sort(parameters.begin(), parameters.end());
    std::string normalized;
    for (const auto& [name, value] : parameters) {
        if (!normalized.empty()) normalized += '&';
        normalized += name + "=" + value;
    }
    return std::string(method) + "&" + percentEncode(baseURL) + "&" + percentEncode(normalized);
}

std::string signature(std::string_view baseString, std::string_view consumerSecret, std::string_view tokenSecret) {
    // The "&" stays even when the token secret is empty, as in the temporary-credential request,
    // so the key then ends in "&".
    const std::string key = percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(baseString.data()),
         baseString.size(), digest, &length);
    return base64EncodedString(NSData(digest, digest + length));
}

std::string signedQuery(std::string_view method, std::string_view baseURL, Parameters parameters,
                        const Consumer& consumer, std::string_view token, std::string_view tokenSecret,
                        std::string_view nonce, std::int64_t timestamp) {
    parameters.emplace_back("oauth_consumer_key", consumer.key);
    parameters.emplace_back("oauth_nonce", std::string(nonce));
    parameters.emplace_back("oauth_signature_method", "HMAC-SHA1");
    parameters.emplace_back("oauth_timestamp", std::to_string(timestamp));
    parameters.emplace_back("oauth_version", "1.0");
    if (!token.empty()) parameters.emplace_back("oauth_token", std::string(token));
    // The base string is taken before oauth_signature is added, so the signature never covers
    // itself; the query below keeps insertion order.
    const std::string base = signatureBaseString(method, baseURL, parameters);
    parameters.emplace_back("oauth_signature", signature(base, consumer.secret, tokenSecret));
    std::string query;
    for (const auto& [name, value] : parameters) {
        if (!query.empty()) query += '&';
        query += percentEncode(name) + "=" + percentEncode(value);
    }
    return query;
}

std::string makeNonce() {
    unsigned char bytes[16];
    // The 16 random bytes become 32 lower-case hex digits.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The nonce only has to be unique per timestamp; a failed generator still gets a distinct one.
        static std::uint64_t counter = 0;
        return "n" + std::to_string(++counter);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string nonce;
    for (unsigned char b : bytes) {
        nonce += kHex[b >> 4];
        nonce += kHex[b & 15];
    }
    return nonce;
}

std::map<std::string, std::string> parseFormEncoded(std::string_view text) {
    std::map<std::string, std::string> values;
    auto decode = [](std::string piece) {
        // '+' becomes a space before percent-decoding, so an encoded plus "%2B" still comes out as
        // '+'.
        std::replace(piece.begin(), piece.end(), '+', ' ');
        return NSStringPercentEncoding::stringByRemovingPercentEncoding(piece).value_or(piece);
    };
    while (!text.empty()) {
        const auto end = text.find('&');
        const std::string_view pair = text.substr(0, end);
        // Empty pieces between "&&" are skipped, and a name without "=" gets an empty value:
        // "a=1&&b" yields a="1" and b="".
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            const std::string name(pair.substr(0, equals));
            const std::string value = equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1));
            values[decode(name)] = decode(value);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return values;
}

}  // namespace oauth1
