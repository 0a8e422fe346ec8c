#pragma once
// The stand-in for the platform's layers: a tree of rectangles with a look (background, border,
// corner radius, shadow, opacity), held in memory so that tests can read every property, and
// drawn by the headless renderer (UIView::drawViewHierarchyInRectAfterScreenUpdates).
//
// A layer's frame is in its superlayer's coordinates; its sublayers are placed in its bounds
// coordinates. Changes take effect at once; nothing is animated.
//
// A view's own layer (UIView::layer) mirrors its view: its frame and bounds are the view's, and
// the view's backgroundColor, alpha, hidden and clipsToBounds are its backgroundColor, opacity,
// hidden and masksToBounds, whichever side sets them. Its sublayers are drawn after the view's
// drawRect: and before its subviews. It has no superlayer: the view tree is the view's.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGGeometry.h"

class CALayer;
class CGContext;
class UIView;
using CALayerPtr = std::shared_ptr<CALayer>;

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    static CALayerPtr layer();
    CALayer() = default;
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;
    virtual ~CALayer();

    // Geometry. Setting the frame keeps the bounds' origin; setting the bounds keeps the
    // frame's centre.
    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const;
    void setBounds(CGRect bounds);

    // The tree. A superlayer owns its sublayers; a sublayer knows its superlayer by a plain
    // pointer, cleared when it leaves or the superlayer goes.
    void addSublayer(const CALayerPtr& layer);  // moves it from a former superlayer
    void insertSublayerAtIndex(const CALayerPtr& layer, std::size_t index);
    void removeFromSuperlayer();
    const std::vector<CALayerPtr>& sublayers() const { return sublayers_; }
    CALayer* superlayer() const { return superlayer_; }

    // Look
    bool isHidden() const;
    void setHidden(bool hidden);
    float opacity() const;
    void setOpacity(float opacity);  // clamped to 0..1
    std::optional<CGColor> backgroundColor() const;
    void setBackgroundColor(std::optional<CGColor> color);
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat width) { borderWidth_ = width; }
    std::optional<CGColor> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<CGColor> color) { borderColor_ = color; }
    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat radius) { cornerRadius_ = radius; }
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);

    // Shadow: drawn only with a colour and an opacity above zero (the platform's default opacity
    // is zero, its colour opaque black).
    std::optional<CGColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<CGColor> color) { shadowColor_ = color; }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset) { shadowOffset_ = offset; }
    CGFloat shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(CGFloat radius) { shadowRadius_ = radius; }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float opacity);  // clamped to 0..1

    // The view whose own layer this is; null for a free layer.
    UIView* view() const { return view_; }

    // Draws the layer and its sublayers into the context, whose user space is the superlayer's
    // coordinates.
    void renderInContext(const std::shared_ptr<CGContext>& context);
    // Draws the sublayers only, the context's user space being this layer's bounds coordinates.
    void renderSublayersInContext(const std::shared_ptr<CGContext>& context);

protected:
    // The layer's own content, in its bounds coordinates, over the background and under the
    // sublayers; `paintAs` (set for the shadow's silhouette) replaces every colour.
    virtual void drawContent(const std::shared_ptr<CGContext>&, const std::optional<CGColor>& paintAs) {
        (void)paintAs;
    }

private:
    friend class UIView;

    static void addRoundedRect(struct _cairo* cr, CGRect rect, CGFloat radius);
    void fillBackground(const std::shared_ptr<CGContext>& context, CGColor color) const;
    void drawLook(const std::shared_ptr<CGContext>& context, const std::optional<CGColor>& paintAs);
    void drawShadow(const std::shared_ptr<CGContext>& context);
    void drawBorder(const std::shared_ptr<CGContext>& context, const std::optional<CGColor>& paintAs);
    void clipToOutline(const std::shared_ptr<CGContext>& context) const;
    void detachFromView();

    CGRect frame_ = CGRectZero;
    CGRect bounds_ = CGRectZero;
    bool hidden_ = false;
    float opacity_ = 1;
    std::optional<CGColor> backgroundColor_;
    CGFloat borderWidth_ = 0;
    std::optional<CGColor> borderColor_ = CGColor{0, 0, 0, 1};
    CGFloat cornerRadius_ = 0;
    bool masksToBounds_ = false;
    std::optional<CGColor> shadowColor_ = CGColor{0, 0, 0, 1};
    CGSize shadowOffset_ = CGSizeMake(0, -3);
    CGFloat shadowRadius_ = 3;
    float shadowOpacity_ = 0;
    std::vector<CALayerPtr> sublayers_;
    CALayer* superlayer_ = nullptr;
    UIView* view_ = nullptr;
};
