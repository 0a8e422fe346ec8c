#pragma once
// The size classes the screens read: compact across on a phone, regular on a tablet.

#include "UIKit/UIDevice.h"

// The platform's numbers.
enum class UIUserInterfaceSizeClass : int { Unspecified = 0, Compact = 1, Regular = 2 };

class UITraitCollection {
public:
    static UITraitCollection current() {
        return UITraitCollection(UIDevice::currentDevice().userInterfaceIdiom());
    }
    explicit UITraitCollection(UIUserInterfaceIdiom idiom) : idiom_(idiom) {}

    UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    UIUserInterfaceSizeClass horizontalSizeClass() const {
        return idiom_ == UIUserInterfaceIdiom::Pad ? UIUserInterfaceSizeClass::Regular : UIUserInterfaceSizeClass::Compact;
    }
    UIUserInterfaceSizeClass verticalSizeClass() const { return UIUserInterfaceSizeClass::Regular; }

private:
    UIUserInterfaceIdiom idiom_;
};
