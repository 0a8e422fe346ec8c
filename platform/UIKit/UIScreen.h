#pragma once
// The device's screen. Tests set its bounds and scale; reset() restores the defaults.

#include <mutex>

#include "CoreGraphics/CGGeometry.h"

class UIScreen {
public:
    static UIScreen& mainScreen();

    // In points. Default: 320 × 568.
    CGRect bounds() const;
    void setBounds(CGRect bounds);
    // Pixels per point. Default: 2.
    CGFloat scale() const;
    void setScale(CGFloat scale);

    void reset();

private:
    UIScreen() = default;
    mutable std::mutex mutex_;
    CGRect bounds_ = CGRectMake(0, 0, 320, 568);
    CGFloat scale_ = 2.0;
};
