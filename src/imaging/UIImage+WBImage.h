#pragma once
// Redrawing pictures upright, scaling them down, rounding their corners and tinting them.
// Every function keeps no state and may run on any thread. Each returns either the very image it
// was given (when nothing has to change) or a new image; nullptr in gives nullptr out, and so does a
// size that cannot be drawn (under a pixel, not finite, beyond the bitmap limits).

#include <string>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"

namespace UIImageWBImage {

// The bitmap redrawn upright for the orientation (scale 1, orientation up); Up returns the image.
// A value outside the eight orientations throws std::invalid_argument.
UIImagePtr rotate(const UIImagePtr& image, UIImageOrientation orientation);
// rotate() with the image's own orientation, then scaleWithMaxSize().
UIImagePtr rotateAndScaleFromCameraWithMaxSize(const UIImagePtr& image, CGFloat maxSize);

// Quality High, the main screen's scale.
UIImagePtr scaleWithMaxSize(const UIImagePtr& image, CGFloat maxSize);
// The main screen's scale.
UIImagePtr scaleWithMaxSizeQuality(const UIImagePtr& image, CGFloat maxSize, CGInterpolationQuality quality);
// The picture fitted into a square of maxSize points: the image itself when both sides (in points)
// fit, else an opaque image of that scale whose longer side is maxSize points, drawn upright.
UIImagePtr scaleWithMaxSizeQualityScale(const UIImagePtr& image, CGFloat maxSize, CGInterpolationQuality quality,
                                        CGFloat scale);
// The bitmap fitted by its pixel size into maxWidth × maxHeight pixels, proportions kept; the image
// itself when it already fits.
UIImagePtr scaleImageWithMaxWidthMaxHeight(const UIImagePtr& image, CGFloat maxWidth, CGFloat maxHeight);
// The picture reduced by the ratio (scale 1); the image itself for a ratio of 1 or more.
UIImagePtr scaleWithRatioQuality(const UIImagePtr& image, CGFloat ratio, CGInterpolationQuality quality);

// The picture clipped to a rectangle with quarter-circle corners of the radius (RGBA, scale 1).
UIImagePtr imageWithRoundedCorners(const UIImagePtr& image, CGFloat radius);
// The picture tinted with the colour in the blend mode, at the image's scale.
UIImagePtr imageWithColorBlendMode(const UIImagePtr& image, const UIColorPtr& color, CGBlendMode blendMode);
// Blend mode Difference: a dark icon on a transparent ground comes out in the colour.
UIImagePtr imageWithColor(const UIImagePtr& image, const UIColorPtr& color);
// The bundle's image of that name (UIImage::imageNamed) tinted in the blend mode; nullptr when the
// bundle has no such image.
UIImagePtr imageNamedWithColorBlendMode(const std::string& name, const UIColorPtr& color, CGBlendMode blendMode);
// Blend mode Difference.
UIImagePtr imageNamedWithColor(const std::string& name, const UIColorPtr& color);

}  // namespace UIImageWBImage
