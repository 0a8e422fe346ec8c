#pragma once
// The parts a smart document name is built from: fixed texts, a text of the user's own, the current
// date in a chosen format, and parts of the current place. Each is archived as a dictionary of its
// class name and fields (see archive / componentFromArchive).

#include <memory>
#include <optional>
#include <string>

#include "Foundation/Value.h"

class FVGeocoder;

class FVDocumentNameComponent {
public:
    virtual ~FVDocumentNameComponent() = default;

    // From an entry of the "DocumentNameComponents" catalogue; nullptr for an unknown "type".
    static std::shared_ptr<FVDocumentNameComponent> componentFromJSON(const Value& entry);

    virtual std::string className() const { return "FVDocumentNameComponent"; }
    virtual std::string stringValue() const { return {}; }
    std::string description() const { return stringValue(); }

    // The key of the component's display title.
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // The keyed archive: "class" plus one key per field.
    virtual Value::Dictionary archive() const;
    // nullptr for a dictionary that names no known class or whose fields do not fit.
    static std::shared_ptr<FVDocumentNameComponent> componentFromArchive(const Value& archived);

private:
    std::string title_;
};

class FVDocumentNameDateComponent : public FVDocumentNameComponent {
public:
    std::string className() const override { return "FVDocumentNameDateComponent"; }
    // Now, in the format, with the current locale and time zone.
    std::string stringValue() const override;
    Value::Dictionary archive() const override;
    const std::string& formatString() const { return formatString_; }
    void setFormatString(std::string format) { formatString_ = std::move(format); }

private:
    std::string formatString_;
};

class FVDocumentNameStringComponent : public FVDocumentNameComponent {
public:
    std::string className() const override { return "FVDocumentNameStringComponent"; }
    std::string stringValue() const override { return string_; }
    Value::Dictionary archive() const override;
    const std::string& string() const { return string_; }
    void setString(std::string text) { string_ = std::move(text); }

private:
    std::string string_;
};

// The text the user types in the name editor.
class FVDocumentNameCustomStringComponent : public FVDocumentNameStringComponent {
public:
    std::string className() const override { return "FVDocumentNameCustomStringComponent"; }
};

class FVDocumentNameLocationComponent : public FVDocumentNameComponent {
public:
    enum Subtype : long { Latitude = 0, Longitude = 1, City = 2, Country = 3 };

    // Linked to the shared geocoder.
    FVDocumentNameLocationComponent();

    std::string className() const override { return "FVDocumentNameLocationComponent"; }
    std::string stringValue() const override;
    Value::Dictionary archive() const override;
    long subtype() const { return subtype_; }
    void setSubtype(long subtype) { subtype_ = subtype; }
    void setGeocoder(const std::shared_ptr<FVGeocoder>& geocoder) { geocoder_ = geocoder; }

    // A coordinate in degrees, minutes and seconds: 33° 52' 8" S.
    static std::string degreesMinutesSeconds(double coordinate, bool latitude);

private:
    long subtype_ = 0;
    std::weak_ptr<FVGeocoder> geocoder_;
};
