/*
 * Draws badges and rounded shapes with UIBezierPath. The path calls draw into the current context,
 * so each helper that takes a context makes it current for its duration. Badge sizes come from the
 * bold system font: the text is measured, padded, centred on whole points and drawn over a filled
 * pill.
 */
#include "ui/UIView+DrawingHelpers.h"

#include <cmath>
#include <numbers>

#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

namespace UIViewDrawingHelpers {

namespace {

// Paths draw into the current context; this makes the given one current for a while.
class CurrentContext {
public:
    // Pushes only a non-null context that is not already current, and pops only what it pushed.
    // Drawing into the current context therefore changes no stack, and every return path restores
    // the previous context.
    explicit CurrentContext(const CGContextRef& context) : pushed_(context && context != UIGraphicsGetCurrentContext()) {
        if (pushed_) UIGraphicsPushContext(context);
    }
    ~CurrentContext() {
        if (pushed_) UIGraphicsPopContext();
    }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

private:
    bool pushed_;
};

constexpr double kPi = std::numbers::pi;

}  // namespace

UIFontPtr roundedNumberFont() { return UIFont::boldSystemFontOfSize(UIFont::systemFontSize()); }

CGSize roundedNumberTextSize(const std::string& text) { return NSStringUIKit::sizeWithFont(text, roundedNumberFont()); }

CGSize roundedNumberSizeThatFits(const std::string& text) {
    const CGSize size = roundedNumberTextSize(text);
    // Example: text measuring 20×16 gives a 38×20 badge.
    return CGSizeMake(size.width + 18, size.height + 4);
}

void fillRoundedRectInContextColor(CGRect rect, const CGContextRef& context, const UIColorPtr& color) {
    if (!context || !color) return;
    CurrentContext current(context);
    // Example: a rectangle of 38×20 at the origin has r = 10, so the right-hand arcs are centred
    // at x = 28 and the two ends are half circles.
    const CGFloat r = rect.size.height / 2;
    const CGFloat minX = CGRectGetMinX(rect), maxX = CGRectGetMaxX(rect);
    const CGFloat minY = CGRectGetMinY(rect), maxY = CGRectGetMaxY(rect);
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(CGPointMake(minX + r, minY));
    // Angles are in radians; this arc goes from the top (3π/2) to the right (2π), then the arcs
    // continue round the bottom and the left.
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(maxX - r, minY + r), r, 3 * kPi / 2, 2 * kPi, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(maxX - r, maxY - r), r, 0, kPi / 2, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(minX + r, maxY - r), r, kPi / 2, kPi, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(minX + r, minY + r), r, kPi, 3 * kPi / 2, true);
    path->closePath();
    // The fill colour stays set in the context after the path is filled.
    color->setFill();
    path->fill();
}

void drawRoundedRectRadius(const CGContextRef& context, CGRect rect, CGFloat radius) {
    // No fill or stroke colour is set here; whatever the caller last set on the context is used.
    if (!context) return;
    CurrentContext current(context);
    const CGFloat minX = CGRectGetMinX(rect), midX = CGRectGetMidX(rect), maxX = CGRectGetMaxX(rect);
    const CGFloat minY = CGRectGetMinY(rect), midY = CGRectGetMidY(rect), maxY = CGRectGetMaxY(rect);
    // From the middle of the left edge, round each corner on the way through the edges' midpoints.
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(CGPointMake(minX, midY));
    // Each corner draws its arc and then a straight line to the midpoint of the next edge.
    auto corner = [&](CGPoint centre, double from, double to, CGPoint towards) {
        path->addArcWithCenterRadiusStartAngleEndAngleClockwise(centre, radius, from, to, true);
        path->addLineToPoint(towards);
    };
    corner({minX + radius, minY + radius}, kPi, 3 * kPi / 2, {midX, minY});
    corner({maxX - radius, minY + radius}, 3 * kPi / 2, 2 * kPi, {maxX, midY});
    corner({maxX - radius, maxY - radius}, 0, kPi / 2, {midX, maxY});
    corner({minX + radius, maxY - radius}, kPi / 2, kPi, {minX, midY});
    path->closePath();
    path->fill();
    path->stroke();
}

void drawRoundedNumberCenterColorTextColor(const std::string& text, CGPoint center, const UIColorPtr& color,
                                           const UIColorPtr& textColor) {
    const CGContextRef context = UIGraphicsGetCurrentContext();
    // With no current context nothing is drawn, neither the pill nor the text.
    if (!context) return;
    const CGSize textSize = roundedNumberTextSize(text);
    // Example: centre (50, 30) with 20×16 text puts the text at (40, 22), and the 38×20 box at
    // (31, 20).
    const CGPoint textOrigin = CGPointMake(std::round(center.x - textSize.width / 2), std::round(center.y - textSize.height / 2));
    const CGSize box = roundedNumberSizeThatFits(text);
    const CGRect boxRect =
        CGRectMake(std::round(center.x - box.width / 2), std::round(center.y - box.height / 2), box.width, box.height);
    fillRoundedRectInContextColor(boxRect, context, color);
    // Without a text colour, the text is drawn in the pill's colour, which
    // fillRoundedRectInContextColor left as the fill colour.
    if (textColor) textColor->setFill();
    NSStringUIKit::drawAtPointWithFont(text, textOrigin, roundedNumberFont());
}

void drawRoundedNumberCenterColor(const std::string& text, CGPoint center, const UIColorPtr& color) {
    drawRoundedNumberCenterColorTextColor(text, center, color, UIColor::whiteColor());
}

void drawRoundedNumberCenter(const std::string& text, CGPoint center) {
    drawRoundedNumberCenterColor(text, center, UIColor::colorWithWhiteAlpha(0, 0.4));
}

}  // namespace UIViewDrawingHelpers
