#pragma once
// What the fake cloud services share: the bearer-token check with its switches, multipart bodies,
// opaque ids of stored items, and the switches that make an answer fail.
//
// Switches (GET /_switch/NAME?value=V):
//   expire-tokens=1   every access token but one from a refresh ("fake-access-NAME-K", or a test's
//                     own "fresh-…") is answered 401
//   fail=CODE         every service request is answered with the status CODE (401, 403, 409, 503, 507…)
//   fail-once=CODE    the next service request only
//   stall=1           the service's answers never come
//   cut=1             uploads are cut off halfway
//   malformed=1       the service's JSON answers are broken
//   page-size=N       listings come in pages of at most N entries

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FakeService.h"

namespace fake {

struct Part {
    std::string headers;  // the part's header lines, as sent
    std::string body;
};
// The parts of a multipart body; empty when the content type has no boundary.
std::vector<Part> multipartParts(const std::string& contentType, const std::string& body);
// A header field's value within a part's header lines.
std::string partHeader(const Part& part, const std::string& name);

std::string hexEncode(const std::string& text);
std::optional<std::string> hexDecode(const std::string& text);
// A relative path with no "..", no empty or absolute start: what may name a stored item.
bool safeRelative(const std::string& path);

// The answer a switch asks for instead of the service's own (token check, fail, stall, malformed
// is left to the caller); nullopt when the request goes on.
std::optional<Answer> switchedAnswer(const Request& request, bool upload);
// The service's own answer with the malformed switch applied.
Answer finish(Answer answer);

}  // namespace fake
