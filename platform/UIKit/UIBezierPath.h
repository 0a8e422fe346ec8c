#pragma once
// Paths of lines, curves and arcs in UIKit's coordinates (y downwards), filled with the current
// context's fill colour and stroked with its stroke colour (UIColor::setFill / setStroke).
// Rendering is Cairo's (see CairoCanvas).

#include <memory>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGGeometry.h"

// The platform's numbers.
enum class CGLineCap : int { Butt = 0, Round, Square };
enum class CGLineJoin : int { Miter = 0, Round, Bevel };

class UIBezierPath;
using UIBezierPathPtr = std::shared_ptr<UIBezierPath>;

class UIBezierPath {
public:
    static UIBezierPathPtr bezierPath();
    static UIBezierPathPtr bezierPathWithRect(CGRect rect);
    static UIBezierPathPtr bezierPathWithOvalInRect(CGRect rect);
    static UIBezierPathPtr bezierPathWithRoundedRectCornerRadius(CGRect rect, CGFloat cornerRadius);
    // Angles in radians from the x axis; clockwise as seen on screen (y downwards).
    static UIBezierPathPtr bezierPathWithArcCenterRadiusStartAngleEndAngleClockwise(CGPoint center, CGFloat radius,
                                                                                   CGFloat startAngle, CGFloat endAngle,
                                                                                   bool clockwise);

    void moveToPoint(CGPoint point);
    void addLineToPoint(CGPoint point);
    void addCurveToPointControlPoint1ControlPoint2(CGPoint end, CGPoint control1, CGPoint control2);
    void addQuadCurveToPointControlPoint(CGPoint end, CGPoint control);
    void addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                           CGFloat endAngle, bool clockwise);
    void closePath();
    void removeAllPoints();
    void appendPath(const UIBezierPath& path);
    void applyTransform(CGAffineTransform transform);

    bool isEmpty() const { return elements_.empty(); }
    CGPoint currentPoint() const { return current_; }
    // The box of the path's points (control points included).
    CGRect bounds() const;

    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat width) { lineWidth_ = width; }
    CGLineCap lineCapStyle() const { return lineCap_; }
    void setLineCapStyle(CGLineCap cap) { lineCap_ = cap; }
    CGLineJoin lineJoinStyle() const { return lineJoin_; }
    void setLineJoinStyle(CGLineJoin join) { lineJoin_ = join; }
    bool usesEvenOddFillRule() const { return evenOdd_; }
    void setUsesEvenOddFillRule(bool evenOdd) { evenOdd_ = evenOdd; }

    // Into the current context (UIGraphicsGetCurrentContext); nothing without one.
    void fill() const;
    void stroke() const;

private:
    friend class CAShapeLayer;

    enum class Kind { Move, Line, Curve, Close };
    struct Element {
        Kind kind;
        CGPoint points[3];
    };
    void addPath(struct _cairo* cr) const;

    std::vector<Element> elements_;
    CGPoint current_ = CGPointZero;
    CGPoint subpathStart_ = CGPointZero;
    bool hasCurrent_ = false;
    CGFloat lineWidth_ = 1;
    CGLineCap lineCap_ = CGLineCap::Butt;
    CGLineJoin lineJoin_ = CGLineJoin::Miter;
    bool evenOdd_ = false;
};
