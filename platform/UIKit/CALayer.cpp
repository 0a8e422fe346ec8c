/*
 * Keeps a layer's geometry and look either in its own fields or, when the layer belongs to a view,
 * in that view. Each getter and setter of a mirrored property checks view_ first and forwards to
 * the view when it is set. detachFromView copies the view's current values into the fields before
 * clearing view_, so nothing the view showed is lost. The tree is owned downward through shared
 * pointers in sublayers_, and superlayer_ is a plain back pointer that insertion, removal and the
 * destructor keep current. renderInContext draws the shadow, then background and content, then the
 * sublayers, then the border, each through CairoCanvas in the layer's bounds coordinates.
 */
#include "UIKit/CALayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CoreGraphics/CGContext.h"
#include "UIKit/CairoCanvas.h"
#include "UIKit/UIView.h"

namespace {

// A missing UIColor becomes no colour, so a view without a background reads as a layer without
// one.
std::optional<CGColor> colorOf(const UIColorPtr& color) {
    if (!color) return std::nullopt;
    return color->CGColor();
}

}  // namespace

CALayerPtr CALayer::layer() { return std::make_shared<CALayer>(); }

// Sublayers may outlive this layer through other owners; clearing their back pointer keeps them
// from reaching a freed superlayer, and their removeFromSuperlayer then returns at once.
CALayer::~CALayer() {
    for (auto& sublayer : sublayers_) sublayer->superlayer_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Geometry

CGRect CALayer::frame() const { return view_ ? view_->frame() : frame_; }

// Without a view, only the size is copied into the bounds, and the bounds' origin, which shifts
// where sublayers are drawn, is kept: bounds (5,5,10,10) then frame (0,0,40,20) gives bounds
// (5,5,40,20).
void CALayer::setFrame(CGRect frame) {
    if (view_) {
        view_->setFrame(frame);
        return;
    }
    frame_ = frame;
    bounds_.size = frame.size;
}

CGRect CALayer::bounds() const { return view_ ? view_->bounds() : bounds_; }

void CALayer::setBounds(CGRect bounds) {
    if (view_) {
        view_->setBounds(bounds);
        return;
    }
    // The frame is recentred on its old centre: frame (0,0,100,50) has centre (50,25), so bounds
    // of size 20×10 give frame (40,20,20,10).
    const CGPoint centre{frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2};
    bounds_ = bounds;
    frame_ = CGRectMake(centre.x - bounds.size.width / 2, centre.y - bounds.size.height / 2, bounds.size.width,
                        bounds.size.height);
}

// ---------------------------------------------------------------------------------------------
// The tree

void CALayer::addSublayer(const CALayerPtr& layer) { insertSublayerAtIndex(layer, sublayers_.size()); }

void CALayer::insertSublayerAtIndex(const CALayerPtr& layer, std::size_t index) {
    // A layer inside its own subtree would own itself and be drawn without end.
    for (const CALayer* l = this; l; l = l->superlayer_) {
        // The walk runs from this layer up through its ancestors, so a null layer, this layer
        // itself or any of its ancestors is refused, since each would end up inside its own
        // subtree.
        if (!layer || l == layer.get()) return;
    }
    const CALayerPtr keep = layer;  // the former superlayer may hold the last reference
    keep->removeFromSuperlayer();
    // The index is clamped after the removal, so a move within the same superlayer counts
    // positions without the moved layer, and an index past the end appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = this;
}

void CALayer::removeFromSuperlayer() {
    CALayer* parent = superlayer_;
    if (!parent) return;
    // Cleared before the erase, because the erase may destroy this layer and nothing may be
    // written to it afterwards.
    superlayer_ = nullptr;
    auto& siblings = parent->sublayers_;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const CALayerPtr& l) { return l.get() == this; });
    // Erasing may release this layer: nothing of it is touched afterwards.
    if (it != siblings.end()) siblings.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Look

