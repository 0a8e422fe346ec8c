#pragma once
// Reverse geocoding without a network: the answers are scripted, one per request in the order they
// were queued (placemarks, or an error); with none queued a request fails with kCLErrorNetwork.
// The completion runs on the main queue.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CoreLocation/CLError.h"
#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLPlacemark.h"
#include "Foundation/NSError.h"

using CLGeocodeCompletionHandler =
    std::function<void(const std::vector<CLPlacemark>& placemarks, const std::optional<NSError>& error)>;

class CLGeocoder : public std::enable_shared_from_this<CLGeocoder> {
public:
    static std::shared_ptr<CLGeocoder> create();

    void reverseGeocodeLocationCompletionHandler(const CLLocation& location, CLGeocodeCompletionHandler completion);
    // A request still pending completes with kCLErrorGeocodeCanceled.
    void cancelGeocode();
    bool isGeocoding() const;

    // The script.
    static void enqueueAnswer(std::vector<CLPlacemark> placemarks);
    static void enqueueError(NSError error);
    // The locations asked about so far, oldest first.
    static std::vector<CLLocation> requestedLocations();
    static void resetSimulation();

private:
    CLGeocoder() = default;
    struct Pending;
    std::shared_ptr<Pending> pending_;
};
