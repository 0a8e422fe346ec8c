#pragma once
// The four corners of a page. The origin is the top-left corner of the image, x grows to the
// right and y downwards. A Quadrangle does not record its unit: callers hold it normalised
// (0 .. 1 of the image's width and height) or in image pixels and convert with scaleForImage and
// normalizedForImage.

#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIImage.h"

class Quadrangle {
public:
    Quadrangle() = default;  // every corner at (0, 0)
    Quadrangle(CGPoint topLeft, CGPoint topRight, CGPoint bottomLeft, CGPoint bottomRight)
        : topLeft_(topLeft), topRight_(topRight), bottomLeft_(bottomLeft), bottomRight_(bottomRight) {}

    CGPoint topLeft() const { return topLeft_; }
    void setTopLeft(CGPoint p) { topLeft_ = p; }
    CGPoint topRight() const { return topRight_; }
    void setTopRight(CGPoint p) { topRight_ = p; }
    CGPoint bottomLeft() const { return bottomLeft_; }
    void setBottomLeft(CGPoint p) { bottomLeft_ = p; }
    CGPoint bottomRight() const { return bottomRight_; }
    void setBottomRight(CGPoint p) { bottomRight_ = p; }

    // "Quadrangle[topLeft = {x, y}, topRight = ..., bottomLeft = ..., bottomRight = ...]"
    std::string description() const;

    // Normalised to pixels: x times the image's width, y times its height (size in points).
    Quadrangle scaleForImage(const UIImagePtr& image) const;
    // Pixels to normalised. The image's size is not checked for zero.
    Quadrangle normalizedForImage(const UIImagePtr& image) const;

    friend bool operator==(const Quadrangle&, const Quadrangle&) = default;

private:
    CGPoint topLeft_;
    CGPoint topRight_;
    CGPoint bottomLeft_;
    CGPoint bottomRight_;
};
