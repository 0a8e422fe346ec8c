/*
 * Insets as a plain struct with the platform's constructor, zero value and equality, plus the one
 * operation that shrinks a rectangle by them.
 */
#pragma once
// Insets of a rectangle's four edges, in points.

#include "CoreGraphics/CGGeometry.h"

struct UIEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
    friend bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};

inline constexpr UIEdgeInsets UIEdgeInsetsZero{};

constexpr UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}

// Moves the origin in by left and top and takes both sides off each axis: {{0, 0}, {100, 50}} with
// top 5, left 10, bottom 5, right 10 gives {{10, 5}, {80, 40}}. Insets larger than the rectangle
// leave a negative width or height.
constexpr CGRect UIEdgeInsetsInsetRect(CGRect rect, UIEdgeInsets insets) {
    return {{rect.origin.x + insets.left, rect.origin.y + insets.top},
            {rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom}};
}

constexpr bool UIEdgeInsetsEqualToEdgeInsets(UIEdgeInsets a, UIEdgeInsets b) { return a == b; }
