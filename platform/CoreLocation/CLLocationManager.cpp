/*
 * Simulates one location service for the whole process in a mutex-guarded Simulation:
 * authorization status, the scripted answer to a request, the last pushed locations and weak
 * references to managers made by create. Status changes, locations and errors fan out as one
 * main-queue block per live manager. Each block holds its manager weakly and rechecks it before
 * calling the delegate.
 */
#include "CoreLocation/CLLocationManager.h"

#include <algorithm>
#include <mutex>

#include "Dispatch/Dispatch.h"

namespace {

// The simulated device, shared by every manager of the process as the real service is.
struct Simulation {
    std::mutex mutex;
    CLAuthorizationStatus status = kCLAuthorizationStatusNotDetermined;
    CLAuthorizationStatus answer = kCLAuthorizationStatusDenied;
    std::vector<CLLocation> lastLocations;
    // Weak so the Simulation never keeps a manager alive; expired entries are pruned in
    // liveManagers.
    std::vector<std::weak_ptr<CLLocationManager>> managers;
};

Simulation& simulation() {
    static Simulation shared;
    return shared;
}

bool authorized(CLAuthorizationStatus status) {
    return status == kCLAuthorizationStatusAuthorizedAlways || status == kCLAuthorizationStatusAuthorizedWhenInUse;
}

// Returns strong references so callers can post to each manager; the lock is released on return,
// before any dispatch, so no delegate runs under it.
std::vector<std::shared_ptr<CLLocationManager>> liveManagers() {
    Simulation& s = simulation();
    std::lock_guard lock(s.mutex);
    std::vector<std::shared_ptr<CLLocationManager>> live;
    s.managers.erase(std::remove_if(s.managers.begin(), s.managers.end(), [](const auto& w) { return w.expired(); }),
                     s.managers.end());
    for (const auto& weak : s.managers)
        if (auto m = weak.lock()) live.push_back(std::move(m));
    return live;
}

void announceStatus(CLAuthorizationStatus status) {
    for (const auto& manager : liveManagers()) {
        std::weak_ptr<CLLocationManager> weak = manager;
        // The status is captured now rather than re-read at delivery, so each delegate hears the
        // value that was announced.
        dispatch_async(dispatch_get_main_queue(), [weak, status] {
            auto m = weak.lock();
            if (!m) return;
            if (auto delegate = m->delegate()) delegate->locationManagerDidChangeAuthorizationStatus(*m, status);
        });
    }
}

}  // namespace

std::shared_ptr<CLLocationManager> CLLocationManager::create() {
    std::shared_ptr<CLLocationManager> manager(new CLLocationManager());
    Simulation& s = simulation();
    std::lock_guard lock(s.mutex);
    s.managers.push_back(manager);
    return manager;
}

CLLocationManager::~CLLocationManager() = default;

CLAuthorizationStatus CLLocationManager::authorizationStatus() {
    Simulation& s = simulation();
    std::lock_guard lock(s.mutex);
    return s.status;
}

bool CLLocationManager::locationServicesEnabled() { return true; }

void CLLocationManager::request(CLAuthorizationStatus wanted) {
    CLAuthorizationStatus status;
    {
        Simulation& s = simulation();
        std::lock_guard lock(s.mutex);
        // A request only has an effect while the status is not determined; later requests change
        // nothing and notify no one.
        if (s.status != kCLAuthorizationStatusNotDetermined) return;
        // The simulated user grants what was asked for when their answer is a grant.
        s.status = authorized(s.answer) ? wanted : s.answer;
        // Example: with the answer set to AuthorizedAlways, requestWhenInUseAuthorization yields
        // AuthorizedWhenInUse; with Restricted it yields Restricted.
        status = s.status;
    }
    announceStatus(status);
}

void CLLocationManager::requestWhenInUseAuthorization() { request(kCLAuthorizationStatusAuthorizedWhenInUse); }
void CLLocationManager::requestAlwaysAuthorization() { request(kCLAuthorizationStatusAuthorizedAlways); }

void CLLocationManager::startUpdatingLocation() {
    // updating_ is set even when unauthorized or before any location exists, so a later
    // pushLocations still reaches this manager.
    updating_ = true;
    std::vector<CLLocation> last;
    {
        Simulation& s = simulation();
        std::lock_guard lock(s.mutex);
        if (!authorized(s.status)) return;
        last = s.lastLocations;
    }
    if (last.empty()) return;
    // A manager that starts gets the device's current fix soon after, as on the platform.
    std::weak_ptr<CLLocationManager> weak = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak, last] {
        auto m = weak.lock();
        // updating_ is checked again because stopUpdatingLocation may run between posting and
        // delivery.
        if (!m || !m->updating_) return;
        // Only the newest location of the batch becomes location(); the delegate gets the whole
        // batch.
        m->location_ = last.back();
        if (auto delegate = m->delegate()) delegate->locationManagerDidUpdateLocations(*m, last);
    });
}

void CLLocationManager::stopUpdatingLocation() { updating_ = false; }

void CLLocationManager::setAuthorizationStatus(CLAuthorizationStatus status) {
    {
        Simulation& s = simulation();
        std::lock_guard lock(s.mutex);
        if (s.status == status) return;
        s.status = status;
    }
    announceStatus(status);
}

void CLLocationManager::setAnswerToAuthorizationRequest(CLAuthorizationStatus status) {
    Simulation& s = simulation();
    std::lock_guard lock(s.mutex);
    s.answer = status;
}

void CLLocationManager::pushLocations(const std::vector<CLLocation>& locations) {
    if (locations.empty()) return;
    {
        Simulation& s = simulation();
        std::lock_guard lock(s.mutex);
        // The batch is stored even when unauthorized, so a manager that starts after authorization
        // receives it.
        s.lastLocations = locations;
        if (!authorized(s.status)) return;
    }
    for (const auto& manager : liveManagers()) {
        std::weak_ptr<CLLocationManager> weak = manager;
        dispatch_async(dispatch_get_main_queue(), [weak, locations] {
            auto m = weak.lock();
            // Authorization is re-read at delivery, so a status change after posting still
            // withholds the update.
            if (!m || !m->updating_ || !authorized(authorizationStatus())) return;
            m->location_ = locations.back();
            if (auto delegate = m->delegate()) delegate->locationManagerDidUpdateLocations(*m, locations);
        });
    }
}

// Errors reach every updating manager whatever the authorization status.
void CLLocationManager::pushError(const NSError& error) {
    for (const auto& manager : liveManagers()) {
        std::weak_ptr<CLLocationManager> weak = manager;
        dispatch_async(dispatch_get_main_queue(), [weak, error] {
            auto m = weak.lock();
            if (!m || !m->updating_) return;
            if (auto delegate = m->delegate()) delegate->locationManagerDidFailWithError(*m, error);
        });
    }
}

// Only the status, answer and stored locations are reset; the manager list and each manager's
// updating flag and location stay.
void CLLocationManager::resetSimulation() {
    Simulation& s = simulation();
    std::lock_guard lock(s.mutex);
    s.status = kCLAuthorizationStatusNotDetermined;
    s.answer = kCLAuthorizationStatusDenied;
    s.lastLocations.clear();
}
