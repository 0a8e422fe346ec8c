#pragma once
// Shapes and text drawn with Cairo onto a CGContext's bitmap. Cairo works out how much of each
// pixel a shape covers (under the context's current transform); the shape's colour is then
// blended onto the bitmap through the context's clip and alpha. Used by UIBezierPath and by text
// drawing; not part of the platform's interface.

#include <functional>
#include <vector>

#include <cairo.h>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIFont.h"

class CairoCanvas {
public:
    enum class Operation { Fill, FillEvenOdd, Stroke };

    struct StrokeStyle {
        CGFloat lineWidth = 1;
        cairo_line_cap_t lineCap = CAIRO_LINE_CAP_BUTT;
        cairo_line_join_t lineJoin = CAIRO_LINE_JOIN_MITER;
        std::vector<double> dashes;  // lengths of dashes and gaps in turn; empty = solid
    };

    // `buildPath` adds the path in user space to the Cairo context it is given.
    static void paint(const CGContextRef& context, Operation operation, const StrokeStyle& stroke, CGColor color,
                      const std::function<void(cairo_t*)>& buildPath);
    // One line of text with its top left at the point, each character as wide as UIFont's metric.
    static void drawText(const CGContextRef& context, const std::string& text, CGPoint topLeft, const UIFont& font,
                         CGColor color);

    // The stroke colour of a context (black until set). UIColor::setStroke sets it.
    static CGColor strokeColor(const CGContextRef& context);
    static void setStrokeColor(const CGContextRef& context, CGColor color);
};
