/*
 * Builds document-name parts from two dictionary forms: JSON entries keyed by "type", and archives
 * keyed by "class". It also turns parts back into archives. Date parts format the date from
 * NSDateHelpers::date with their format string. Location parts read a weakly held geocoder and
 * fall back to zero coordinates or a localized "Unknown" when it gives no answer.
 */
#include "store/FVDocumentNameComponent.h"

#include <cmath>

#include "Foundation/NSBundle.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSDateFormatter.h"
#include "store/FVGeocoder.h"

namespace {

// A missing or non-string entry gives "".
std::string stringEntry(const Value& dictionary, std::string_view key) {
    return dictionary[key].stringValue().value_or("");
}

}  // namespace

// Returns nullptr for a non-dictionary or an unknown type. The JSON keys differ from the
// archive's: "format" here against "formatString" there, and a custom_string entry takes no string
// from the JSON.
std::shared_ptr<FVDocumentNameComponent> FVDocumentNameComponent::componentFromJSON(const Value& entry) {
    if (!entry.isDictionary()) return nullptr;
    const std::string type = stringEntry(entry, "type");
    std::shared_ptr<FVDocumentNameComponent> component;
    if (type == "date") {
        auto date = std::make_shared<FVDocumentNameDateComponent>();
        date->setFormatString(stringEntry(entry, "format"));
        component = date;
    } else if (type == "string") {
        auto text = std::make_shared<FVDocumentNameStringComponent>();
        text->setString(stringEntry(entry, "string"));
        component = text;
    } else if (type == "custom_string") {
        component = std::make_shared<FVDocumentNameCustomStringComponent>();
    } else if (type == "location") {
        auto location = std::make_shared<FVDocumentNameLocationComponent>();
        location->setSubtype(static_cast<long>(entry["subtype"].integerValue()));
        component = location;
    } else {
        return nullptr;
    }
    component->setTitle(stringEntry(entry, "title"));
    return component;
}

// Subclasses add their fields to this dictionary; "class" holds the name that componentFromArchive
// reads back.
Value::Dictionary FVDocumentNameComponent::archive() const {
    return {{"class", Value(className())}, {"title", Value(title_)}};
}

// Accepts only the five class names listed below. It returns nullptr for any other name and for a
// missing or non-string "class".
std::shared_ptr<FVDocumentNameComponent> FVDocumentNameComponent::componentFromArchive(const Value& archived) {
    if (!archived.isDictionary()) return nullptr;
    const Value* className = archived.objectForKey("class");
    if (!className || !className->isString()) return nullptr;
    const std::string& name = className->asString();
    std::shared_ptr<FVDocumentNameComponent> component;
    if (name == "FVDocumentNameComponent") {
        component = std::make_shared<FVDocumentNameComponent>();
    } else if (name == "FVDocumentNameDateComponent") {
        auto date = std::make_shared<FVDocumentNameDateComponent>();
        date->setFormatString(stringEntry(archived, "formatString"));
        component = date;
    } else if (name == "FVDocumentNameStringComponent" || name == "FVDocumentNameCustomStringComponent") {
        auto text = name == "FVDocumentNameStringComponent" ? std::make_shared<FVDocumentNameStringComponent>()
                                                              : std::make_shared<FVDocumentNameCustomStringComponent>();
        text->setString(stringEntry(archived, "string"));
        component = text;
    } else if (name == "FVDocumentNameLocationComponent") {
        auto location = std::make_shared<FVDocumentNameLocationComponent>();
        // The subtype is taken as stored; a value matching no case makes stringValue return the
        // localized "Unknown".
        location->setSubtype(static_cast<long>(archived["subtype"].integerValue()));
        component = location;
    } else {
        return nullptr;
    }
    component->setTitle(stringEntry(archived, "title"));
    return component;
}

std::string FVDocumentNameDateComponent::stringValue() const {
    NSDateFormatter formatter;
    formatter.setDateFormat(formatString_);
    return formatter.stringFromDate(NSDateHelpers::date());
}

Value::Dictionary FVDocumentNameDateComponent::archive() const {
    auto fields = FVDocumentNameComponent::archive();
    fields["formatString"] = Value(formatString_);
    return fields;
}

Value::Dictionary FVDocumentNameStringComponent::archive() const {
    auto fields = FVDocumentNameComponent::archive();
    fields["string"] = Value(string_);
    return fields;
}

FVDocumentNameLocationComponent::FVDocumentNameLocationComponent() : geocoder_(FVGeocoder::sharedGeocoder()) {}

Value::Dictionary FVDocumentNameLocationComponent::archive() const {
    auto fields = FVDocumentNameComponent::archive();
    fields["subtype"] = Value(static_cast<int64_t>(subtype_));
    return fields;
}

std::string FVDocumentNameLocationComponent::degreesMinutesSeconds(double coordinate, bool latitude) {
    // Works in whole seconds of arc, rounded, on the absolute value; the sign only picks the
    // hemisphere. Latitude 48.8584 gives 175890 seconds, which is 48 degrees, 51 minutes and 30
    // seconds, written "48° 51' 30\" N". A value of -0.5 gives 1800 seconds, written "0° 30' 0\"
    // S".
    const auto total = static_cast<long long>(std::llround(std::fabs(3600.0 * coordinate)));
    const long long degrees = total / 3600;
    const long long minutes = (total % 3600) / 60;
    const long long seconds = (total % 3600) % 60;
    const char* hemisphere = latitude ? (coordinate >= 0 ? "N" : "S") : (coordinate >= 0 ? "E" : "W");
    return std::to_string(degrees) + "\u00B0 " + std::to_string(minutes) + "' " + std::to_string(seconds) + "\" " + hemisphere;
}

std::string FVDocumentNameLocationComponent::stringValue() const {
    // Once the weakly held geocoder is gone, latitude and longitude read as 0, giving "0° 0' 0\"
    // N" or "E", while city and country fall through to "Unknown".
    auto geocoder = geocoder_.lock();
    switch (subtype_) {
    case Latitude:
        return degreesMinutesSeconds(geocoder ? geocoder->coordinates().latitude : 0.0, true);
    case Longitude:
        return degreesMinutesSeconds(geocoder ? geocoder->coordinates().longitude : 0.0, false);
    case City:
        if (auto city = geocoder ? geocoder->city() : std::nullopt) return *city;
        break;
    case Country:
        if (auto country = geocoder ? geocoder->country() : std::nullopt) return *country;
        break;
    // Any other subtype, like a city or country the geocoder does not know, ends in the localized
    // "Unknown".
    default:
        break;
    }
    return NSLocalizedString("Unknown");
}
