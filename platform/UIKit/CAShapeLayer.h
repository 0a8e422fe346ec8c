#pragma once
// A layer that draws a path in its own (bounds) coordinates: filled with its fill colour by its
// fill rule, then stroked with its stroke colour, line width, join and dash pattern.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UIKit/CALayer.h"
#include "UIKit/UIBezierPath.h"

// The platform's names.
inline constexpr std::string_view kCALineJoinMiter = "miter", kCALineJoinRound = "round", kCALineJoinBevel = "bevel";
inline constexpr std::string_view kCAFillRuleNonZero = "non-zero", kCAFillRuleEvenOdd = "even-odd";

class CAShapeLayer : public CALayer {
public:
    static std::shared_ptr<CAShapeLayer> layer();

    // A copy of the path is kept, so later changes to the caller's path do not show.
    UIBezierPathPtr path() const { return path_; }
    void setPath(UIBezierPathPtr path);
    std::optional<CGColor> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<CGColor> color) { fillColor_ = color; }
    std::optional<CGColor> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<CGColor> color) { strokeColor_ = color; }
    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat width) { lineWidth_ = width; }
    // An unknown name draws as miter, as the platform does.
    std::string lineJoin() const { return lineJoin_; }
    void setLineJoin(std::string_view join) { lineJoin_ = join; }
    // Lengths of dashes and gaps in turn; empty = a solid line.
    std::vector<CGFloat> lineDashPattern() const { return lineDashPattern_; }
    void setLineDashPattern(std::vector<CGFloat> pattern) { lineDashPattern_ = std::move(pattern); }
    // An unknown name fills as non-zero, as the platform does.
    std::string fillRule() const { return fillRule_; }
    void setFillRule(std::string_view rule) { fillRule_ = rule; }

protected:
    void drawContent(const std::shared_ptr<CGContext>& context, const std::optional<CGColor>& paintAs) override;

private:
    void fillPath(const std::shared_ptr<CGContext>& context, CGColor color) const;
    void strokePath(const std::shared_ptr<CGContext>& context, CGColor color) const;

    UIBezierPathPtr path_;
    std::optional<CGColor> fillColor_ = CGColor{0, 0, 0, 1};
    std::optional<CGColor> strokeColor_;
    CGFloat lineWidth_ = 1;
    std::string lineJoin_{kCALineJoinMiter};
    std::vector<CGFloat> lineDashPattern_;
    std::string fillRule_{kCAFillRuleNonZero};
};
