/*
 * Draws the platform's control marks as vector paths. Each public method hands CairoCanvas::paint
 * a lambda that adds the shape's path, in the context's user space, around a given centre or
 * inside a 22-point icon square. A mark whose parts differ in stroke width or colour takes one
 * paint call per part. Later calls paint over earlier ones, so the order of the calls decides
 * which part lies on top. Bar items pass through hasGlyph before barItemPath builds their
 * geometry, and the two switches list the same sixteen items.
 */
#include "UIKit/ControlGlyphs.h"

#include <cmath>

#include "UIKit/CairoCanvas.h"

namespace {

using Op = CairoCanvas::Operation;

// Round caps and joins give open strokes, such as the checkmark, rounded tips and unmitred
// corners.
CairoCanvas::StrokeStyle line(CGFloat width) {
    CairoCanvas::StrokeStyle style;
    style.lineWidth = width;
    style.lineCap = CAIRO_LINE_CAP_ROUND;
    style.lineJoin = CAIRO_LINE_JOIN_ROUND;
    return style;
}

// Adds a closed circle as a sub-path of its own. cairo_new_sub_path keeps the arc from being
// joined by a straight line to the point the path was at, such as the end of the Camera top.
void circle(cairo_t* cr, CGPoint c, CGFloat r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, r, 0, 2 * M_PI);
    cairo_close_path(cr);
}

constexpr CGColor kWhite{1, 1, 1, 1};
// Grey of the unselected selection ring and of the reorder grip.
constexpr CGColor kControlGrey{0.78, 0.78, 0.8, 1};
constexpr CGColor kDeleteRed{1, 0.23, 0.19, 1};
constexpr CGColor kInsertGreen{0.3, 0.85, 0.39, 1};

// Icons sit on a 22-point square, as the platform's bar icons do; `o` is its top left.
void barItemPath(cairo_t* cr, UIBarButtonSystemItem item, CGPoint o) {
    // Each helper adds the icon-square offset, so every case below is written in 0…22 coordinates.
    auto move = [&](CGFloat x, CGFloat y) { cairo_move_to(cr, o.x + x, o.y + y); };
    auto to = [&](CGFloat x, CGFloat y) { cairo_line_to(cr, o.x + x, o.y + y); };
    auto rect = [&](CGFloat x, CGFloat y, CGFloat w, CGFloat h) { cairo_rectangle(cr, o.x + x, o.y + y, w, h); };
    // An item with no case adds no path, and stroking an empty path draws nothing.
    switch (item) {
        case UIBarButtonSystemItem::Trash:
            move(3, 5), to(19, 5);                         // lid
            move(8, 5), to(8, 2), to(14, 2), to(14, 5);    // handle
            move(5, 5), to(6, 21), to(16, 21), to(17, 5);  // can
            move(9, 8), to(9, 18), move(13, 8), to(13, 18);
            break;
        case UIBarButtonSystemItem::Action:
            move(8, 8), to(4, 8), to(4, 21), to(18, 21), to(18, 8), to(14, 8);  // open box
            move(11, 1), to(11, 14);                                            // arrow
            move(7, 5), to(11, 1), to(15, 5);
            break;
        case UIBarButtonSystemItem::Refresh:
            cairo_new_sub_path(cr);
            // Arc of radius 8 round (11, 12). It runs from 0.35 rad past the top to 0.25 rad short
            // of it a full turn later, leaving a gap at the top where the arrow head sits.
            cairo_arc(cr, o.x + 11, o.y + 12, 8, -M_PI / 2 + 0.35, -M_PI / 2 + 2 * M_PI - 0.25);
            move(8, 1), to(12, 4), to(8, 7);  // arrow head at the top
            break;
        case UIBarButtonSystemItem::Add:
            move(11, 2), to(11, 20), move(2, 11), to(20, 11);
            break;
        case UIBarButtonSystemItem::Compose:
            move(12, 4), to(3, 4), to(3, 20), to(18, 20), to(18, 10);  // sheet
            move(9, 14), to(20, 3);                                    // pen
            break;
        case UIBarButtonSystemItem::Camera:
            // The body, then the raised top and the lens.
            rect(1, 6, 20, 14);
            move(7, 6), to(8, 3), to(14, 3), to(15, 6);
            circle(cr, {o.x + 11, o.y + 13}, 4);
            break;
        case UIBarButtonSystemItem::Search:
            circle(cr, {o.x + 9, o.y + 9}, 6.5);
            move(14, 14), to(20, 20);
            break;
        case UIBarButtonSystemItem::Stop:
            move(4, 4), to(18, 18), move(18, 4), to(4, 18);
            break;
        case UIBarButtonSystemItem::Reply:
            move(9, 4), to(2, 11), to(9, 18);
            move(2, 11), to(14, 11), to(20, 17);
            break;
        case UIBarButtonSystemItem::Organize:
            rect(2, 8, 18, 12);
            move(4, 8), to(4, 4), to(18, 4), to(18, 8);
            break;
        case UIBarButtonSystemItem::Bookmarks:
            // Both covers of an open book outlined in one run, ending with the spine from (11, 5)
            // down to (11, 20).
            move(11, 5), to(2, 3), to(2, 18), to(11, 20), to(20, 18), to(20, 3), to(11, 5), to(11, 20);
            break;
        case UIBarButtonSystemItem::Play:
            move(5, 3), to(19, 11), to(5, 19), to(5, 3);
            break;
        case UIBarButtonSystemItem::Pause:
            move(7, 3), to(7, 19), move(15, 3), to(15, 19);
            break;
        case UIBarButtonSystemItem::Rewind:
            // Two left-pointing triangles side by side; FastForward below mirrors them.
            move(11, 4), to(2, 11), to(11, 18), to(11, 4), move(20, 4), to(11, 11), to(20, 18), to(20, 4);
            break;
        case UIBarButtonSystemItem::FastForward:
            move(2, 4), to(11, 11), to(2, 18), to(2, 4), move(11, 4), to(20, 11), to(11, 18), to(11, 4);
            break;
        case UIBarButtonSystemItem::PageCurl:
            // A sheet with its bottom-right corner cut off, then the fold drawn as an inner
            // corner.
            move(2, 2), to(20, 2), to(20, 12), to(12, 20), to(2, 20), to(2, 2);
            move(20, 12), to(12, 12), to(12, 20);
            break;
        default: break;
    }
}

}  // namespace

