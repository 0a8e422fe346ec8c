/*
 * Builds the platform's brace strings for geometry, each number printed through the same
 * formatter.
 */
#include "UIKit/UIGeometry.h"

#include <cstdio>

namespace {
std::string number(CGFloat v) {
    char buffer[40];
    // %.17g gives enough digits for a double to read back unchanged and drops trailing zeros: 1.5
    // prints as 1.5, 2.0 as 2.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}
}  // namespace

std::string NSStringFromCGPoint(CGPoint p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string NSStringFromCGSize(CGSize s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
std::string NSStringFromCGRect(CGRect r) { return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}"; }
