/*
 * Rectangle helpers over plain CGRect values, kept stateless: most of them first let the null
 * rectangle (an infinite origin) pass through or turn into the result, then work on the
 * standardized rectangle so that a negative width or height still gives min <= max. The getters,
 * set operations, containment tests and CGRectDivide all build on CGRectIsNull and
 * CGRectStandardize, and they make their results with CGRectMake.
 */
#include "CoreGraphics/CGGeometry.h"

#include <algorithm>
#include <cmath>

bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a == b; }
bool CGSizeEqualToSize(CGSize a, CGSize b) { return a == b; }

bool CGRectEqualToRect(CGRect a, CGRect b) {
    // Two null rectangles are equal whatever their stored sizes; other rectangles compare by the
    // area they cover, so (10, 0, -4, 2) equals (6, 0, 4, 2).
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
    return CGRectStandardize(a) == CGRectStandardize(b);
}

CGRect CGRectStandardize(CGRect r) {
    if (CGRectIsNull(r)) return r;
    // Moving the origin by the negative size first keeps the covered area: (10, 5, -4, 3) becomes
    // (6, 5, 4, 3).
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
CGFloat CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height / 2;
}
// The absolute value equals the standardized size without the copy; the null rectangle is not
// checked for here.
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

// CGRectInfinite has a finite origin (-max / 2), so it never counts as null.
bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }
bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }
bool CGRectIsInfinite(CGRect r) { return r == CGRectInfinite; }

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return r;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return r;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // A width or height of exactly 0 is still a rectangle; only a negative one gives null. For
    // example, (0, 0, 10, 4) inset by 3 and 3 leaves a height of -2, so null.
    if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
    return r;
}

CGRect CGRectIntegral(CGRect r) {
    if (CGRectIsNull(r)) return r;
    r = CGRectStandardize(r);
    // Floor on the minimum edges and ceil on the maximum edges: (0.5, 1.2, 2, 1) becomes (0, 1, 3,
    // 2).
    const CGFloat minX = std::floor(r.origin.x), minY = std::floor(r.origin.y);
    const CGFloat maxX = std::ceil(r.origin.x + r.size.width), maxY = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGRect CGRectUnion(CGRect a, CGRect b) {
    // Null acts as the identity for union, and the other side comes back standardized, so the
    // union of two nulls is null.
    if (CGRectIsNull(a)) return CGRectStandardize(b);
    if (CGRectIsNull(b)) return CGRectStandardize(a);
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    const CGFloat minX = std::min(a.origin.x, b.origin.x), minY = std::min(a.origin.y, b.origin.y);
    const CGFloat maxX = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const CGFloat maxY = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    const CGFloat minX = std::max(a.origin.x, b.origin.x), minY = std::max(a.origin.y, b.origin.y);
    const CGFloat maxX = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const CGFloat maxY = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // Rectangles that only touch give a zero-width or zero-height result, not null;
    // CGRectIntersectsRect relies on CGRectIsEmpty to report false for them.
    if (maxX < minX || maxY < minY) return CGRectNull;
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }

bool CGRectContainsPoint(CGRect r, CGPoint p) {
    if (CGRectIsNull(r)) return false;
    r = CGRectStandardize(r);
    return p.x >= r.origin.x && p.x < CGRectGetMaxX(r) && p.y >= r.origin.y && p.y < CGRectGetMaxY(r);
}

bool CGRectContainsRect(CGRect outer, CGRect inner) {
    if (CGRectIsNull(outer) || CGRectIsNull(inner)) return false;
    outer = CGRectStandardize(outer);
    inner = CGRectStandardize(inner);
    // The bounds are inclusive, so a rectangle contains itself.
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}

void CGRectDivide(CGRect rect, CGRect* slice, CGRect* remainder, CGFloat amount, CGRectEdge edge) {
    CGRect s = CGRectNull, rest = CGRectNull;
    if (!CGRectIsNull(rect)) {
        const CGRect r = CGRectStandardize(rect);
        const bool horizontal = edge == CGRectEdge::MinXEdge || edge == CGRectEdge::MaxXEdge;
        const CGFloat extent = horizontal ? r.size.width : r.size.height;
        // The clamp bounds the cut to 0..extent: a negative amount gives an empty slice, and one
        // beyond the size takes the whole rectangle and leaves a zero remainder. With width 10,
        // MaxXEdge and amount 3, the slice starts at x + 7 with width 3 and the rest keeps width
        // 7.
        const CGFloat cut = std::clamp(amount, CGFloat(0), extent);
        s = rest = r;
        switch (edge) {
            case CGRectEdge::MinXEdge:
                s.size.width = cut;
                rest.origin.x += cut;
                rest.size.width -= cut;
                break;
            case CGRectEdge::MaxXEdge:
                s.origin.x += extent - cut;
                s.size.width = cut;
                rest.size.width -= cut;
                break;
            case CGRectEdge::MinYEdge:
                s.size.height = cut;
                rest.origin.y += cut;
                rest.size.height -= cut;
                break;
            case CGRectEdge::MaxYEdge:
                s.origin.y += extent - cut;
                s.size.height = cut;
                rest.size.height -= cut;
                break;
        }
    }
    // A null input gives null for both outputs; a null output pointer is simply skipped.
    if (slice) *slice = s;
    if (remainder) *remainder = rest;
}

CGRect CGRectEnclosingPoints(const CGPoint (&points)[4]) {
    // Seeding from the first point makes the loop's visit to it harmless.
    CGFloat minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const CGPoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}