// Must list exactly the items barItemPath draws. drawBarItem returns early for any item not listed
// here, and a listed item without a path would be stroked as nothing.
bool ControlGlyphs::hasGlyph(UIBarButtonSystemItem item) {
    switch (item) {
        case UIBarButtonSystemItem::Trash:
        case UIBarButtonSystemItem::Action:
        case UIBarButtonSystemItem::Refresh:
        case UIBarButtonSystemItem::Add:
        case UIBarButtonSystemItem::Compose:
        case UIBarButtonSystemItem::Camera:
        case UIBarButtonSystemItem::Search:
        case UIBarButtonSystemItem::Stop:
        case UIBarButtonSystemItem::Reply:
        case UIBarButtonSystemItem::Organize:
        case UIBarButtonSystemItem::Bookmarks:
        case UIBarButtonSystemItem::Play:
        case UIBarButtonSystemItem::Pause:
        case UIBarButtonSystemItem::Rewind:
        case UIBarButtonSystemItem::FastForward:
        case UIBarButtonSystemItem::PageCurl: return true;
        default: return false;
    }
}

void ControlGlyphs::drawBarItem(const CGContextRef& context, UIBarButtonSystemItem item, CGRect rect, CGColor color) {
    if (!hasGlyph(item)) return;
    // Top left of a 22-point square centred in the rectangle. Example: a rectangle at (100, 0)
    // sized 44×30 gives (111, 4). A rectangle smaller than 22 gives a negative offset, and the
    // icon spills past its edges.
    const CGPoint origin{rect.origin.x + (rect.size.width - 22) / 2, rect.origin.y + (rect.size.height - 22) / 2};
    // Every bar icon is an outline stroked 1.5 wide in the caller's colour.
    CairoCanvas::paint(context, Op::Stroke, line(1.5), color, [&](cairo_t* cr) { barItemPath(cr, item, origin); });
}

// A tick from 7 left of the centre, down to (−2.5, +5) and up to (+7, −6), stroked 2 wide.
void ControlGlyphs::drawCheckmark(const CGContextRef& context, CGPoint c, CGColor color) {
    CairoCanvas::paint(context, Op::Stroke, line(2), color, [&](cairo_t* cr) {
        cairo_move_to(cr, c.x - 7, c.y);
        cairo_line_to(cr, c.x - 2.5, c.y + 5);
        cairo_line_to(cr, c.x + 7, c.y - 6);
    });
}

