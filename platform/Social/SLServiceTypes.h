#pragma once
// The social services the device knows, as the platform names them.

#include <string_view>

inline constexpr std::string_view SLServiceTypeTwitter = "social.service.twitter";
inline constexpr std::string_view SLServiceTypeFacebook = "social.service.facebook";
