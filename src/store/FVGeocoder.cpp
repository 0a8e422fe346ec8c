/*
 * Follows the device's location and turns each reported position into a city and a country through
 * a reverse lookup. create wraps a new geocoder in a shared_ptr before starting updates, because
 * the location manager's delegate is a weak pointer to the geocoder. Each update stores its
 * coordinates and then starts a lookup whose answer sets the city and country. Every field is read
 * and written under mutex_.
 */
#include "store/FVGeocoder.h"

#include "CoreLocation/CLGeocoder.h"
#include "Logging/Logging.h"
#include "store/FVEnvironment.h"

std::shared_ptr<FVGeocoder> FVGeocoder::create() {
    // The object is owned by a shared_ptr before startUpdatingLocation runs. Without that, the
    // weak_from_this in locationManager would give an empty delegate.
    auto geocoder = std::shared_ptr<FVGeocoder>(new FVGeocoder());
    geocoder->startUpdatingLocation();
    return geocoder;
}

std::shared_ptr<FVGeocoder> FVGeocoder::sharedGeocoder() {
    auto& environment = FVEnvironment::sharedFVEnvironment();
    if (auto geocoder = environment.geocoder()) return geocoder;
    auto geocoder = create();
    environment.setGeocoder(geocoder);
    return geocoder;
}

std::shared_ptr<CLLocationManager> FVGeocoder::locationManager() {
    std::lock_guard lock(mutex_);
    if (!manager_) {
        manager_ = CLLocationManager::create();
        manager_->setDesiredAccuracy(kCLLocationAccuracyKilometer);
        manager_->setDelegate(weak_from_this());
    }
    return manager_;
}

void FVGeocoder::startUpdatingLocation() {
    auto manager = locationManager();
    const auto status = CLLocationManager::authorizationStatus();
    // Without authorization nothing starts here; the authorization-change callback calls this
    // again once the user answers.
    if (status == kCLAuthorizationStatusAuthorizedAlways || status == kCLAuthorizationStatusAuthorizedWhenInUse)
        manager->startUpdatingLocation();
}

void FVGeocoder::requestLocationAuthorization() {
    auto manager = locationManager();
    // When the manager cannot ask for when-in-use permission, it starts updating straight away.
    if (manager->respondsToRequestWhenInUseAuthorization()) manager->requestWhenInUseAuthorization();
    else manager->startUpdatingLocation();
}

CLLocationCoordinate2D FVGeocoder::coordinates() const {
    std::lock_guard lock(mutex_);
    return coordinates_;
}

std::optional<std::string> FVGeocoder::city() const {
    std::lock_guard lock(mutex_);
    return city_;
}

std::optional<std::string> FVGeocoder::country() const {
    std::lock_guard lock(mutex_);
    return country_;
}

void FVGeocoder::locationManagerDidChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus) {
    startUpdatingLocation();
}

void FVGeocoder::locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) {
    if (locations.empty()) return;
    // Only the first location of a batch is used.
    const CLLocation& location = locations.front();
    {
        std::lock_guard lock(mutex_);
        coordinates_ = location.coordinate();
    }
    // Each update starts a lookup of its own; the geocoder of the latest one is kept until it answers.
    auto reverse = CLGeocoder::create();
    {
        std::lock_guard lock(mutex_);
        reverseGeocoder_ = reverse;
    }
    // The lookup holds only a weak pointer, so an answer that comes after the geocoder is
    // released, for example after resetForTesting replaces it, changes nothing.
    std::weak_ptr<FVGeocoder> weakSelf = weak_from_this();
    reverse->reverseGeocodeLocationCompletionHandler(
        location, [weakSelf](const std::vector<CLPlacemark>& placemarks, const std::optional<NSError>& error) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (error) {
                FVLogError("Reverse geocoder failed with error: {}", error->description());
                return;
            }
            // An answer without a place means the place is no longer known, not the old one.
            std::lock_guard lock(self->mutex_);
            // An answer with no placemarks clears both values instead of keeping the previous
            // place.
            self->city_ = placemarks.empty() ? std::nullopt : placemarks.front().locality;
            self->country_ = placemarks.empty() ? std::nullopt : placemarks.front().country;
        });
}
