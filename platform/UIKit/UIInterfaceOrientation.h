#pragma once
// Which way up the interface and the device are, with the platform's numbers.
//
// The interface turns the other way from the device: held with its left edge down (device
// landscape-left, home button on the right), the interface is landscape-right.

#include <optional>
#include <string>
#include <string_view>

enum class UIInterfaceOrientation : int {
    Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3,
};

enum class UIDeviceOrientation : int {
    Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6,
};

using UIInterfaceOrientationMask = unsigned long;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortrait = 1 << 1;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeRight = 1 << 3;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscapeLeft = 1 << 4;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskLandscape =
    UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAll =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskPortraitUpsideDown | UIInterfaceOrientationMaskLandscape;
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskAllButUpsideDown =
    UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape;

inline constexpr bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
}
inline constexpr bool UIInterfaceOrientationIsPortrait(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::Portrait || o == UIInterfaceOrientation::PortraitUpsideDown;
}
inline constexpr bool UIDeviceOrientationIsLandscape(UIDeviceOrientation o) {
    return o == UIDeviceOrientation::LandscapeLeft || o == UIDeviceOrientation::LandscapeRight;
}

// The mask bit of an interface orientation (none for Unknown): the bit is 1 << the orientation's number.
inline constexpr UIInterfaceOrientationMask UIInterfaceOrientationMaskFor(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::Unknown ? 0 : UIInterfaceOrientationMask(1) << static_cast<int>(o);
}

// The interface orientation that keeps the interface upright on a device held that way; none for
// face up, face down and unknown, which leave the interface as it is.
inline constexpr std::optional<UIInterfaceOrientation> UIInterfaceOrientationForDeviceOrientation(UIDeviceOrientation o) {
    switch (o) {
        case UIDeviceOrientation::Portrait: return UIInterfaceOrientation::Portrait;
        case UIDeviceOrientation::PortraitUpsideDown: return UIInterfaceOrientation::PortraitUpsideDown;
        case UIDeviceOrientation::LandscapeLeft: return UIInterfaceOrientation::LandscapeRight;
        case UIDeviceOrientation::LandscapeRight: return UIInterfaceOrientation::LandscapeLeft;
        default: return std::nullopt;
    }
}

// "portrait", "upside-down", "landscape-left", "landscape-right" (the console's and the screen
// dump's words), "unknown" otherwise; the device's also "face-up" and "face-down".
std::string_view UIInterfaceOrientationName(UIInterfaceOrientation o);
std::string_view UIDeviceOrientationName(UIDeviceOrientation o);
std::optional<UIDeviceOrientation> UIDeviceOrientationFromName(std::string_view name);
