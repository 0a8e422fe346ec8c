#pragma once
// The query parameters of a URL, parsed on first request and kept with the URL.

#include <map>
#include <optional>
#include <string>

#include "Foundation/NSURL.h"

namespace NSURLParameters {
using Parameters = std::map<std::string, std::string>;
// No value for file URLs.
std::optional<Parameters> parameters(const NSURL& url);
std::optional<std::string> parameterForKey(const NSURL& url, const std::string& key);
inline std::optional<std::string> objectForKeyedSubscript(const NSURL& url, const std::string& key) {
    return parameterForKey(url, key);
}
void setParameters(const NSURL& url, Parameters parameters);
// The parsing itself, on a URL's absolute text.
Parameters parseQuery(std::string_view absoluteString);
}  // namespace NSURLParameters
