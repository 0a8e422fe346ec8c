// The simulated location service and geocoder: scripted authorization, locations and answers, all
// delivered on the main queue.

#include <gtest/gtest.h>

#include "CoreLocation/CLGeocoder.h"
#include "CoreLocation/CLLocationManager.h"
#include "Dispatch/Dispatch.h"

namespace {

// Records each callback as text, so a test can compare the whole sequence. Location and
// authorization callbacks also check that they run on the main thread.
class Listener : public CLLocationManagerDelegate {
public:
    void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) override {
        EXPECT_TRUE(isMainThread());
        for (const auto& l : locations) events.push_back("location " + std::to_string(l.coordinate().latitude));
    }
    void locationManagerDidFailWithError(CLLocationManager&, const NSError& error) override {
        events.push_back("error " + std::to_string(error.code()));
    }
    void locationManagerDidChangeAuthorizationStatus(CLLocationManager&, CLAuthorizationStatus status) override {
        EXPECT_TRUE(isMainThread());
        events.push_back("status " + std::to_string(status));
    }
    std::vector<std::string> events;
};

class CoreLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLLocationManager::resetSimulation();
        CLGeocoder::resetSimulation();
    }
    // Queued deliveries run before the simulation is reset, so none reach the next test.
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        RunLoop::main().reset();
        CLLocationManager::resetSimulation();
        CLGeocoder::resetSimulation();
    }
};

}  // namespace

TEST_F(CoreLocationTest, LocationsFlowOnlyWhileAuthorizedAndUpdating) {
    auto listener = std::make_shared<Listener>();
    auto manager = CLLocationManager::create();
    manager->setDelegate(listener);
    EXPECT_EQ(CLLocationManager::authorizationStatus(), kCLAuthorizationStatusNotDetermined);

    manager->startUpdatingLocation();
    CLLocationManager::pushLocations({CLLocation(10, 20)});  // not authorized: nothing
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(listener->events.empty());

    // The scripted answer is used for the next authorization request. A when-in-use request is
    // still granted only when-in-use, as the check after it shows.
    CLLocationManager::setAnswerToAuthorizationRequest(kCLAuthorizationStatusAuthorizedAlways);
    manager->requestWhenInUseAuthorization();
    EXPECT_TRUE(listener->events.empty());  // the answer comes on the main queue
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->events, (std::vector<std::string>{"status 4"}));
    EXPECT_EQ(CLLocationManager::authorizationStatus(), kCLAuthorizationStatusAuthorizedWhenInUse);
    manager->requestWhenInUseAuthorization();  // asked once only
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->events.size(), 1u);

    // Both locations of one push are delivered, and location() holds the last one.
    CLLocationManager::pushLocations({CLLocation(-33.8688, 151.2093), CLLocation(1.5, 2)});
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(manager->location());
    EXPECT_EQ(manager->location()->coordinate().latitude, 1.5);
    EXPECT_EQ(listener->events.size(), 3u);

    // A manager made later gets the current fix when it starts.
    auto later = CLLocationManager::create();
    auto laterListener = std::make_shared<Listener>();
    later->setDelegate(laterListener);
    later->startUpdatingLocation();
    RunLoop::main().runUntilIdle();
    // The later manager receives the whole last batch, in order.
    EXPECT_EQ(laterListener->events, (std::vector<std::string>{"location -33.868800", "location 1.500000"}));

    // After denial, neither listener gets a location after its status change, including the later
    // manager that is still updating.
    manager->stopUpdatingLocation();
    CLLocationManager::setAuthorizationStatus(kCLAuthorizationStatusDenied);
    CLLocationManager::pushLocations({CLLocation(3, 3)});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->events.back(), "status 2");
    EXPECT_EQ(laterListener->events.back(), "status 2");
}

TEST_F(CoreLocationTest, GeocoderAnswersFromItsScriptOnTheMainQueue) {
    CLPlacemark sydney;
    sydney.locality = "Sydney";
    sydney.country = "Australia";
    // Scripted replies are consumed in order: the first request gets this placemark and the second
    // this error.
    CLGeocoder::enqueueAnswer({sydney});
    CLGeocoder::enqueueError(NSError(std::string(kCLErrorDomain), kCLErrorGeocodeFoundNoResult));

    auto geocoder = CLGeocoder::create();
    std::vector<std::string> answers;
    auto record = [&](const std::vector<CLPlacemark>& placemarks, const std::optional<NSError>& error) {
        EXPECT_TRUE(isMainThread());
        if (error) answers.push_back("error " + std::to_string(error->code()));
        else answers.push_back(placemarks.front().locality.value_or("?") + ", " + placemarks.front().country.value_or("?"));
    };
    // The reply comes through the main queue, so the geocoder reports busy until the run loop
    // runs.
    geocoder->reverseGeocodeLocationCompletionHandler(CLLocation(-33.8688, 151.2093), record);
    EXPECT_TRUE(geocoder->isGeocoding());
    EXPECT_TRUE(answers.empty());
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(geocoder->isGeocoding());
    geocoder->reverseGeocodeLocationCompletionHandler(CLLocation(0, 0), record);
    geocoder->reverseGeocodeLocationCompletionHandler(CLLocation(1, 1), record);  // script used up: no network
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers, (std::vector<std::string>{"Sydney, Australia", "error 8", "error 2"}));
    // Every request is recorded, including the one answered after the script ran out.
    ASSERT_EQ(CLGeocoder::requestedLocations().size(), 3u);
    EXPECT_EQ(CLGeocoder::requestedLocations()[0].coordinate().longitude, 151.2093);

    CLGeocoder::enqueueAnswer({sydney});
    geocoder->reverseGeocodeLocationCompletionHandler(CLLocation(2, 2), record);
    // Cancelling before the run loop runs replaces the pending reply with an error, and the
    // handler is called exactly once.
    geocoder->cancelGeocode();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers.back(), "error 10");
    EXPECT_EQ(answers.size(), 4u);
}
