#pragma once
// The device the app runs on: phone or tablet, the system version and which way up it is held.
// They are settings so that tests run either kind; reset() restores the defaults.
//
// Turning the device (setOrientation, on the main thread) is what the system does when the user
// turns it: the orientation changes, "UIDeviceOrientationDidChangeNotification" is posted and the
// interface follows when the controller that rules it allows (UIWindow::rotateInterfaceToDeviceOrientation).

#include <mutex>
#include <string>
#include <string_view>

#include "UIKit/UIInterfaceOrientation.h"

inline constexpr std::string_view UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

// The platform's numbers.
enum class UIUserInterfaceIdiom : int { Unspecified = -1, Phone = 0, Pad = 1 };

class UIDevice {
public:
    static UIDevice& currentDevice();

    // Default: Phone.
    UIUserInterfaceIdiom userInterfaceIdiom() const;
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom);
    // Default: "8.0.2".
    std::string systemVersion() const;
    void setSystemVersion(std::string version);
    // Default: portrait.
    UIDeviceOrientation orientation() const;
    // The user turns the device. Returns whether the interface turned with it.
    bool setOrientation(UIDeviceOrientation orientation);

    void reset();

private:
    UIDevice() = default;
    mutable std::mutex mutex_;
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiom::Phone;
    std::string systemVersion_ = "8.0.2";
    UIDeviceOrientation orientation_ = UIDeviceOrientation::Portrait;
};

inline UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM() { return UIDevice::currentDevice().userInterfaceIdiom(); }

// A phone, or a device that gives no idiom: the screens lay themselves out as on a phone.
inline bool UIDeviceIsPhoneClass() {
    const auto idiom = UI_USER_INTERFACE_IDIOM();
    return idiom == UIUserInterfaceIdiom::Phone || idiom == UIUserInterfaceIdiom::Unspecified;
}
