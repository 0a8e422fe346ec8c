/*
 * Checks that an access token has the b64token form of RFC 6750 (letters, digits, '-', '.', '_',
 * '~', '+' and '/', then optional trailing '=') before it goes into an Authorization header as
 * "Bearer <token>".
 */
#include "plugins/kit/BearerToken.h"

#include "Logging/Logging.h"

namespace {

bool isB64TokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~' || c == '+' || c == '/';
}

}  // namespace

bool isBearerToken(std::string_view token) {
    std::size_t end = token.size();
    while (end > 0 && token[end - 1] == '=') --end;
    if (end == 0) return false;
    for (std::size_t i = 0; i < end; ++i)
        if (!isB64TokenCharacter(token[i])) return false;
    return true;
}

std::optional<std::string> bearerAuthorization(std::string_view token) {
    if (isBearerToken(token)) return "Bearer " + std::string(token);
    // Said without the token: whatever it holds stays out of the log.
    if (!token.empty()) FVLogWarn("An access token that an Authorization header cannot carry was not sent");
    return std::nullopt;
}
