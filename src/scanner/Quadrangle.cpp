/*
 * Converts corners between normalised and pixel units by passing all four corners through one
 * mapping in mapCorners.
 */
#include "scanner/Quadrangle.h"

#include "UIKit/UIGeometry.h"

namespace {

template <typename Map>
Quadrangle mapCorners(const Quadrangle& q, Map map) {
    Quadrangle out;
    out.setTopLeft(map(q.topLeft()));
    out.setTopRight(map(q.topRight()));
    out.setBottomLeft(map(q.bottomLeft()));
    out.setBottomRight(map(q.bottomRight()));
    return out;
}

}  // namespace

std::string Quadrangle::description() const {
    return "Quadrangle[topLeft = " + NSStringFromCGPoint(topLeft_) + ", topRight = " + NSStringFromCGPoint(topRight_) +
           ", bottomLeft = " + NSStringFromCGPoint(bottomLeft_) +
           ", bottomRight = " + NSStringFromCGPoint(bottomRight_) + "]";
}

// For example, (0.5, 0.25) on a 2000 x 1000 image gives (1000, 250), and normalizedForImage
// divides that back to (0.5, 0.25).
Quadrangle Quadrangle::scaleForImage(const UIImagePtr& image) const {
    const CGSize s = UIImage::sizeOf(image);
    return mapCorners(*this, [s](CGPoint p) { return CGPointMake(p.x * s.width, p.y * s.height); });
}

Quadrangle Quadrangle::normalizedForImage(const UIImagePtr& image) const {
    const CGSize s = UIImage::sizeOf(image);
    return mapCorners(*this, [s](CGPoint p) { return CGPointMake(p.x / s.width, p.y / s.height); });
}
