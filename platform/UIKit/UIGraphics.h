#pragma once
// UIKit's image contexts and the current context of each thread.
//
// An image context's user space is in points with the origin at the top left and y downwards; one
// point is `scale` pixels. A context that cannot be made (a size under one pixel, not finite, or
// beyond the size limits) is still pushed, as a null context, so that Begin and End stay paired:
// drawing into it does nothing and it gives no image.

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIImage.h"

// Not opaque, scale 1.
void UIGraphicsBeginImageContext(CGSize size);
// An opaque context has no alpha: it starts black and its image is RGBX. Otherwise it starts
// transparent and its image is RGBA. Scale 0 means the main screen's scale. The bitmap is
// size × scale pixels, each side rounded up to a whole pixel.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// The image of the current image context, at its scale, orientation up; nullptr when the current
// context is not an image context or is null.
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
// Pops the current image context; does nothing (but log) when the current context is not one.
void UIGraphicsEndImageContext();

// The top of this thread's context stack; nullptr when the stack is empty.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContextRef context);
void UIGraphicsPopContext();
