/*
 * Holds the switch's on state and an optional on tint; setOn goes through setOnAnimated with no
 * animation, and both sizing queries answer the fixed kSize whatever size they are offered.
 */
#pragma once
// An on/off switch. A tap flips it and sends UIControlEventValueChanged. Always 51 × 31 points.

#include "UIKit/UIControl.h"

class UISwitch : public UIControl {
public:
    UISwitch();
    explicit UISwitch(CGRect frame);

    bool isOn() const { return on_; }
    void setOn(bool on) { setOnAnimated(on, false); }
    void setOnAnimated(bool on, bool animated);
    UIColorPtr onTintColor() const { return onTintColor_; }
    void setOnTintColor(UIColorPtr color) { onTintColor_ = std::move(color); }

    void setFrame(CGRect frame) override;
    CGSize sizeThatFits(CGSize) const override { return kSize; }
    CGSize intrinsicContentSize() const override { return kSize; }
    void performTap() override;
    void drawRect(CGRect rect) override;

    static constexpr CGSize kSize{51, 31};

private:
    // Starts off, so a new switch reports isOn() false until it is set.
    bool on_ = false;
    UIColorPtr onTintColor_;
};
