/*
 * Keeps a per-thread stack of drawing contexts, with the current context on top. Image contexts
 * are begun and ended in pairs, and other contexts pushed and popped in pairs; each end or pop
 * removes only an entry of its own kind, so calls must nest, and a mismatch logs an error and
 * changes nothing. An image context that could not be made still takes a slot with a null context,
 * so its end stays paired.
 */
#include "UIKit/UIGraphics.h"

#include <cmath>
#include <string>
#include <vector>

#include "CoreGraphics/PlatformLog.h"
#include "UIKit/UIScreen.h"

namespace {

struct StackEntry {
    CGContextRef context;  // null for an image context that could not be made
    bool imageContext = false;
    CGFloat scale = 1;
};

std::vector<StackEntry>& contextStack() {
    // thread_local gives each thread its own stack, so a context begun on one thread is not
    // current on another.
    thread_local std::vector<StackEntry> stack;
    return stack;
}

// A side that lands within rounding error of a whole pixel keeps that size; otherwise it is rounded up
// so that nothing drawn is cut off.
double pixelsFor(double points, double scale) {
    const double px = points * scale;
    const double nearest = std::round(px);
    // 10.25 points at scale 2 is 20.5 pixels and becomes 21, while a product of 20.0000000001
    // counts as 20.
    return std::fabs(px - nearest) <= 1e-6 ? nearest : std::ceil(px);
}

}  // namespace

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    // A scale of 0 means the main screen's scale.
    if (scale == 0) scale = UIScreen::mainScreen().scale();
    StackEntry entry;
    entry.imageContext = true;
    entry.scale = scale;
    const double w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
    // Non-finite or non-positive scales and sides under one pixel get no context. Sides are capped
    // at 1e9 before the integer conversion, so the size check never sees an overflowing cast.
    if (std::isfinite(scale) && scale > 0 && std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 &&
        CGImageSizeIsAllowed(static_cast<std::uint64_t>(std::min(w, 1e9)), static_cast<std::uint64_t>(std::min(h, 1e9)))) {
        entry.context = CGContext::create(static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                                          opaque ? CGImagePixelFormat::RGBX : CGImagePixelFormat::RGBA,
                                          CGAffineTransformMakeScale(scale, scale));
    } else {
        platform_log::error("UIGraphicsBeginImageContext: no context for a size of " + std::to_string(size.width) +
                            " x " + std::to_string(size.height) + " at scale " + std::to_string(scale));
    }
    // Pushed even without a context, so the caller's UIGraphicsEndImageContext still has its entry
    // to pop; meanwhile the current context is null.
    contextStack().push_back(std::move(entry));
}

UIImagePtr UIGraphicsGetImageFromCurrentImageContext() {
    auto& stack = contextStack();
    // Null when the top is not an image context or its context could not be made; the image is
    // made with the scale the context was begun with.
    if (stack.empty() || !stack.back().imageContext || !stack.back().context) return nullptr;
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(stack.back().context), stack.back().scale);
}

void UIGraphicsEndImageContext() {
    auto& stack = contextStack();
    if (stack.empty() || !stack.back().imageContext) {
        platform_log::error("UIGraphicsEndImageContext: the current context is not an image context");
        return;
    }
    stack.pop_back();
}

CGContextRef UIGraphicsGetCurrentContext() {
    auto& stack = contextStack();
    return stack.empty() ? nullptr : stack.back().context;
}

// Pushed contexts are marked as not image contexts with scale 1, so
// UIGraphicsGetImageFromCurrentImageContext returns null while one is on top.
void UIGraphicsPushContext(CGContextRef context) { contextStack().push_back(StackEntry{std::move(context), false, 1}); }

void UIGraphicsPopContext() {
    auto& stack = contextStack();
    // An image context on top is left alone: it must be ended with UIGraphicsEndImageContext.
    if (stack.empty() || stack.back().imageContext) {
        platform_log::error("UIGraphicsPopContext: the current context was not pushed");
        return;
    }
    stack.pop_back();
}
