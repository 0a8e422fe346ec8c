#pragma once
// The device the app runs on: phone or tablet, and the system version. Both are settings so that
// tests run either kind; reset() restores the defaults.

#include <mutex>
#include <string>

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

    void reset();

private:
    UIDevice() = default;
    mutable std::mutex mutex_;
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiom::Phone;
    std::string systemVersion_ = "8.0.2";
};

inline UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM() { return UIDevice::currentDevice().userInterfaceIdiom(); }
