/*
 * Turns orientations into the console's words, and device names back into orientations. Device
 * names come from one table read both ways, while interface names come from a separate switch.
 */
#include "UIKit/UIInterfaceOrientation.h"

#include <array>
#include <utility>

namespace {

// Unknown has no entry, so its name falls back to "unknown", and "unknown" parses to no
// orientation.
constexpr std::array<std::pair<UIDeviceOrientation, std::string_view>, 6> kDeviceNames{{
    {UIDeviceOrientation::Portrait, "portrait"},
    {UIDeviceOrientation::PortraitUpsideDown, "upside-down"},
    {UIDeviceOrientation::LandscapeLeft, "landscape-left"},
    {UIDeviceOrientation::LandscapeRight, "landscape-right"},
    {UIDeviceOrientation::FaceUp, "face-up"},
    {UIDeviceOrientation::FaceDown, "face-down"},
}};

}  // namespace

std::string_view UIInterfaceOrientationName(UIInterfaceOrientation o) {
    switch (o) {
        case UIInterfaceOrientation::Portrait: return "portrait";
        case UIInterfaceOrientation::PortraitUpsideDown: return "upside-down";
        case UIInterfaceOrientation::LandscapeLeft: return "landscape-left";
        case UIInterfaceOrientation::LandscapeRight: return "landscape-right";
        // Unknown, and any number outside the enum, gives "unknown".
        default: return "unknown";
    }
}

std::string_view UIDeviceOrientationName(UIDeviceOrientation o) {
    for (const auto& [orientation, name] : kDeviceNames) {
        if (orientation == o) return name;
    }
    return "unknown";
}

std::optional<UIDeviceOrientation> UIDeviceOrientationFromName(std::string_view name) {
    for (const auto& [orientation, known] : kDeviceNames) {
        // The match is exact, so "Portrait" or " portrait" finds nothing.
        if (known == name) return orientation;
    }
    return std::nullopt;
}
