/*
 * Value types for coordinates and measured locations, plus accuracy and distance constants; a
 * CLLocation only stores what it is built with and exposes it read-only.
 */
#pragma once
// A place on Earth with the time it was measured.

#include <chrono>
#include <string>

#include "Foundation/NSDate.h"

struct CLLocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
};

inline CLLocationCoordinate2D CLLocationCoordinate2DMake(double latitude, double longitude) { return {latitude, longitude}; }

using CLLocationAccuracy = double;
using CLLocationDistance = double;
inline constexpr CLLocationAccuracy kCLLocationAccuracyBest = -1;
inline constexpr CLLocationAccuracy kCLLocationAccuracyKilometer = 1000;
inline constexpr CLLocationDistance kCLDistanceFilterNone = -1;

class CLLocation {
public:
    // Coordinate 0,0, accuracy 0 and a default-constructed NSDate.
    CLLocation() = default;
    // Takes the current date as its timestamp and leaves the horizontal accuracy at 0.
    CLLocation(double latitude, double longitude) : coordinate_{latitude, longitude}, timestamp_(NSDateHelpers::date()) {}
    // The only constructor that sets an accuracy and a chosen timestamp.
    CLLocation(CLLocationCoordinate2D coordinate, CLLocationAccuracy horizontalAccuracy, NSDate timestamp)
        : coordinate_(coordinate), horizontalAccuracy_(horizontalAccuracy), timestamp_(timestamp) {}

    CLLocationCoordinate2D coordinate() const { return coordinate_; }
    CLLocationAccuracy horizontalAccuracy() const { return horizontalAccuracy_; }
    NSDate timestamp() const { return timestamp_; }
    // Great-circle distance in metres.
    CLLocationDistance distanceFromLocation(const CLLocation& other) const;
    std::string description() const;

private:
    CLLocationCoordinate2D coordinate_;
    CLLocationAccuracy horizontalAccuracy_ = 0;
    NSDate timestamp_;
};
