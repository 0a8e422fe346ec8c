#pragma once
// The device's screen. Tests set its bounds and scale; reset() restores the defaults.
//
// As on the platform (since system 8), the bounds follow the interface orientation: in landscape
// the width and height of the portrait bounds are swapped.

#include <mutex>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIInterfaceOrientation.h"

class UIScreen {
public:
    static UIScreen& mainScreen();

    // In points, in the current interface orientation. Default: 320 × 568 in portrait.
    CGRect bounds() const;
    // Given in the current interface orientation.
    void setBounds(CGRect bounds);
    // Pixels per point. Default: 2.
    CGFloat scale() const;
    void setScale(CGFloat scale);

    // The orientation the interface is shown in; changed by the rotation of the windows
    // (UIWindow::rotateInterfaceToDeviceOrientation). Default: portrait.
    UIInterfaceOrientation interfaceOrientation() const;
    void setInterfaceOrientation(UIInterfaceOrientation orientation);

    void reset();

private:
    UIScreen() = default;
    mutable std::mutex mutex_;
    CGRect portraitBounds_ = CGRectMake(0, 0, 320, 568);
    CGFloat scale_ = 2.0;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::Portrait;
};