bool CALayer::isHidden() const { return view_ ? view_->isHidden() : hidden_; }

void CALayer::setHidden(bool hidden) {
    if (view_) {
        view_->setHidden(hidden);
        return;
    }
    hidden_ = hidden;
}

float CALayer::opacity() const { return view_ ? static_cast<float>(view_->alpha()) : opacity_; }

void CALayer::setOpacity(float opacity) {
    // NaN is mapped to 0, which hides the layer, because std::clamp would hand NaN back unchanged.
    opacity = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    if (view_) {
        view_->setAlpha(opacity);
        return;
    }
    opacity_ = opacity;
}

std::optional<CGColor> CALayer::backgroundColor() const {
    return view_ ? colorOf(view_->backgroundColor()) : backgroundColor_;
}

void CALayer::setBackgroundColor(std::optional<CGColor> color) {
    if (view_) {
        // A cleared colour is passed to the view as a null UIColor.
        view_->setBackgroundColor(color ? UIColor::colorWithCGColor(*color) : nullptr);
        return;
    }
    backgroundColor_ = color;
}

bool CALayer::masksToBounds() const { return view_ ? view_->clipsToBounds() : masksToBounds_; }

void CALayer::setMasksToBounds(bool masks) {
    if (view_) {
        view_->setClipsToBounds(masks);
        return;
    }
    masksToBounds_ = masks;
}

void CALayer::setShadowOpacity(float opacity) {
    shadowOpacity_ = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
}

