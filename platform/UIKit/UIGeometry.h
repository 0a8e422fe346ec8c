#pragma once
// The platform's text forms of points, sizes and rectangles: "{x, y}", "{w, h}", "{{x, y}, {w, h}}",
// each number with up to 17 significant digits and no trailing zeros.

#include <string>

#include "CoreGraphics/CGGeometry.h"

std::string NSStringFromCGPoint(CGPoint point);
std::string NSStringFromCGSize(CGSize size);
std::string NSStringFromCGRect(CGRect rect);
