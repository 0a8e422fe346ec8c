#pragma once
// What a reverse geocoding says about a place. A part the service does not know has no value.

#include <optional>
#include <string>

#include "CoreLocation/CLLocation.h"

struct CLPlacemark {
    std::optional<CLLocation> location;
    std::optional<std::string> name;
    std::optional<std::string> thoroughfare;
    std::optional<std::string> subThoroughfare;
    std::optional<std::string> locality;
    std::optional<std::string> subLocality;
    std::optional<std::string> administrativeArea;
    std::optional<std::string> subAdministrativeArea;
    std::optional<std::string> postalCode;
    std::optional<std::string> ISOcountryCode;
    std::optional<std::string> country;
};