// A right-pointing chevron spanning x from −3 to +3.5 and y ±6.5 around the centre.
void ControlGlyphs::drawDisclosure(const CGContextRef& context, CGPoint c, CGColor color) {
    CairoCanvas::paint(context, Op::Stroke, line(2), color, [&](cairo_t* cr) {
        cairo_move_to(cr, c.x - 3, c.y - 6.5);
        cairo_line_to(cr, c.x + 3.5, c.y);
        cairo_line_to(cr, c.x - 3, c.y + 6.5);
    });
}

// Three paints are needed because each takes one stroke style: a 1-wide ring of radius 10.5, a
// 2-wide stem from 1 above to 5 below the centre, and a filled dot of radius 1.3 centred 5 above.
void ControlGlyphs::drawDetailButton(const CGContextRef& context, CGPoint c, CGColor color) {
    CairoCanvas::paint(context, Op::Stroke, line(1), color, [&](cairo_t* cr) { circle(cr, c, 10.5); });
    CairoCanvas::paint(context, Op::Stroke, line(2), color, [&](cairo_t* cr) {
        cairo_move_to(cr, c.x, c.y - 1);
        cairo_line_to(cr, c.x, c.y + 5);
    });
    CairoCanvas::paint(context, Op::Fill, {}, color, [&](cairo_t* cr) { circle(cr, {c.x, c.y - 5}, 1.3); });
}

void ControlGlyphs::drawDeleteControl(const CGContextRef& context, CGPoint c) {
    // The disc is painted first and the white bar second, so the bar lies on top; swapping the
    // calls would hide the bar.
    CairoCanvas::paint(context, Op::Fill, {}, kDeleteRed, [&](cairo_t* cr) { circle(cr, c, kControlRadius); });
    CairoCanvas::paint(context, Op::Fill, {}, kWhite, [&](cairo_t* cr) { cairo_rectangle(cr, c.x - 6, c.y - 1, 12, 2); });
}

void ControlGlyphs::drawInsertControl(const CGContextRef& context, CGPoint c) {
    CairoCanvas::paint(context, Op::Fill, {}, kInsertGreen, [&](cairo_t* cr) { circle(cr, c, kControlRadius); });
    // Both bars go in one path and one paint; they cross in a 2×2 square at the centre.
    CairoCanvas::paint(context, Op::Fill, {}, kWhite, [&](cairo_t* cr) {
        cairo_rectangle(cr, c.x - 6, c.y - 1, 12, 2);
        cairo_rectangle(cr, c.x - 1, c.y - 6, 2, 12);
    });
}

void ControlGlyphs::drawSelectionCircle(const CGContextRef& context, CGPoint c, bool selected, CGColor tint) {
    // Unselected: only a grey ring, with no fill and no check.
    if (!selected) {
        CairoCanvas::paint(context, Op::Stroke, line(1), kControlGrey, [&](cairo_t* cr) { circle(cr, c, kControlRadius); });
        return;
    }
    CairoCanvas::paint(context, Op::Fill, {}, tint, [&](cairo_t* cr) { circle(cr, c, kControlRadius); });
    // A smaller check than drawCheckmark (±5 wide), so it sits inside the disc of radius 11.
    CairoCanvas::paint(context, Op::Stroke, line(1.5), kWhite, [&](cairo_t* cr) {
        cairo_move_to(cr, c.x - 5, c.y);
        cairo_line_to(cr, c.x - 1.5, c.y + 3.5);
        cairo_line_to(cr, c.x + 5, c.y - 3.5);
    });
}

void ControlGlyphs::drawReorderControl(const CGContextRef& context, CGPoint c) {
    CairoCanvas::paint(context, Op::Fill, {}, kControlGrey, [&](cairo_t* cr) {
        // Three bars 18 wide and 1.5 high, centred 5 apart. For a centre at y = 20 their tops are
        // at 14.25, 19.25 and 24.25.
        for (int i = -1; i <= 1; ++i) cairo_rectangle(cr, c.x - 9, c.y + i * 5 - 0.75, 18, 1.5);
    });
}
