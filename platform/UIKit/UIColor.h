#pragma once
// An immutable colour in device RGB (components 0..1).

#include <memory>

#include "CoreGraphics/CGColor.h"

class UIColor;
using UIColorPtr = std::shared_ptr<UIColor>;

class UIColor {
public:
    static UIColorPtr colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static UIColorPtr colorWithWhiteAlpha(CGFloat white, CGFloat alpha);
    static UIColorPtr colorWithCGColor(CGColor color);
    static UIColorPtr blackColor();
    static UIColorPtr whiteColor();
    static UIColorPtr clearColor();
    static UIColorPtr redColor();
    static UIColorPtr greenColor();
    static UIColorPtr blueColor();
    // The platform's other named colours.
    static UIColorPtr grayColor();       // white 0.5
    static UIColorPtr lightGrayColor();  // white 2/3
    static UIColorPtr darkGrayColor();   // white 1/3
    static UIColorPtr orangeColor();     // 1, 0.5, 0
    static UIColorPtr yellowColor();
    static UIColorPtr cyanColor();
    static UIColorPtr magentaColor();
    static UIColorPtr purpleColor();     // 0.5, 0, 0.5
    static UIColorPtr brownColor();      // 0.6, 0.4, 0.2

    ::CGColor CGColor() const { return color_; }
    UIColorPtr colorWithAlphaComponent(CGFloat alpha) const;
    // The components (the platform's getRed:green:blue:alpha:); always true for device RGB.
    bool getRedGreenBlueAlpha(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;

    // The colour of later drawing in the current context (UIGraphicsGetCurrentContext): fill,
    // stroke (UIBezierPath::stroke), or both.
    void setFill() const;
    void setStroke() const;
    void set() const;

    friend bool operator==(const UIColor& a, const UIColor& b) { return a.color_ == b.color_; }

private:
    struct Private {};

public:
    UIColor(Private, ::CGColor color) : color_(color) {}

private:
    ::CGColor color_;
};
