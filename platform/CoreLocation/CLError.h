#pragma once
#include <string_view>

inline constexpr std::string_view kCLErrorDomain = "kCLErrorDomain";

enum CLError : long {
    kCLErrorLocationUnknown = 0,
    kCLErrorDenied = 1,
    kCLErrorNetwork = 2,
    kCLErrorGeocodeFoundNoResult = 8,
    kCLErrorGeocodeCanceled = 10,
};
