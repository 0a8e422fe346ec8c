// New document names: the date form with its de-duplication, smart names from components, the
// components' archive and catalogue, and the place from the geocoder.
#include <gtest/gtest.h>

#include "CoreLocation/CLGeocoder.h"
#include "CoreLocation/CLLocationManager.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSFileManager.h"
#include "StoreTestSupport.h"
#include "store/FVDocumentNameGenerator.h"
#include "store/FVEnvironment.h"
#include "store/FVGeocoder.h"
#include "store/Settings.h"

namespace folivo::test {
namespace {

using Naming = DocumentStoreTest;

// Wraps fixed text in a component; the tables below build their component lists from it and from
// dateComponent.
std::shared_ptr<FVDocumentNameComponent> stringComponent(const std::string& text) {
    auto component = std::make_shared<FVDocumentNameStringComponent>();
    component->setString(text);
    return component;
}

// The format uses date pattern letters, so "yyyyMMdd" turns 2015-03-03 into "20150303" in the
// table below.
std::shared_ptr<FVDocumentNameComponent> dateComponent(const std::string& format) {
    auto component = std::make_shared<FVDocumentNameDateComponent>();
    component->setFormatString(format);
    return component;
}

// Three documents made within one minute all want "2015-03-03 09:05". The first keeps it, and each
// later one takes the next free counter, 1 then 2.
TEST_F(Naming, DateNamesAreMadeUniqueWithACounter) {
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(manager().createDocumentInManagedObjectContext(mainContext())->storedName());
    EXPECT_EQ(names, (std::vector<std::string>{"2015-03-03 09:05", "2015-03-03 09:05 1", "2015-03-03 09:05 2"}));
    // Saved names count too, and numbers go on the name first given.
    ASSERT_TRUE(manager().save());
    EXPECT_EQ(FVDocumentNameGenerator().dedupName("2015-03-03 09:05 1", mainContext()), "2015-03-03 09:05 1 1");
    // The NoDedup form ignores every stored name, so it still returns the bare date although that
    // name is taken.
    EXPECT_EQ(FVDocumentNameGenerator().generateNewNameNoDedup(), "2015-03-03 09:05");
}

// Each case stores its list on the same generator and checks the name it builds. The expected
// "2015-03-03 09:05" is the plain date form that each fallback returns.
TEST_F(Naming, SmartNamesTable) {
    struct Case {
        const char* what;
        FVDocumentNameGenerator::Components components;
        std::string expected;
    };
    // An empty custom text component and an empty list both give the date form. Text with %, {} or
    // %@ is copied literally and never treated as a format.
    const std::vector<Case> cases = {
        {"text then date", {stringComponent("Invoice"), dateComponent("yyyyMMdd")}, "Invoice20150303"},
        {"empty custom text falls back to the date", {std::make_shared<FVDocumentNameCustomStringComponent>()}, "2015-03-03 09:05"},
        {"no components", {}, "2015-03-03 09:05"},
        {"a name with format characters", {stringComponent("100% {} %@")}, "100% {} %@"},
    };
    FVDocumentNameGenerator generator;
    generator.setSmartDocumentNameEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // storeComponents replaces the list left by the previous case, so the cases do not mix.
        generator.storeComponents(c.components);
        EXPECT_EQ(generator.generateNewNameInManagedObjectContext(mainContext()), c.expected);
    }
    // With smart names off the generator gives the date form. The loadComponents check below shows
    // that switching off also drops the stored list, which switching back on does not restore.
    generator.setSmartDocumentNameEnabled(false);
    EXPECT_EQ(generator.generateNewNameNoDedup(), "2015-03-03 09:05");
    generator.setSmartDocumentNameEnabled(true);
    EXPECT_FALSE(generator.loadComponents()) << "switching off forgets the components";
}

// The four component kinds are archived together. Loading must give them back in order, each with
// the same class and the same archived contents, and a title set on one survives the round trip.
TEST_F(Naming, ArchiveKeepsEveryKindAndRejectsGarbage) {
    auto location = std::make_shared<FVDocumentNameLocationComponent>();
    location->setSubtype(FVDocumentNameLocationComponent::Country);
    auto custom = std::make_shared<FVDocumentNameCustomStringComponent>();
    custom->setString("Mine");
    FVDocumentNameGenerator::Components components = {stringComponent("A"), dateComponent("yyyy"), custom, location};
    components[0]->setTitle("Title A");
    FVDocumentNameGenerator generator;
    generator.storeComponents(components);
    auto loaded = generator.loadComponents();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 4u);
    for (size_t i = 0; i < components.size(); ++i) {
        EXPECT_EQ((*loaded)[i]->className(), components[i]->className());
        EXPECT_EQ(Value((*loaded)[i]->archive()), Value(components[i]->archive()));
    }
    EXPECT_EQ((*loaded)[0]->title(), "Title A");

    // Bytes that are not an archive make loading yield nothing and log the error. With smart names
    // on, the generator still falls back to the date form instead of failing.
    Settings::sharedSettings().setEncodedDocumentNameComponents(NSDataFromString("{not an archive"));
    generator.setSmartDocumentNameEnabled(true);
    EXPECT_FALSE(generator.loadComponents());
    EXPECT_TRUE(logged("Error while unarchiving the document name components:"));
    EXPECT_EQ(generator.generateNewNameNoDedup(), "2015-03-03 09:05");
}

