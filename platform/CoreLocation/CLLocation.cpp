/*
 * Computes great-circle distances between locations with the haversine formula on a spherical
 * Earth, and formats a location as text.
 */
#include "CoreLocation/CLLocation.h"

#include <cmath>
#include <cstdio>

CLLocationDistance CLLocation::distanceFromLocation(const CLLocation& other) const {
    constexpr double earthRadius = 6371000.0;
    constexpr double radians = M_PI / 180.0;
    double lat1 = coordinate_.latitude * radians, lat2 = other.coordinate_.latitude * radians;
    double dLat = lat2 - lat1;
    double dLon = (other.coordinate_.longitude - coordinate_.longitude) * radians;
    double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Clamping sqrt(h) to 1 keeps asin inside its domain when rounding pushes h just above 1 for
    // nearly antipodal points.
    return 2 * earthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

std::string CLLocation::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "<%+.8f,%+.8f> +/- %.2fm", coordinate_.latitude, coordinate_.longitude,
                  horizontalAccuracy_);
    return text;
}
