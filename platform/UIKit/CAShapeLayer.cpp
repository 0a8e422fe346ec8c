/*
 * Draws its kept path through CairoCanvas, turning the platform's names for joins and fill rules,
 * and its dash pattern, into Cairo's terms. drawContent fills before it strokes, so the stroke
 * lies over the fill. When the base layer draws a shadow, both take paintAs in place of their own
 * colours.
 */
#include "UIKit/CAShapeLayer.h"

#include <algorithm>
#include <cmath>

#include "UIKit/CairoCanvas.h"

namespace {

cairo_line_join_t cairoJoin(const std::string& join) {
    // Compared by value; any string but the round and bevel names falls back to miter.
    if (join == kCALineJoinRound) return CAIRO_LINE_JOIN_ROUND;
    if (join == kCALineJoinBevel) return CAIRO_LINE_JOIN_BEVEL;
    return CAIRO_LINE_JOIN_MITER;
}

// Cairo takes a pattern of non-negative lengths that do not all vanish; any other draws solid,
// as the platform draws a pattern it cannot use. An odd count repeats, as on the platform.
std::vector<double> cairoDashes(const std::vector<CGFloat>& pattern) {
    std::vector<double> dashes(pattern.begin(), pattern.end());
    const bool usable = std::all_of(dashes.begin(), dashes.end(), [](double d) { return std::isfinite(d) && d >= 0; }) &&
                        std::any_of(dashes.begin(), dashes.end(), [](double d) { return d > 0; });
    // An empty pattern fails the any_of test and also comes back empty: {4, 0} is kept, while {0,
    // 0} or {4, -1} draws solid.
    return usable ? dashes : std::vector<double>{};
}

}  // namespace

std::shared_ptr<CAShapeLayer> CAShapeLayer::layer() { return std::make_shared<CAShapeLayer>(); }

void CAShapeLayer::setPath(UIBezierPathPtr path) {
    // A null path clears it, and drawContent then draws nothing.
    path_ = path ? std::make_shared<UIBezierPath>(*path) : nullptr;
}

void CAShapeLayer::drawContent(const CGContextRef& context, const std::optional<CGColor>& paintAs) {
    if (!path_ || path_->isEmpty()) return;
    if (fillColor_) fillPath(context, paintAs.value_or(*fillColor_));
    // No stroke colour, which is the default, or a line width of zero or less skips the stroke.
    if (strokeColor_ && lineWidth_ > 0) strokePath(context, paintAs.value_or(*strokeColor_));
}

void CAShapeLayer::fillPath(const CGContextRef& context, CGColor color) const {
    const auto operation =
        fillRule_ == kCAFillRuleEvenOdd ? CairoCanvas::Operation::FillEvenOdd : CairoCanvas::Operation::Fill;
    // The lambda holds the shared pointer, so the path lives as long as paint needs the builder;
    // paint calls it twice, once to measure and once to draw.
    const auto path = path_;
    CairoCanvas::paint(context, operation, {}, color, [path](cairo_t* cr) { path->addPath(cr); });
}

void CAShapeLayer::strokePath(const CGContextRef& context, CGColor color) const {
    CairoCanvas::StrokeStyle style;
    style.lineWidth = lineWidth_;
    style.lineJoin = cairoJoin(lineJoin_);
    style.dashes = cairoDashes(lineDashPattern_);
    const auto path = path_;
    CairoCanvas::paint(context, CairoCanvas::Operation::Stroke, style, color, [path](cairo_t* cr) { path->addPath(cr); });
}
