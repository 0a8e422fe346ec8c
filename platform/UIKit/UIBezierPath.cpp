/*
 * Records a path as a list of move, line, cubic-curve and close elements in y-down coordinates. It
 * tracks the current point and the start of the current subpath, so that lines, curves and arcs
 * can continue from where the last element ended. Rectangles, ovals, rounded rectangles and arcs
 * are all built from these same calls, with quadratics and arcs turned into cubics. fill and
 * stroke replay the elements into Cairo through CairoCanvas, using the current graphics context's
 * colours and the path's own line and fill settings.
 */
#include "UIKit/UIBezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "UIKit/CairoCanvas.h"
#include "UIKit/UIGraphics.h"

UIBezierPathPtr UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }

UIBezierPathPtr UIBezierPath::bezierPathWithRect(CGRect rect) {
    auto path = bezierPath();
    path->moveToPoint({CGRectGetMinX(rect), CGRectGetMinY(rect)});
    path->addLineToPoint({CGRectGetMaxX(rect), CGRectGetMinY(rect)});
    path->addLineToPoint({CGRectGetMaxX(rect), CGRectGetMaxY(rect)});
    path->addLineToPoint({CGRectGetMinX(rect), CGRectGetMaxY(rect)});
    path->closePath();
    return path;
}

UIBezierPathPtr UIBezierPath::bezierPathWithOvalInRect(CGRect rect) {
    auto path = bezierPath();
    const CGFloat rx = rect.size.width / 2, ry = rect.size.height / 2;
    // A rectangle with zero width or height yields an empty path, which fill and stroke skip.
    if (rx == 0 || ry == 0) return path;
    // A unit circle, scaled into the rectangle.
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointZero, 1, 0, 2 * std::numbers::pi, true);
    path->closePath();
    // Maps the unit circle onto the rectangle. For a 20×10 rectangle at the origin, rx is 10 and
    // ry is 5, so the point (1, 0) goes to (20, 5).
    path->applyTransform(CGAffineTransformMake(rx, 0, 0, ry, CGRectGetMidX(rect), CGRectGetMidY(rect)));
    return path;
}

