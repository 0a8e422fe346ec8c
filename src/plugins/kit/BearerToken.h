#pragma once
// What may follow "Bearer " in an Authorization header: one b64token, that is letters, digits and
// "-._~+/", then any number of "=". Every connector that sends a bearer token builds its header
// here, and a sign-in stores no access token this refuses, so that no request goes out with a
// token cut short (a NUL), a header dropped (a line break) or nothing after "Bearer".

#include <optional>
#include <string>
#include <string_view>

bool isBearerToken(std::string_view token);

// "Bearer <token>", or none when the token is empty or not a b64token (the caller then treats it
// as no token at all).
std::optional<std::string> bearerAuthorization(std::string_view token);
