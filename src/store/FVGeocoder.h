#pragma once
// The current place for document names: follows the device's location while the app is allowed to
// use it, and keeps the city and country of the last successful reverse geocoding. Callbacks arrive
// on the main thread; the values may be read from any queue.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLLocationManager.h"

class CLGeocoder;

class FVGeocoder : public CLLocationManagerDelegate, public std::enable_shared_from_this<FVGeocoder> {
public:
    // A geocoder that starts following the location at once when authorized.
    static std::shared_ptr<FVGeocoder> create();
    // The environment's geocoder, made and installed there on first use.
    static std::shared_ptr<FVGeocoder> sharedGeocoder();

    void requestLocationAuthorization();
    void startUpdatingLocation();
    // Of the last location reported; both 0 before any.
    CLLocationCoordinate2D coordinates() const;
    std::optional<std::string> city() const;
    std::optional<std::string> country() const;
    std::shared_ptr<CLLocationManager> locationManager();

    void locationManagerDidUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) override;
    void locationManagerDidChangeAuthorizationStatus(CLLocationManager& manager, CLAuthorizationStatus status) override;

private:
    FVGeocoder() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<CLLocationManager> manager_;
    std::shared_ptr<CLGeocoder> reverseGeocoder_;
    CLLocationCoordinate2D coordinates_;
    std::optional<std::string> city_;
    std::optional<std::string> country_;
};
