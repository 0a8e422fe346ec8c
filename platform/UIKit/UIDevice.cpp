/*
 * One process-wide device, built on the first call, whose every field read and write takes the
 * mutex; reset() puts back the values the fields start with.
 */
#include "UIKit/UIDevice.h"

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIWindow.h"

UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const {
    std::lock_guard lock(mutex_);
    return idiom_;
}

void UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) {
    std::lock_guard lock(mutex_);
    idiom_ = idiom;
}

std::string UIDevice::systemVersion() const {
    std::lock_guard lock(mutex_);
    return systemVersion_;
}

void UIDevice::setSystemVersion(std::string version) {
    std::lock_guard lock(mutex_);
    systemVersion_ = std::move(version);
}

UIDeviceOrientation UIDevice::orientation() const {
    std::lock_guard lock(mutex_);
    return orientation_;
}

bool UIDevice::setOrientation(UIDeviceOrientation orientation) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged orientation posts nothing and returns false.
        if (orientation_ == orientation) return false;
        orientation_ = orientation;
    }
    // The lock is already released here, so observers and the rotation can call orientation()
    // without blocking on the same mutex.
    NSNotificationCenter::defaultCenter().postNotificationNameObject(std::string(UIDeviceOrientationDidChangeNotification), this);
    return UIWindow::rotateInterfaceToDeviceOrientation(orientation);
}

void UIDevice::reset() {
    std::lock_guard lock(mutex_);
    idiom_ = UIUserInterfaceIdiom::Phone;
    systemVersion_ = "8.0.2";
    orientation_ = UIDeviceOrientation::Portrait;
}