UIBezierPathPtr UIBezierPath::bezierPathWithRoundedRectCornerRadius(CGRect rect, CGFloat cornerRadius) {
    // The radius cannot exceed half the shorter side: a 100×40 rectangle asked for 30 gets 20.
    const CGFloat r = std::clamp(cornerRadius, CGFloat(0), std::min(rect.size.width, rect.size.height) / 2);
    if (r <= 0) return bezierPathWithRect(rect);
    const CGFloat minX = CGRectGetMinX(rect), maxX = CGRectGetMaxX(rect);
    const CGFloat minY = CGRectGetMinY(rect), maxY = CGRectGetMaxY(rect);
    constexpr CGFloat pi = std::numbers::pi;
    auto path = bezierPath();
    path->moveToPoint({minX + r, minY});
    // Each arc call first draws a line from the current point to the arc's start, and this is how
    // the four straight edges appear. The first arc starts at (maxX − r, minY), which draws the
    // top edge.
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise({maxX - r, minY + r}, r, -pi / 2, 0, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise({maxX - r, maxY - r}, r, 0, pi / 2, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise({minX + r, maxY - r}, r, pi / 2, pi, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise({minX + r, minY + r}, r, pi, 3 * pi / 2, true);
    path->closePath();
    return path;
}

UIBezierPathPtr UIBezierPath::bezierPathWithArcCenterRadiusStartAngleEndAngleClockwise(CGPoint center, CGFloat radius,
                                                                                      CGFloat startAngle,
                                                                                      CGFloat endAngle, bool clockwise) {
    auto path = bezierPath();
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(center, radius, startAngle, endAngle, clockwise);
    return path;
}

void UIBezierPath::moveToPoint(CGPoint point) {
    elements_.push_back({Kind::Move, {point, {}, {}}});
    // Starts a new subpath, so closePath returns here.
    current_ = subpathStart_ = point;
    hasCurrent_ = true;
}

void UIBezierPath::addLineToPoint(CGPoint point) {
    // With no current point, a line has nowhere to start from and becomes a move.
    if (!hasCurrent_) return moveToPoint(point);
    elements_.push_back({Kind::Line, {point, {}, {}}});
    current_ = point;
}

void UIBezierPath::addCurveToPointControlPoint1ControlPoint2(CGPoint end, CGPoint control1, CGPoint control2) {
    // With no current point, the curve starts at its first control point.
    if (!hasCurrent_) moveToPoint(control1);
    elements_.push_back({Kind::Curve, {control1, control2, end}});
    current_ = end;
}

void UIBezierPath::addQuadCurveToPointControlPoint(CGPoint end, CGPoint control) {
    if (!hasCurrent_) moveToPoint(control);
    const CGPoint s = current_;
    // Raises the quadratic to a cubic with controls two-thirds of the way toward the quadratic's
    // control. From (0,0) through (3,0) to (3,3), this gives c1 = (2,0) and c2 = (3,1).
    const CGPoint c1{s.x + 2.0 / 3.0 * (control.x - s.x), s.y + 2.0 / 3.0 * (control.y - s.y)};
    const CGPoint c2{end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y)};
    addCurveToPointControlPoint1ControlPoint2(end, c1, c2);
}

void UIBezierPath::addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                                     CGFloat endAngle, bool clockwise) {
    constexpr CGFloat twoPi = 2 * std::numbers::pi;
    // Clockwise on screen is the direction of increasing angle when y grows downwards.
    CGFloat sweep = endAngle - startAngle;
    // Clockwise sweeps are brought into [0, 2π] and anticlockwise ones into [−2π, 0]. From 0 to
    // −π/2 clockwise, the sweep becomes 3π/2, three quarters of a turn.
    if (clockwise) {
        while (sweep < 0) sweep += twoPi;
        sweep = std::min(sweep, twoPi);
    } else {
        while (sweep > 0) sweep -= twoPi;
        sweep = std::max(sweep, -twoPi);
    }
    // An existing subpath is joined to the arc by a straight line; otherwise the arc starts a new
    // subpath.
    const CGPoint start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
    if (hasCurrent_) {
        addLineToPoint(start);
    } else {
        moveToPoint(start);
    }
    // Equal angles add only the start point.
    if (sweep == 0) return;
    // Cubic pieces of at most a quarter turn each.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const CGFloat step = sweep / pieces;
    // The usual cubic arc factor: about 0.552 for a quarter turn. It is negative for anticlockwise
    // steps, which turns the controls around.
    const CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
    CGFloat a = startAngle;
    for (int i = 0; i < pieces; ++i) {
        const CGFloat b = a + step;
        const CGPoint p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
        const CGPoint p3{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
        // Controls lie along the circle's tangent (−sin, cos) at each end, k·radius away from the
        // end point.
        const CGPoint c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        const CGPoint c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        addCurveToPointControlPoint1ControlPoint2(p3, c1, c2);
        a = b;
    }
}

void UIBezierPath::closePath() {
    // Ignored on an empty path. Afterwards, the current point is the subpath's start, and
    // hasCurrent_ stays set.
    if (!hasCurrent_) return;
    elements_.push_back({Kind::Close, {}});
    current_ = subpathStart_;
}

void UIBezierPath::removeAllPoints() {
    elements_.clear();
    hasCurrent_ = false;
    current_ = subpathStart_ = CGPointZero;
}

// Takes the other path's current point and subpath start only if it has them; otherwise the
// receiver's are kept.
void UIBezierPath::appendPath(const UIBezierPath& path) {
    elements_.insert(elements_.end(), path.elements_.begin(), path.elements_.end());
    if (path.hasCurrent_) {
        current_ = path.current_;
        subpathStart_ = path.subpathStart_;
        hasCurrent_ = true;
    }
}

// Every stored point slot is transformed, along with the tracked points, so later elements
// continue from the moved position. Line width and other settings are not scaled.
void UIBezierPath::applyTransform(CGAffineTransform t) {
    for (auto& e : elements_) {
        for (auto& p : e.points) p = CGPointApplyAffineTransform(p, t);
    }
    current_ = CGPointApplyAffineTransform(current_, t);
    subpathStart_ = CGPointApplyAffineTransform(subpathStart_, t);
}

CGRect UIBezierPath::bounds() const {
    bool any = false;
    CGFloat minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const auto& e : elements_) {
        // Move and Line use one point, Curve uses its two controls and its end, and Close has
        // none. A curve's bounding box can therefore exceed the drawn shape.
        const int n = e.kind == Kind::Curve ? 3 : (e.kind == Kind::Close ? 0 : 1);
        for (int i = 0; i < n; ++i) {
            const CGPoint p = e.points[i];
            if (!any) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                any = true;
            }
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    // A path with no points gives CGRectNull rather than a zero rectangle.
    return any ? CGRectMake(minX, minY, maxX - minX, maxY - minY) : CGRectNull;
}

// Replays the elements into the Cairo context that CairoCanvas hands in; it sets no colour or
// style itself.
void UIBezierPath::addPath(cairo_t* cr) const {
    for (const auto& e : elements_) {
        switch (e.kind) {
            case Kind::Move: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
            case Kind::Line: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
            case Kind::Curve:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case Kind::Close: cairo_close_path(cr); break;
        }
    }
}

void UIBezierPath::fill() const {
    auto context = UIGraphicsGetCurrentContext();
    if (!context || elements_.empty()) return;
    // Uses the even-odd rule only when it is set; the default is non-zero winding.
    CairoCanvas::paint(context, evenOdd_ ? CairoCanvas::Operation::FillEvenOdd : CairoCanvas::Operation::Fill, {},
                       context->gstate().fillColor, [this](cairo_t* cr) { addPath(cr); });
}

void UIBezierPath::stroke() const {
    auto context = UIGraphicsGetCurrentContext();
    if (!context || elements_.empty()) return;
    CairoCanvas::StrokeStyle style;
    style.lineWidth = lineWidth_;
    // Any value other than Round or Square maps to butt caps, and any join other than Round or
    // Bevel maps to miter.
    style.lineCap = lineCap_ == CGLineCap::Round    ? CAIRO_LINE_CAP_ROUND
                    : lineCap_ == CGLineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT;
    style.lineJoin = lineJoin_ == CGLineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                     : lineJoin_ == CGLineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER;
    CairoCanvas::paint(context, CairoCanvas::Operation::Stroke, style, CairoCanvas::strokeColor(context),
                       [this](cairo_t* cr) { addPath(cr); });
}