// The bundled catalogue is a JSON array of groups, each with a string title and an array of
// component entries. Every entry must build a titled component, the entries together must cover
// four component classes, and an unknown type such as "emoji" builds none.
TEST_F(Naming, CatalogueEntriesMakeComponents) {
    auto path = NSBundle::mainBundle().pathForResourceOfType("DocumentNameComponents", "json");
    ASSERT_TRUE(path);
    auto catalogue = NSJSONSerialization::JSONObjectWithData(NSStringFromData(*NSFileManager::defaultManager().contentsAtPath(*path)));
    ASSERT_TRUE(catalogue && catalogue->isArray());
    std::set<std::string> kinds;
    for (const auto& group : catalogue->asArray()) {
        EXPECT_TRUE(group["title"].isString()) << group.description();
        ASSERT_TRUE(group["components"].isArray()) << group.description();
        for (const auto& entry : group["components"].asArray()) {
            auto component = FVDocumentNameComponent::componentFromJSON(entry);
            ASSERT_TRUE(component) << entry.description();
            EXPECT_FALSE(component->title().empty());
            kinds.insert(component->className());
        }
    }
    EXPECT_EQ(kinds.size(), 4u);
    EXPECT_FALSE(FVDocumentNameComponent::componentFromJSON(Value(Value::Dictionary{{"type", Value("emoji")}})));
}

// Worked: 33.8688 gives 0.8688 × 60 = 52.128 minutes and 0.128 × 60 = 7.68 seconds, shown as 8.
// The sign picks S or W, and the flag picks the latitude or longitude letters.
TEST_F(Naming, DegreesMinutesSecondsTable) {
    struct Case {
        double coordinate;
        bool latitude;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {-33.8688, true, "33\u00B0 52' 8\" S"},
        {151.2093, false, "151\u00B0 12' 33\" E"},
        {0.0, true, "0\u00B0 0' 0\" N"},
        {-0.5, false, "0\u00B0 30' 0\" W"},
        {10.0 + (59 * 60 + 59.5) / 3600, true, "11\u00B0 0' 0\" N"},  // 59' 59.5" rounds up into the next degree
    };
    // Zero counts as positive, so 0.0 reads N. -0.5 has zero degrees, so only the sign carries the
    // W, with 0.5 × 60 = 30 minutes.
    for (const auto& c : cases)
        EXPECT_EQ(FVDocumentNameLocationComponent::degreesMinutesSeconds(c.coordinate, c.latitude), c.expected);
}

// Before any location is known, the latitude reads as zero and places read "Unknown". A component
// with subtype 7 reads "Unknown" too.
TEST_F(Naming, LocationComponentsFollowTheGeocoder) {
    auto latitude = std::make_shared<FVDocumentNameLocationComponent>();
    latitude->setSubtype(FVDocumentNameLocationComponent::Latitude);
    auto city = std::make_shared<FVDocumentNameLocationComponent>();
    city->setSubtype(FVDocumentNameLocationComponent::City);
    auto other = std::make_shared<FVDocumentNameLocationComponent>();
    other->setSubtype(7);
    EXPECT_EQ(latitude->stringValue(), "0\u00B0 0' 0\" N");
    EXPECT_EQ(city->stringValue(), "Unknown");
    EXPECT_EQ(other->stringValue(), "Unknown");

    CLLocationManager::setAnswerToAuthorizationRequest(kCLAuthorizationStatusAuthorizedWhenInUse);
    auto geocoder = FVEnvironment::sharedFVEnvironment().geocoder();
    ASSERT_TRUE(geocoder);
    geocoder->requestLocationAuthorization();
    RunLoop::main().runUntilIdle();
    CLPlacemark sydney;
    sydney.locality = "Sydney";
    sydney.country = "Australia";
    // The answer is queued before the location is pushed, so the reverse lookup that the push
    // starts receives it. The main loop must then run for the result to reach the components.
    CLGeocoder::enqueueAnswer({sydney});
    CLLocationManager::pushLocations({CLLocation(-33.8688, 151.2093)});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(city->stringValue(), "Sydney");
    EXPECT_EQ(latitude->stringValue(), "33\u00B0 52' 8\" S");

    CLGeocoder::enqueueError(NSError("kCLErrorDomain", 2));
    CLLocationManager::pushLocations({CLLocation(48.85, 2.35)});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(city->stringValue(), "Sydney") << "a failed lookup keeps the last place";
    EXPECT_TRUE(logged("Reverse geocoder failed with error:"));

    // An answer without a placemark: the place is no longer known.
    CLGeocoder::enqueueAnswer({});
    CLLocationManager::pushLocations({CLLocation(0.5, -160.0)});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(city->stringValue(), "Unknown");
    // The country is cleared as well, to nullopt rather than to a text.
    EXPECT_EQ(geocoder->country(), std::nullopt);
}

// Unlike the test above, authorization is granted before the environment is rebuilt, so no request
// is made here. The location and the place still reach the geocoder before any component asks for
// them.
TEST_F(Naming, TheFirstSmartNameAfterALaunchKnowsThePlace) {
    CLLocationManager::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    FVEnvironment::resetForTesting();  // a launch of an app allowed to use the location
    CLPlacemark sydney;
    sydney.locality = "Sydney";
    sydney.country = "Australia";
    CLGeocoder::enqueueAnswer({sydney});
    CLLocationManager::pushLocations({CLLocation(-33.8688, 151.2093)});
    RunLoop::main().runUntilIdle();

    // Nothing asked for the place before this first name.
    auto city = std::make_shared<FVDocumentNameLocationComponent>();
    city->setSubtype(FVDocumentNameLocationComponent::City);
    FVDocumentNameGenerator generator;
    generator.setSmartDocumentNameEnabled(true);
    // The string component's trailing space is kept, so the two parts join as "Scan in Sydney".
    generator.storeComponents({stringComponent("Scan in "), city});
    EXPECT_EQ(generator.generateNewNameInManagedObjectContext(mainContext()), "Scan in Sydney");
}

}  // namespace
}  // namespace folivo::test
