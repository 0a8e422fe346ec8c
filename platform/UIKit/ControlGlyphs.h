#pragma once
// The small marks the platform draws for its own controls: bar button system items (trash,
// action, refresh…), table cell accessories (checkmark, disclosure chevron, detail button) and
// the editing controls of a row (delete, insert, multiple-selection circle, reorder grip). Drawn
// with Cairo into the current context; not part of the platform's interface.

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIBarButtonItem.h"

class ControlGlyphs {
public:
    // Whether the system item is drawn as an icon (the others show their title or take room).
    static bool hasGlyph(UIBarButtonSystemItem item);
    // The icon of a system item, centred in the rectangle.
    static void drawBarItem(const CGContextRef& context, UIBarButtonSystemItem item, CGRect rect, CGColor color);

    // Accessories and editing controls; `centre` is the middle of the mark.
    static void drawCheckmark(const CGContextRef& context, CGPoint centre, CGColor color);
    static void drawDisclosure(const CGContextRef& context, CGPoint centre, CGColor color);
    static void drawDetailButton(const CGContextRef& context, CGPoint centre, CGColor color);
    static void drawDeleteControl(const CGContextRef& context, CGPoint centre);
    static void drawInsertControl(const CGContextRef& context, CGPoint centre);
    static void drawSelectionCircle(const CGContextRef& context, CGPoint centre, bool selected, CGColor tint);
    static void drawReorderControl(const CGContextRef& context, CGPoint centre);

    // The radius of the editing controls' circles.
    static constexpr CGFloat kControlRadius = 11;
};
