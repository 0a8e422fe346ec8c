#pragma once
// The device's location service. Linux has no such service, so the device is simulated for the
// whole process: its authorization, the answer to an authorization request (denied unless set),
// and the locations it reports are set by the caller (a test, or a setting of the app). Delegate
// callbacks arrive on the main queue, as on the platform.

#include <memory>
#include <optional>
#include <vector>

#include "CoreLocation/CLLocation.h"
#include "Foundation/NSError.h"

enum CLAuthorizationStatus {
    kCLAuthorizationStatusNotDetermined = 0,
    kCLAuthorizationStatusRestricted = 1,
    kCLAuthorizationStatusDenied = 2,
    kCLAuthorizationStatusAuthorizedAlways = 3,
    kCLAuthorizationStatusAuthorizedWhenInUse = 4,
};

class CLLocationManager;

class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>&) {}
    virtual void locationManagerDidFailWithError(CLLocationManager&, const NSError&) {}
    virtual void locationManagerDidChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus) {}
};

class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
public:
    static std::shared_ptr<CLLocationManager> create();
    ~CLLocationManager();

    static CLAuthorizationStatus authorizationStatus();
    static bool locationServicesEnabled();

    void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<CLLocationManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDesiredAccuracy(CLLocationAccuracy accuracy) { desiredAccuracy_ = accuracy; }
    CLLocationAccuracy desiredAccuracy() const { return desiredAccuracy_; }
    void setDistanceFilter(CLLocationDistance distance) { distanceFilter_ = distance; }
    CLLocationDistance distanceFilter() const { return distanceFilter_; }

    // While the status is not determined, the simulated user answers (see
    // setAnswerToAuthorizationRequest) and every manager's delegate hears of the change.
    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();
    bool respondsToRequestWhenInUseAuthorization() const { return true; }

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return updating_; }
    // The last location this manager reported.
    std::optional<CLLocation> location() const { return location_; }

    // The simulated device.
    static void setAuthorizationStatus(CLAuthorizationStatus status);
    static void setAnswerToAuthorizationRequest(CLAuthorizationStatus status);
    // Reported to every manager that is updating while the app is authorized.
    static void pushLocations(const std::vector<CLLocation>& locations);
    static void pushError(const NSError& error);
    // Back to not determined, denied on request, no managers' state touched.
    static void resetSimulation();

private:
    CLLocationManager() = default;
    void request(CLAuthorizationStatus wanted);

    std::weak_ptr<CLLocationManagerDelegate> delegate_;
    CLLocationAccuracy desiredAccuracy_ = kCLLocationAccuracyBest;
    CLLocationDistance distanceFilter_ = kCLDistanceFilterNone;
    bool updating_ = false;
    std::optional<CLLocation> location_;
};
