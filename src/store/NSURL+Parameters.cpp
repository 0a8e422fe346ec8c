#include "store/NSURL+Parameters.h"

#include "Foundation/NSString+PercentEncoding.h"

namespace NSURLParameters {

namespace {
constexpr const char* kAssociationKey = "NSURLParameters";

// A malformed escape ("%zz", or bytes that are not UTF-8) leaves the text as it came, so a bad
// link can neither crash the app nor drop the rest of its parameters.
std::string decode(std::string_view text) {
    return NSStringPercentEncoding::stringByRemovingPercentEncoding(text).value_or(std::string(text));
}
}  // namespace

// Tokens end only at "&"; "&" and "?" are skipped where a token would begin, so a "?" inside a
// value (a link passed as a parameter) stays part of it.
Parameters parseQuery(std::string_view text) {
    Parameters result;
    const auto question = text.find('?');
    if (question == std::string_view::npos) return result;
    std::string_view rest = text.substr(question);
    for (;;) {
        const auto start = rest.find_first_not_of("&?");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find('&');
        const std::string_view token = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        const auto equals = token.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view value = token.substr(equals + 1);
        // Parts after a second "=" are dropped.
        value = value.substr(0, value.find('='));
        result[decode(token.substr(0, equals))] = decode(value);
    }
    return result;
}

std::optional<Parameters> parameters(const NSURL& url) {
    if (url.isFileURL()) return std::nullopt;
    const std::any stored = url.associatedObject(kAssociationKey);
    if (const auto* known = std::any_cast<Parameters>(&stored)) return *known;
    Parameters parsed = parseQuery(url.absoluteString());
    url.setAssociatedObject(kAssociationKey, parsed);
    return parsed;
}

std::optional<std::string> parameterForKey(const NSURL& url, const std::string& key) {
    const auto all = parameters(url);
    if (!all) return std::nullopt;
    const auto it = all->find(key);
    if (it == all->end()) return std::nullopt;
    return it->second;
}

void setParameters(const NSURL& url, Parameters parameters) { url.setAssociatedObject(kAssociationKey, std::move(parameters)); }

}  // namespace NSURLParameters