// view_ must still be set here, since every mirrored property is read from it.
void CALayer::detachFromView() {
    // Whoever still holds the layer keeps what the view last showed.
    frame_ = view_->frame();
    bounds_ = view_->bounds();
    hidden_ = view_->isHidden();
    opacity_ = static_cast<float>(view_->alpha());
    backgroundColor_ = colorOf(view_->backgroundColor());
    masksToBounds_ = view_->clipsToBounds();
    view_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CALayer::addRoundedRect(cairo_t* cr, CGRect rect, CGFloat radius) {
    // The radius is clamped to half the shorter side so the corner arcs meet: a 40×20 rect with
    // radius 15 uses 10, making the short sides full half circles.
    const CGFloat r = std::clamp(radius, CGFloat(0), std::min(rect.size.width, rect.size.height) / 2);
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    const double pi = std::numbers::pi;
    // A new sub path keeps the first arc from being joined by a line to any earlier point; the
    // arcs then run top right, bottom right, bottom left, top left, and close_path joins the last
    // to the first.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void CALayer::fillBackground(const CGContextRef& context, CGColor color) const {
    const CGRect b = bounds();
    const CGFloat radius = cornerRadius_;
    CairoCanvas::paint(context, CairoCanvas::Operation::Fill, {}, color,
                       [b, radius](cairo_t* cr) { addRoundedRect(cr, b, radius); });
}

void CALayer::drawLook(const CGContextRef& context, const std::optional<CGColor>& paintAs) {
    // paintAs replaces the background colour as well, so the shadow's silhouette covers the
    // background and not only the content.
    if (const auto background = backgroundColor()) fillBackground(context, paintAs.value_or(*background));
    drawContent(context, paintAs);
}

void CALayer::drawShadow(const CGContextRef& context) {
    if (!shadowColor_ || shadowOpacity_ <= 0) return;
    CGColor color = *shadowColor_;
    // The opacity scales the shadow colour's own alpha: opaque black at opacity 0.5 paints at
    // alpha 0.5.
    color.alpha *= shadowOpacity_;
    // The layer's silhouette in the shadow's colour, moved by the offset; not blurred.
    CGContextSaveGState(context);
    // The offset applies in the bounds coordinates set up by renderInContext; shadowRadius takes
    // no part in the drawing.
    CGContextTranslateCTM(context, shadowOffset_.width, shadowOffset_.height);
    drawLook(context, color);
    drawBorder(context, color);
    CGContextRestoreGState(context);
}

void CALayer::drawBorder(const CGContextRef& context, const std::optional<CGColor>& paintAs) {
    if (borderWidth_ <= 0 || !borderColor_) return;
    const CGRect b = bounds();
    // The width is capped at half the shorter side so the stroke cannot overlap itself: width 30
    // on a 40×20 layer becomes 10.
    const CGFloat width = std::min(borderWidth_, std::min(b.size.width, b.size.height) / 2);
    if (width <= 0) return;
    // Inside the bounds, following the rounded corners.
    const CGRect middle = CGRectInset(b, width / 2, width / 2);
    // The path's radius shrinks by half the width, so the stroke's outer curve keeps cornerRadius:
    // radius 10 with width 4 strokes a path of radius 8.
    const CGFloat radius = std::max(CGFloat(0), cornerRadius_ - width / 2);
    CairoCanvas::StrokeStyle style;
    style.lineWidth = width;
    CairoCanvas::paint(context, CairoCanvas::Operation::Stroke, style, paintAs.value_or(*borderColor_),
                       [middle, radius](cairo_t* cr) { addRoundedRect(cr, middle, radius); });
}

void CALayer::clipToOutline(const CGContextRef& context) const {
    const CGRect b = bounds();
    // Clamped as in addRoundedRect, but built with the CGContext path calls so that the clip
    // belongs to the context's graphics state and is undone by the restore in renderInContext.
    const CGFloat r = std::clamp(cornerRadius_, CGFloat(0), std::min(b.size.width, b.size.height) / 2);
    CGContextBeginPath(context);
    if (r <= 0) {
        CGContextAddRect(context, b);
    } else {
        const CGFloat minX = CGRectGetMinX(b), minY = CGRectGetMinY(b), maxX = CGRectGetMaxX(b), maxY = CGRectGetMaxY(b);
        // Starting just past the top left corner and arcing each corner against its two sides
        // traces the same outline addRoundedRect fills.
        CGContextMoveToPoint(context, minX + r, minY);
        CGContextAddArcToPoint(context, maxX, minY, maxX, maxY, r);
        CGContextAddArcToPoint(context, maxX, maxY, minX, maxY, r);
        CGContextAddArcToPoint(context, minX, maxY, minX, minY, r);
        CGContextAddArcToPoint(context, minX, minY, maxX, minY, r);
        CGContextClosePath(context);
    }
    CGContextClip(context);
}

void CALayer::renderInContext(const CGContextRef& context) {
    // A null context, a hidden layer or zero opacity skips the layer and all of its sublayers.
    if (!context || isHidden() || opacity() <= 0) return;
    const CGRect f = frame(), b = bounds();
    CGContextSaveGState(context);
    // Moves user space from the superlayer's coordinates to the bounds coordinates: frame origin
    // (10,20) with bounds origin (0,5) translates by (10,15), so the bounds' origin lands on the
    // frame's origin.
    CGContextTranslateCTM(context, f.origin.x - b.origin.x, f.origin.y - b.origin.y);
    // Opacity multiplies into the state's alpha, so nested layers compound: 0.5 inside 0.5 paints
    // at 0.25 until the restore below.
    context->gstate().alpha *= opacity();
    // As on the platform, a layer that masks to its bounds casts no shadow outside them.
    if (masksToBounds()) clipToOutline(context);
    // The order sets the stacking: shadow under background and content, sublayers over those,
    // border over everything.
    drawShadow(context);
    drawLook(context, std::nullopt);
    renderSublayersInContext(context);
    drawBorder(context, std::nullopt);
    CGContextRestoreGState(context);
}

void CALayer::renderSublayersInContext(const CGContextRef& context) {
    // The copy keeps each sublayer alive and the loop valid even if a drawContent adds or removes
    // layers.
    const auto sublayers = sublayers_;  // a drawing may change the tree
    for (const auto& sublayer : sublayers) sublayer->renderInContext(context);
}
