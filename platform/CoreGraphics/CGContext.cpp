/*
 * Draws into an 8-bit OpenCV bitmap through a stack of graphics states, each holding a transform,
 * a clip, colours, alpha, blend mode and sampling settings. The public C-style functions at the
 * end check for a null context and forward to CGContext members. Those members map user
 * coordinates into device pixels with the top state's CTM, use place to find the touched pixel
 * region, and build a per-pixel coverage mask where edges are not pixel-exact. They then call
 * composite to blend the source into that region under the clip and global alpha. Path points are
 * turned into device coordinates as they are added, and fillPath or clip rasterise them and then
 * clear the path. A clip is made by drawing white into a grey mask context and multiplying the
 * result into the current clip.
 */
#include "CoreGraphics/CGContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "CoreGraphics/PlatformLog.h"

namespace {

constexpr double kEdgeSnap = 1e-6;  // device coordinates closer than this to a whole pixel count as on it

// Every format but Gray is stored as four bytes per pixel, so RGBA and RGBX share one layout and
// differ only in whether the fourth byte is alpha.
bool isChannelCount4(CGImagePixelFormat f) { return f != CGImagePixelFormat::Gray; }

bool nearInteger(double v) { return std::fabs(v - std::round(v)) <= kEdgeSnap; }

// Maps a 0..1 component to a byte, clamping out-of-range values and rounding to nearest; for
// example 0.5 gives lrint(127.5) = 128.
std::uint8_t toByte(double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lrint(v * 255.0));
}

double blendChannel(CGBlendMode mode, double cb, double cs) {
    switch (mode) {
        case CGBlendMode::Multiply: return cb * cs;
        case CGBlendMode::Screen: return cb + cs - cb * cs;
        case CGBlendMode::Overlay:  // hard light with the layers exchanged
            return cb <= 0.5 ? cs * 2 * cb : cs + (2 * cb - 1) - cs * (2 * cb - 1);
        case CGBlendMode::Darken: return std::min(cb, cs);
        case CGBlendMode::Lighten: return std::max(cb, cs);
        case CGBlendMode::HardLight: return cs <= 0.5 ? cb * 2 * cs : cb + (2 * cs - 1) - cb * (2 * cs - 1);
        case CGBlendMode::Difference: return std::fabs(cb - cs);
        case CGBlendMode::Exclusion: return cb + cs - 2 * cb * cs;
        default: return cs;
    }
}

// The source of one composite, already in the destination's channel layout and region size.
struct Source {
    cv::Mat color;    // CV_8UC4 (R, G, B, A-or-padding) or CV_8UC1, the region's size
    bool alphaInColor = false;  // 4 channels whose fourth byte is alpha
    cv::Mat alpha;    // CV_8UC1 alpha for a 1-channel source; empty = opaque
};

// Writes the source over the destination region. `coverage` and `clip` are CV_8UC1 of the region's
// size or empty (everything covered). Straight alpha throughout.
void composite(cv::Mat dst, CGImagePixelFormat dstFormat, const Source& src, const cv::Mat& coverage,
               const cv::Mat& clip, double globalAlpha, CGBlendMode mode) {
    const bool dst4 = isChannelCount4(dstFormat);
    const bool dstAlpha = dstFormat == CGImagePixelFormat::RGBA;
    // Only colour channels are blended in the loops; a destination alpha byte is written
    // separately, and an RGBX padding byte is left as it is.
    const int colorChannels = dst4 ? 3 : 1;
    const bool srcOpaque = !src.alphaInColor && src.alpha.empty();

    // With full coverage, no clip, full global alpha and an opaque source, both Normal and Copy
    // reduce to a straight copy, so the per-pixel maths is skipped.
    if ((mode == CGBlendMode::Normal || mode == CGBlendMode::Copy) && srcOpaque && coverage.empty() && clip.empty() &&
        globalAlpha >= 1) {
        // dst is a view into the bitmap, and both outputs match its size and type, so OpenCV
        // writes into the bitmap in place. The OR forces an RGBX padding byte or an RGBA alpha
        // byte to opaque.
        if (dst4) cv::bitwise_or(src.color, cv::Scalar(0, 0, 0, 255), dst);  // copies and makes the fourth byte 255
        else src.color.copyTo(dst);
        return;
    }

    // A NaN or infinite global alpha counts as 0, and other values are clamped to 0..1.
    const double ga = std::clamp(std::isfinite(globalAlpha) ? globalAlpha : 0.0, 0.0, 1.0);
    for (int y = 0; y < dst.rows; ++y) {
        std::uint8_t* d = dst.ptr<std::uint8_t>(y);
        const std::uint8_t* s = src.color.ptr<std::uint8_t>(y);
        const std::uint8_t* sAlpha = src.alpha.empty() ? nullptr : src.alpha.ptr<std::uint8_t>(y);
        const std::uint8_t* cov = coverage.empty() ? nullptr : coverage.ptr<std::uint8_t>(y);
        const std::uint8_t* cl = clip.empty() ? nullptr : clip.ptr<std::uint8_t>(y);
        for (int x = 0; x < dst.cols; ++x) {
            std::uint8_t* dp = dst4 ? d + 4 * x : d + x;
            const std::uint8_t* sp = dst4 ? s + 4 * x : s + x;
            // Coverage and clip multiply; for example, coverage 128 and clip 255 give m ≈ 0.502.
            double m = 1.0;  // how much of this pixel the drawing reaches
            if (cov) m *= cov[x] / 255.0;
            if (cl) m *= cl[x] / 255.0;
            // Pixels that are not reached at all are left untouched, whatever the blend mode.
            if (m <= 0) continue;
            double as = 1.0;
            if (src.alphaInColor) as = sp[3] / 255.0;
            else if (sAlpha) as = sAlpha[x] / 255.0;
            as *= ga;
            // RGBX and Gray destinations have no alpha and are treated as fully opaque.
            const double da = dstAlpha ? dp[3] / 255.0 : 1.0;

            // Clear and Copy interpolate by m between the replacement and the existing pixel, so
            // partial coverage gives partial replacement. Global alpha has no effect on Clear,
            // because newA is 0 either way.
            if (mode == CGBlendMode::Clear || mode == CGBlendMode::Copy) {
                // Replaces what is there; an opaque destination keeps the source's colour against black.
                const double newA = mode == CGBlendMode::Clear ? 0.0 : as;
                const double outA = m * newA + (1 - m) * da;
                for (int k = 0; k < colorChannels; ++k) {
                    const double cs = mode == CGBlendMode::Clear ? 0.0 : sp[k] / 255.0;
                    const double cb = dp[k] / 255.0;
                    double out;
                    // Each side's colour is weighted by its alpha and the sum divided by the new
                    // alpha, which keeps the result straight alpha; a fully transparent result
                    // stores black.
                    if (dstAlpha) out = outA > 0 ? (m * newA * cs + (1 - m) * da * cb) / outA : 0.0;
                    else out = m * newA * cs + (1 - m) * cb;
                    dp[k] = toByte(out);
                }
                if (dstAlpha) dp[3] = toByte(outA);
                continue;
            }

            // sa folds coverage and clip into the source alpha, so an edge pixel covered half
            // behaves like a half-transparent source.
            const double sa = as * m;
            if (sa <= 0) continue;
            // Source-over alpha: sa 0.5 on da 0.5 gives 0.75.
            const double outA = sa + da * (1 - sa);
            for (int k = 0; k < colorChannels; ++k) {
                const double cs = sp[k] / 255.0;
                const double cb = dp[k] / 255.0;
                // Where the backdrop is transparent the blend mode has nothing to act on.
                const double mixed = (1 - da) * cs + da * blendChannel(mode, cb, cs);
                // Worked case for Normal: cs 1, cb 0, sa 0.5, da 1 gives outA 1 and out 0.5,
                // stored as 128.
                const double out = outA > 0 ? (sa * mixed + da * (1 - sa) * cb) / outA : 0.0;
                dp[k] = toByte(out);
            }
            if (dstAlpha) dp[3] = toByte(outA);
        }
    }
}

// Brings source pixels (4 or 1 channels, as the image stores them) into the destination's layout.
Source toDestinationLayout(const cv::Mat& pixels, CGImagePixelFormat srcFormat, CGImagePixelFormat dstFormat) {
    // Picks the conversion from the two channel counts. A four-channel source going to a
    // four-channel destination is used as it is, and RGBX padding is not read as alpha. Grey going
    // to four channels is expanded and stays opaque. A four-channel source going to grey is
    // reduced to luminance, with RGBA alpha moved into the separate alpha plane.
    Source out;
    const bool src4 = isChannelCount4(srcFormat);
    if (isChannelCount4(dstFormat)) {
        if (src4) {
            // Mat assignment shares the pixel buffer rather than copying it; composite only reads
            // the source.
            out.color = pixels;
            out.alphaInColor = srcFormat == CGImagePixelFormat::RGBA;
        } else {
            // alphaInColor stays false, so the 255 that the conversion writes into the fourth byte
            // is never consulted; grey sources are opaque.
            cv::cvtColor(pixels, out.color, cv::COLOR_GRAY2RGBA);
        }
        return out;
    }
    if (!src4) {
        out.color = pixels;
        return out;
    }
    out.color.create(pixels.size(), CV_8UC1);
    if (srcFormat == CGImagePixelFormat::RGBA) out.alpha.create(pixels.size(), CV_8UC1);
    for (int y = 0; y < pixels.rows; ++y) {
        const std::uint8_t* s = pixels.ptr<std::uint8_t>(y);
        std::uint8_t* g = out.color.ptr<std::uint8_t>(y);
        std::uint8_t* a = out.alpha.empty() ? nullptr : out.alpha.ptr<std::uint8_t>(y);
        for (int x = 0; x < pixels.cols; ++x) {
            g[x] = CGGrayFromRGB(s[4 * x], s[4 * x + 1], s[4 * x + 2]);
            if (a) a[x] = s[4 * x + 3];
        }
    }
    return out;
}

// Filtering straight-alpha pixels would bleed the colour of transparent pixels into their neighbours.
cv::Mat premultiplied(const cv::Mat& rgba) {
    // Rounds c·a/255 to nearest; for example colour 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100.
    cv::Mat out(rgba.size(), CV_8UC4);
    for (int y = 0; y < rgba.rows; ++y) {
        const std::uint8_t* s = rgba.ptr<std::uint8_t>(y);
        std::uint8_t* d = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < rgba.cols; ++x) {
            const unsigned a = s[4 * x + 3];
            for (int k = 0; k < 3; ++k) d[4 * x + k] = static_cast<std::uint8_t>((s[4 * x + k] * a + 127) / 255);
            d[4 * x + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// Inverse of premultiplied, rounding to nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199,
// so a round trip can lose one step. Resampling can leave a colour above its alpha, hence the
// clamp to 255, and zero alpha yields black.
void unpremultiplyInPlace(cv::Mat& rgba) {
    for (int y = 0; y < rgba.rows; ++y) {
        std::uint8_t* p = rgba.ptr<std::uint8_t>(y);
        for (int x = 0; x < rgba.cols; ++x) {
            const unsigned a = p[4 * x + 3];
            for (int k = 0; k < 3; ++k) {
                p[4 * x + k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[4 * x + k] * 255u + a / 2) / a));
            }
        }
    }
}

// None always samples the nearest pixel. A pure reduction on both axes uses area averaging.
// Anything else (enlarging, or shrinking one axis while growing the other) uses cubic for High and
// bilinear otherwise.
int resizeInterpolation(CGInterpolationQuality q, bool shrinking, bool enlarging) {
    if (q == CGInterpolationQuality::None) return cv::INTER_NEAREST;
    if (shrinking && !enlarging) return cv::INTER_AREA;
    return q == CGInterpolationQuality::High ? cv::INTER_CUBIC : cv::INTER_LINEAR;
}

int warpInterpolation(CGInterpolationQuality q) {
    if (q == CGInterpolationQuality::None) return cv::INTER_NEAREST;
    return q == CGInterpolationQuality::High ? cv::INTER_CUBIC : cv::INTER_LINEAR;
}

bool isFinite(const CGAffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// How a w × h area (pixel-edge coordinates) lands in device space.
struct Placement {
    CGAffineTransform toDevice;
    cv::Rect region;  // the device pixels it may touch, inside the bitmap
    bool aligned = false;  // no rotation but quarter turns, all edges on pixel boundaries
    bool swapped = false;  // aligned with the axes exchanged
    cv::Rect deviceRect;   // when aligned: the whole area in device pixels (may reach outside)
};

// Returns nothing for a non-finite or singular transform, a non-positive or NaN size, a non-finite
// device box, or a box that misses the bitmap. A returned region is therefore never empty.
std::optional<Placement> place(const CGAffineTransform& toDevice, double w, double h, int bitmapWidth, int bitmapHeight) {
    if (!isFinite(toDevice) || !(w > 0) || !(h > 0)) return std::nullopt;
    const CGAffineTransform& t = toDevice;
    if (t.a * t.d - t.b * t.c == 0) return std::nullopt;
    const CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, w, h), t);
    if (!std::isfinite(box.origin.x) || !std::isfinite(box.origin.y) || !std::isfinite(box.size.width) ||
        !std::isfinite(box.size.height)) {
        return std::nullopt;
    }
    // The snap stops rounding noise from claiming an extra pixel: an edge at 2.9999995 floors to
    // 3, not 2, and an end at 5.0000003 ceils to 5.
    const double x0 = std::max(0.0, std::floor(box.origin.x + kEdgeSnap));
    const double y0 = std::max(0.0, std::floor(box.origin.y + kEdgeSnap));
    const double x1 = std::min<double>(bitmapWidth, std::ceil(box.origin.x + box.size.width - kEdgeSnap));
    const double y1 = std::min<double>(bitmapHeight, std::ceil(box.origin.y + box.size.height - kEdgeSnap));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    Placement p;
    p.toDevice = t;
    p.region = cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));

    // The tolerance scales with the transform, so a tiny residual shear from a rotation by a whole
    // quarter turn still counts as zero at any zoom.
    const double scale = std::max({std::fabs(t.a), std::fabs(t.b), std::fabs(t.c), std::fabs(t.d)});
    const double eps = 1e-9 * scale;
    // straight means no rotation or shear terms; turned means a quarter turn, where x comes from v
    // and y from u.
    const bool straight = std::fabs(t.b) <= eps && std::fabs(t.c) <= eps;
    const bool turned = std::fabs(t.a) <= eps && std::fabs(t.d) <= eps;
    const double bx1 = box.origin.x + box.size.width, by1 = box.origin.y + box.size.height;
    // Areas far larger than the bitmap (a strong zoom) go through the general path, which only
    // computes the visible pixels.
    const double limit = 4.0 * std::max<double>(1.0, double(bitmapWidth) * bitmapHeight) + 4096.0;
    if ((straight || turned) && nearInteger(box.origin.x) && nearInteger(box.origin.y) && nearInteger(bx1) &&
        nearInteger(by1) && box.size.width * box.size.height <= limit) {
        p.aligned = true;
        p.swapped = turned && !straight;
        const int dx0 = static_cast<int>(std::lround(box.origin.x)), dy0 = static_cast<int>(std::lround(box.origin.y));
        p.deviceRect = cv::Rect(dx0, dy0, static_cast<int>(std::lround(bx1)) - dx0, static_cast<int>(std::lround(by1)) - dy0);
        // Rounding two edges that lie within kEdgeSnap of the same integer can collapse a side to
        // zero; such an area draws nothing.
        if (p.deviceRect.width <= 0 || p.deviceRect.height <= 0) return std::nullopt;
    }
    return p;
}

// Coverage of each region pixel by the w × h area (antialiased: about how far inside the pixel's
// centre lies, in device pixels).
cv::Mat areaCoverage(const Placement& p, double w, double h, bool antialias) {
    // The coverage mask has the size of the region. Each entry is the product of two
    // one-dimensional coverages along the area's own u and v axes, so corners get the product of
    // both edge falloffs.
    cv::Mat cov(p.region.size(), CV_8UC1);
    const CGAffineTransform inv = CGAffineTransformInvert(p.toDevice);
    // su and sv are the device lengths of one unit step along u and v, the columns of the
    // transform; they turn distances in area units into device pixels.
    const double su = std::hypot(p.toDevice.a, p.toDevice.b);  // device pixels per unit of u
    const double sv = std::hypot(p.toDevice.c, p.toDevice.d);
    auto axis = [antialias](double t, double len, double unit) {
        if (!antialias) return (t >= 0 && t < len) ? 1.0 : 0.0;
        // An area thinner than a pixel covers at most its own width.
        const double inside = std::min(t, len - t) * unit;
        // The pixel centre's distance inside the nearer edge, plus 0.5, clamped. A centre exactly
        // on an edge gives 0.5, and one 0.2 px inside gives 0.7, stored as 179. An area only 0.3
        // px wide never exceeds 0.3.
        return std::clamp(inside + 0.5, 0.0, std::min(1.0, len * unit));
    };
    for (int y = 0; y < cov.rows; ++y) {
        std::uint8_t* row = cov.ptr<std::uint8_t>(y);
        // Device pixel centres sit at + 0.5 and are mapped back through the inverse into area
        // coordinates.
        const double dy = p.region.y + y + 0.5;
        for (int x = 0; x < cov.cols; ++x) {
            const double dx = p.region.x + x + 0.5;
            const double u = inv.a * dx + inv.c * dy + inv.tx;
            const double v = inv.b * dx + inv.d * dy + inv.ty;
            row[x] = toByte(axis(u, w, su) * axis(v, h, sv));
        }
    }
    return cov;
}

}  // namespace

// The state stack starts with one state holding the base transform; restoreGState never removes
// it, so gstate() always has a state to return.
CGContext::CGContext(Private, cv::Mat bitmap, CGImagePixelFormat format, const CGAffineTransform& baseCTM)
    : bitmap_(std::move(bitmap)), format_(format) {
    GState initial;
    initial.ctm = baseCTM;
    states_.push_back(initial);
}

// Returns null and logs when the size is not allowed or the allocation throws; the caller only has
// to check for null.
CGContextRef CGContext::create(std::size_t width, std::size_t height, CGImagePixelFormat format,
                               const CGAffineTransform& baseCTM) {
    if (!CGImageSizeIsAllowed(width, height)) {
        platform_log::error("CGContext: cannot make a bitmap of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels");
        return nullptr;
    }
    try {
        const int type = isChannelCount4(format) ? CV_8UC4 : CV_8UC1;
        // A new context starts cleared (opaque black for R, G, B, X), filled once.
        const cv::Scalar clear = format == CGImagePixelFormat::RGBX ? cv::Scalar(0, 0, 0, 255) : cv::Scalar::all(0);
        cv::Mat bitmap(static_cast<int>(height), static_cast<int>(width), type, clear);
        return std::make_shared<CGContext>(Private{}, std::move(bitmap), format, baseCTM);
    } catch (const std::exception& e) {
        platform_log::error(std::string("CGContext: cannot allocate the bitmap: ") + e.what());
        return nullptr;
    }
}

// An empty Mat gives null without a log, a type that does not match the format throws, and an
// oversized Mat logs and gives null. The context draws into the Mat's own buffer, so other headers
// sharing it see the drawing.
CGContextRef CGContext::createOver(cv::Mat bitmap, CGImagePixelFormat format, const CGAffineTransform& baseCTM) {
    if (bitmap.empty()) return nullptr;
    const int expected = isChannelCount4(format) ? CV_8UC4 : CV_8UC1;
    if (bitmap.type() != expected) throw std::invalid_argument("CGContext: the Mat's type does not match the pixel format");
    if (!CGImageSizeIsAllowed(static_cast<std::uint64_t>(bitmap.cols), static_cast<std::uint64_t>(bitmap.rows))) {
        platform_log::error("CGContext: the bitmap is beyond the size limits");
        return nullptr;
    }
    return std::make_shared<CGContext>(Private{}, std::move(bitmap), format, baseCTM);
}

// Popping the last state would leave gstate() with nothing, so an unmatched restore is logged and
// ignored.
void CGContext::restoreGState() {
    if (states_.size() <= 1) {
        platform_log::error("CGContext: restore without a matching save");
        return;
    }
    states_.pop_back();
}

// Composes the image-to-user and user-to-device transforms and places the image's pixel grid in
// device space. Aligned placements are resized, rotated by transposing, and flipped to exact
// pixels, then drawn with no coverage mask. Any other placement is resampled through the inverse
// transform, and its edges are shaped by an area coverage mask.
void CGContext::drawImage(const CGImage& image, const CGAffineTransform& imageToUser) {
    const GState& gs = gstate();
    const CGAffineTransform toDevice = CGAffineTransformConcat(imageToUser, gs.ctm);
    const double w = static_cast<double>(image.width()), h = static_cast<double>(image.height());
    const auto placed = place(toDevice, w, h, bitmap_.cols, bitmap_.rows);
    if (!placed) return;
    const Placement& p = *placed;
    const CGInterpolationQuality quality = gs.interpolationQuality;
    // Nearest sampling never mixes pixels, so premultiplying is only needed when filtering an
    // image that has alpha.
    const bool filterAlpha = image.hasAlpha() && quality != CGInterpolationQuality::None;

    cv::Mat out;  // the region's pixels, in the image's own layout
    cv::Mat coverage;
    if (p.aligned) {
        // Pixel-exact: resize in the image's orientation, then transpose and flip.
        const cv::Size target = p.swapped ? cv::Size(p.deviceRect.height, p.deviceRect.width)
                                          : cv::Size(p.deviceRect.width, p.deviceRect.height);
        cv::Mat resized;
        // Drawing at the image's own size shares its pixels directly, so there is no resampling
        // and no premultiply round trip.
        if (target == image.pixels().size()) {
            resized = image.pixels();
        } else {
            // Both flags are true only at equal sizes, which the branch above already takes; a
            // shrink on one axis with growth on the other sets neither.
            const bool shrinking = target.width <= image.pixels().cols && target.height <= image.pixels().rows;
            const bool enlarging = target.width >= image.pixels().cols && target.height >= image.pixels().rows;
            const cv::Mat src = filterAlpha ? premultiplied(image.pixels()) : image.pixels();
            cv::resize(src, resized, target, 0, 0, resizeInterpolation(quality, shrinking, enlarging));
            if (filterAlpha) unpremultiplyInPlace(resized);
        }
        cv::Mat oriented;
        bool flipX, flipY;
        // After transposing, device x follows the image's v axis (c) and device y its u axis (b).
        // A negative factor on an axis means that axis runs backwards and needs a flip.
        if (p.swapped) {
            cv::transpose(resized, oriented);
            flipX = toDevice.c < 0;
            flipY = toDevice.b < 0;
        } else {
            oriented = resized;
            flipX = toDevice.a < 0;
            flipY = toDevice.d < 0;
        }
        if (flipX || flipY) {
            cv::Mat flipped;
            // OpenCV flip codes: -1 flips both axes, 1 mirrors left-right and 0 mirrors
            // top-bottom.
            cv::flip(oriented, flipped, flipX && flipY ? -1 : (flipX ? 1 : 0));
            oriented = flipped;
        }
        // deviceRect can extend beyond the bitmap, so only its overlap is drawn, taken from
        // oriented at the offset of that overlap.
        const cv::Rect visible = p.deviceRect & cv::Rect(0, 0, bitmap_.cols, bitmap_.rows);
        if (visible.empty()) return;
        out = oriented(visible - p.deviceRect.tl());
        drawRegion(visible, out, image.format(), cv::Mat());
        return;
    }

    // General placement: sample through the inverse transform.
    cv::Mat src = filterAlpha ? premultiplied(image.pixels()) : image.pixels();
    CGAffineTransform t = toDevice;
    double sw = w, sh = h;
    const double su = std::hypot(t.a, t.b), sv = std::hypot(t.c, t.d);
    // When the image lands at less than one device pixel per source pixel on either axis, bilinear
    // or cubic sampling would skip source pixels. The image is first area-averaged to about its
    // device size; for example, 1000 px wide at su = 0.25 becomes 250 px.
    if (quality != CGInterpolationQuality::None && (su < 1 || sv < 1)) {
        // Average the source down first: interpolation alone would skip pixels.
        const int nw = std::max(1, static_cast<int>(std::ceil(w * std::min(su, 1.0))));
        const int nh = std::max(1, static_cast<int>(std::ceil(h * std::min(sv, 1.0))));
        cv::Mat reduced;
        cv::resize(src, reduced, cv::Size(nw, nh), 0, 0, cv::INTER_AREA);
        src = reduced;
        // The prepended scale (here 1000 / 250 = 4) stretches the reduced image back over the same
        // unit square, so the device placement is unchanged.
        t = CGAffineTransformConcat(CGAffineTransformMakeScale(w / nw, h / nh), t);
        sw = nw;
        sh = nh;
    }
    Placement q = p;
    q.toDevice = t;
    const CGAffineTransform inv = CGAffineTransformInvert(t);
    // OpenCV samples at pixel centres: device pixel i has its centre at i + 0.5, source pixel j at j + 0.5.
    const double ox = q.region.x + 0.5, oy = q.region.y + 0.5;
    // The matrix maps an output pixel index to a source pixel index. It adds the region origin and
    // 0.5 to reach the device pixel centre, applies the inverse transform, and subtracts 0.5
    // because OpenCV places source pixel j's centre at j.
    cv::Matx23d m(inv.a, inv.c, inv.a * ox + inv.c * oy + inv.tx - 0.5,  //
                  inv.b, inv.d, inv.b * ox + inv.d * oy + inv.ty - 0.5);
    // Replicating the border gives edge pixels their own colour rather than a black or transparent
    // fringe; the coverage mask then trims the shape's true edges.
    cv::warpAffine(src, out, m, q.region.size(), warpInterpolation(quality) | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    if (filterAlpha) unpremultiplyInPlace(out);
    // Coverage is computed in the reduced image's units (sw × sh with the adjusted transform),
    // which describes the same device area as the original image.
    coverage = areaCoverage(q, sw, sh, gs.shouldAntialias && quality != CGInterpolationQuality::None);
    drawRegion(q.region, out, image.format(), coverage);
}

// pixels must be the size of region. It is converted to the bitmap's layout and composited under
// the current clip, global alpha and blend mode.
void CGContext::drawRegion(const cv::Rect& region, const cv::Mat& pixels, CGImagePixelFormat pixelFormat,
                           const cv::Mat& coverage) {
    const GState& gs = gstate();
    const Source src = toDestinationLayout(pixels, pixelFormat, format_);
    // The clip is a bitmap-sized mask, so the region's rectangle selects the matching part of it
    // as a view.
    const cv::Mat clip = gs.clip.empty() ? cv::Mat() : gs.clip(region);
    composite(bitmap_(region), format_, src, coverage, clip, gs.alpha, gs.blendMode);
}

// Aligned areas need no coverage mask, which leaves composite free to take its fast copy path;
// other areas get edge coverage, antialiased if the state asks for it.
void CGContext::fillArea(const CGAffineTransform& areaToUser, double w, double h, CGBlendMode mode) {
    const GState& gs = gstate();
    const auto placed = place(CGAffineTransformConcat(areaToUser, gs.ctm), w, h, bitmap_.cols, bitmap_.rows);
    if (!placed) return;
    cv::Rect region = placed->region;
    cv::Mat coverage;
    if (placed->aligned) region = placed->deviceRect & cv::Rect(0, 0, bitmap_.cols, bitmap_.rows);
    else coverage = areaCoverage(*placed, w, h, gs.shouldAntialias);
    if (region.empty()) return;
    fillCoverage(region, coverage, mode);
}

void CGContext::fillCoverage(const cv::Rect& region, const cv::Mat& coverage, CGBlendMode mode) {
    const GState& gs = gstate();
    const CGColor& c = gs.fillColor;
    // Colour components outside 0..1 are clamped and NaN becomes 0 by toByte.
    const cv::Scalar rgba(toByte(c.red), toByte(c.green), toByte(c.blue), toByte(c.alpha));
    const cv::Mat solid(region.size(), CV_8UC4, rgba);
    // Passing the solid colour through toDestinationLayout gives a Gray bitmap the colour's
    // luminance, with its alpha in a separate plane.
    const Source src = toDestinationLayout(solid, CGImagePixelFormat::RGBA, format_);
    const cv::Mat clip = gs.clip.empty() ? cv::Mat() : gs.clip(region);
    composite(bitmap_(region), format_, src, coverage, clip, gs.alpha, mode);
}

void CGContext::fillRect(CGRect rect) {
    // Negative sizes are turned into positive ones first; a null rect draws nothing.
    rect = CGRectStandardize(rect);
    if (CGRectIsNull(rect)) return;
    fillArea(CGAffineTransformMakeTranslation(rect.origin.x, rect.origin.y), rect.size.width, rect.size.height,
             gstate().blendMode);
}

void CGContext::clearRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    if (CGRectIsNull(rect)) return;
    // Clear ignores the state's blend mode and global alpha: covered pixels go to transparent
    // black on RGBA, and to black on the opaque formats.
    fillArea(CGAffineTransformMakeTranslation(rect.origin.x, rect.origin.y), rect.size.width, rect.size.height,
             CGBlendMode::Clear);
}

// Masks combine by per-pixel product scaled by 1/255, so 128 inside 128 gives 64. The first clip
// in a state is adopted as it is.
void CGContext::intersectClip(const cv::Mat& coverage) {
    GState& gs = gstate();
    if (gs.clip.empty()) {
        gs.clip = coverage;
        return;
    }
    cv::Mat combined;
    // The product goes into a new Mat, so any other header sharing the old clip buffer keeps its
    // values.
    cv::multiply(gs.clip, coverage, combined, 1.0 / 255.0);
    gs.clip = combined;
}

namespace {
// A grey mask context sharing the transform and sampling of `from`, for building clips.
CGContextRef maskContextLike(const CGContext& from) {
    // The mask is zero-filled and painted white at full alpha, so each pixel ends up with its
    // coverage. Only transform, interpolation and antialiasing are copied; blend mode, alpha and
    // clip stay at the new context's initial state.
    CGContextRef mask = CGContext::create(from.width(), from.height(), CGImagePixelFormat::Gray, from.gstate().ctm);
    if (!mask) return nullptr;
    mask->gstate().interpolationQuality = from.gstate().interpolationQuality;
    mask->gstate().shouldAntialias = from.gstate().shouldAntialias;
    mask->gstate().fillColor = CGColor{1, 1, 1, 1};
    return mask;
}
}  // namespace

// A rect whose edges fall on whole pixels fills the mask without antialiasing, so the clip edge is
// hard.
void CGContext::clipToRect(CGRect rect) {
    CGContextRef mask = maskContextLike(*this);
    if (!mask) return;
    mask->fillRect(rect);
    intersectClip(mask->bitmap_);
}

// The clip values come from the mask image: a Gray image is used directly, an image with alpha
// uses its alpha, and others use luminance. They are then drawn through the same placement and
// resampling as drawImage.
void CGContext::clipToMask(const CGImage& image, const CGAffineTransform& imageToUser) {
    cv::Mat values(image.pixels().size(), CV_8UC1);
    if (image.format() == CGImagePixelFormat::Gray) {
        // Reassigning shares the grey image's buffer and releases the Mat allocated above.
        values = image.pixels();
    } else {
        const int channel = image.hasAlpha() ? 3 : -1;
        for (int y = 0; y < values.rows; ++y) {
            const std::uint8_t* s = image.pixels().ptr<std::uint8_t>(y);
            std::uint8_t* d = values.ptr<std::uint8_t>(y);
            for (int x = 0; x < values.cols; ++x) {
                d[x] = channel == 3 ? s[4 * x + 3] : CGGrayFromRGB(s[4 * x], s[4 * x + 1], s[4 * x + 2]);
            }
        }
    }
    CGImageRef maskImage = CGImage::create(values, CGImagePixelFormat::Gray);
    CGContextRef mask = maskContextLike(*this);
    if (!maskImage || !mask) return;
    mask->drawImage(*maskImage, imageToUser);
    intersectClip(mask->bitmap_);
}

// Paths.

bool CGContext::currentUserPoint(CGPoint* p) const {
    // After closePath the current point is the closed subpath's start. The stored device point is
    // mapped back with the current CTM, so a CTM change since the point was added changes the user
    // point returned.
    if (path_.empty() || path_.back().points.empty()) return false;
    const cv::Point2d d = path_.back().closed ? path_.back().points.front() : path_.back().points.back();
    *p = CGPointApplyAffineTransform({d.x, d.y}, CGAffineTransformInvert(gstate().ctm));
    return true;
}

// Each move opens a new subpath, even after a lone move; subpaths with fewer than three points are
// dropped at rasterisation.
void CGContext::moveToPoint(CGPoint p) {
    const CGPoint d = CGPointApplyAffineTransform(p, gstate().ctm);
    path_.push_back(SubPath{{cv::Point2d(d.x, d.y)}, false});
}

// With no path, a line behaves as a move. After a closed subpath, it starts a new subpath at that
// subpath's first point.
void CGContext::lineToDevice(cv::Point2d d) {
    if (path_.empty()) {
        path_.push_back(SubPath{{d}, false});
        return;
    }
    if (path_.back().closed) path_.push_back(SubPath{{path_.back().points.front()}, false});
    path_.back().points.push_back(d);
}

void CGContext::addLineToPoint(CGPoint p) {
    const CGPoint d = CGPointApplyAffineTransform(p, gstate().ctm);
    lineToDevice({d.x, d.y});
}

namespace {
int arcSegments(double sweep, double deviceRadius) {
    const double r = std::max(deviceRadius, 0.5);
    // Chooses the angle step whose chord strays at most 0.1 px from the circle. For radius 10,
    // acos(0.99) ≈ 0.1415, so the step is ≈ 0.283 and a full circle takes ceil(2π / 0.283) = 23
    // segments.
    const double step = 2 * std::acos(std::max(-1.0, 1 - 0.1 / r));  // keeps the chord within 0.1 px
    const double n = std::ceil(std::fabs(sweep) / std::max(step, 1e-3));
    return static_cast<int>(std::clamp(n, 1.0, 2048.0));
}
}  // namespace

void CGContext::addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    // Negative or non-finite arguments add nothing to the path.
    if (!std::isfinite(radius) || !std::isfinite(startAngle) || !std::isfinite(endAngle) || radius < 0) return;
    constexpr double twoPi = 2 * std::numbers::pi;
    double sweep = endAngle - startAngle;
    // The sweep is brought into [0, 2π] for the positive direction and into [-2π, 0] for
    // clockwise. For example, counterclockwise from 0 to -π/2 becomes a sweep of 3π/2. A zero
    // sweep still gives one segment, two equal points.
    if (!clockwise) {
        if (sweep >= twoPi) sweep = twoPi;
        else if (sweep < 0) sweep = std::fmod(sweep, twoPi) + (std::fmod(sweep, twoPi) < 0 ? twoPi : 0);
    } else {
        if (sweep <= -twoPi) sweep = -twoPi;
        else if (sweep > 0) sweep = std::fmod(sweep, twoPi) - (std::fmod(sweep, twoPi) > 0 ? twoPi : 0);
    }
    const CGAffineTransform& ctm = gstate().ctm;
    // The square root of the determinant's magnitude is the transform's mean scale, used as the
    // radius in device pixels for choosing the segment count.
    const double deviceRadius = radius * std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));
    const int n = arcSegments(sweep, deviceRadius);
    for (int i = 0; i <= n; ++i) {
        const double angle = startAngle + sweep * i / n;
        const CGPoint p{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
        // With an open subpath, the arc's first point is joined to the current point by a line
        // rather than starting a new subpath.
        if (i == 0 && (path_.empty() || path_.back().closed)) moveToPoint(p);
        else addLineToPoint(p);
    }
}

// Rounds the corner at p1 between the current point and p2 with a circle tangent to both legs. It
// draws a line to the first tangent point, then the arc to the second. With no current point it
// only moves to p1. A non-positive or non-finite radius, a zero-length leg or collinear legs give
// a straight line to p1.
void CGContext::addArcToPoint(CGPoint p1, CGPoint p2, CGFloat radius) {
    CGPoint p0;
    if (!currentUserPoint(&p0)) {
        moveToPoint(p1);
        return;
    }
    const double v1x = p0.x - p1.x, v1y = p0.y - p1.y, v2x = p2.x - p1.x, v2y = p2.y - p1.y;
    const double l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
    const double cross = v1x * v2y - v1y * v2x;
    if (!(radius > 0) || l1 == 0 || l2 == 0 || std::fabs(cross) <= 1e-12 * l1 * l2 || !std::isfinite(radius)) {
        addLineToPoint(p1);
        return;
    }
    const double ux = v1x / l1, uy = v1y / l1, wx = v2x / l2, wy = v2y / l2;
    const double angle = std::acos(std::clamp(ux * wx + uy * wy, -1.0, 1.0));  // between the two lines
    // The distance from p1 to each tangent point is r / tan(θ/2); at a right angle this is r, and
    // the centre lies r / sin(θ/2) = r√2 along the bisector.
    const double tangent = radius / std::tan(angle / 2);
    const CGPoint t1{p1.x + ux * tangent, p1.y + uy * tangent};
    const CGPoint t2{p1.x + wx * tangent, p1.y + wy * tangent};
    // The sum of the two unit legs points along the bisector; the collinearity check above keeps
    // it from being zero.
    double bx = ux + wx, by = uy + wy;
    const double bl = std::hypot(bx, by);
    bx /= bl;
    by /= bl;
    const double centreDistance = radius / std::sin(angle / 2);
    const CGPoint c{p1.x + bx * centreDistance, p1.y + by * centreDistance};
    addLineToPoint(t1);
    const double a1 = std::atan2(t1.y - c.y, t1.x - c.x);
    const double a2 = std::atan2(t2.y - c.y, t2.x - c.x);
    // The shorter way from a1 to a2 is taken, and its sign sets the direction passed to addArc.
    double sweep = a2 - a1;
    while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
    while (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
    addArc(c, radius, a1, a1 + sweep, sweep < 0);
}

// Adds a closed four-corner subpath, so a later line starts from the rect's origin.
void CGContext::addRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    if (CGRectIsNull(rect)) return;
    moveToPoint(rect.origin);
    addLineToPoint({CGRectGetMaxX(rect), rect.origin.y});
    addLineToPoint({CGRectGetMaxX(rect), CGRectGetMaxY(rect)});
    addLineToPoint({rect.origin.x, CGRectGetMaxY(rect)});
    closePath();
}

void CGContext::closePath() {
    if (!path_.empty()) path_.back().closed = true;
}

// Rasterises each subpath of three or more points as a closed polygon into a bitmap-sized mask
// with 255 inside. Any subpath with a non-finite point is skipped whole. The 8-bit fixed-point
// shift gives 1/256 px precision: device x 10.75 becomes 10.25 · 256 = 2624.
cv::Mat CGContext::rasterizePath() const {
    constexpr int shift = 8;
    // Clamping to ±2^20 pixels keeps coordinates times 2^8 within ±2^28, inside int.
    constexpr double limit = 1 << 20;  // keeps fixed-point coordinates inside int
    cv::Mat mask(bitmap_.size(), CV_8UC1, cv::Scalar(0));
    const int lineType = gstate().shouldAntialias ? cv::LINE_AA : cv::LINE_8;
    for (const SubPath& sub : path_) {
        if (sub.points.size() < 3) continue;
        std::vector<cv::Point> pts;
        pts.reserve(sub.points.size());
        bool finite = true;
        for (const cv::Point2d& d : sub.points) {
            if (!std::isfinite(d.x) || !std::isfinite(d.y)) {
                finite = false;
                break;
            }
            // OpenCV puts pixel centres on whole coordinates, we put them at + 0.5.
            const double x = std::clamp(d.x - 0.5, -limit, limit), y = std::clamp(d.y - 0.5, -limit, limit);
            pts.emplace_back(static_cast<int>(std::lrint(x * (1 << shift))), static_cast<int>(std::lrint(y * (1 << shift))));
        }
        if (!finite) continue;
        const cv::Point* polygon = pts.data();
        const int count = static_cast<int>(pts.size());
        // Subpaths are filled one after another into the same mask, so overlapping subpaths add up
        // to their union.
        cv::fillPoly(mask, &polygon, &count, 1, cv::Scalar(255), lineType, shift);
    }
    return mask;
}

// The path is cleared even when nothing was filled; the mask spans the whole bitmap, so the fill
// uses the full-bitmap region.
void CGContext::fillPath() {
    const cv::Mat mask = rasterizePath();
    path_.clear();
    fillCoverage(cv::Rect(0, 0, bitmap_.cols, bitmap_.rows), mask, gstate().blendMode);
}

// Consumes the path like fillPath, but intersects its mask into the current clip instead of
// painting.
void CGContext::clip() {
    const cv::Mat mask = rasterizePath();
    path_.clear();
    intersectClip(mask);
}

// The platform's function interface.

CGContextRef CGBitmapContextCreate(std::size_t width, std::size_t height, CGImagePixelFormat format) {
    // The base CTM flips y so that user space has its origin at the bottom left and y pointing up.
    // For height 100, user (0, 0) maps to device (0, 100), the bottom edge of row 99.
    return CGContext::create(width, height, format,
                             CGAffineTransformMake(1, 0, 0, -1, 0, static_cast<CGFloat>(height)));
}

CGContextRef CGBitmapContextCreateOver(cv::Mat bitmap, CGImagePixelFormat format) {
    const CGFloat height = bitmap.rows;
    return CGContext::createOver(std::move(bitmap), format, CGAffineTransformMake(1, 0, 0, -1, 0, height));
}

// The clone gives the image its own pixels, so later drawing into the context does not change it.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c) {
    if (!c) return nullptr;
    return CGImage::create(c->bitmap().clone(), c->format());
}

// These wrappers do nothing when the context is null, and getters return a default instead.
void CGContextSaveGState(const CGContextRef& c) {
    if (c) c->saveGState();
}
void CGContextRestoreGState(const CGContextRef& c) {
    if (c) c->restoreGState();
}

// The new operation is applied before the existing CTM, in user space. Points already in the path
// keep their device positions.
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) {
    if (c) c->gstate().ctm = CGAffineTransformTranslate(c->gstate().ctm, tx, ty);
}
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) {
    if (c) c->gstate().ctm = CGAffineTransformScale(c->gstate().ctm, sx, sy);
}
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle) {
    if (c) c->gstate().ctm = CGAffineTransformRotate(c->gstate().ctm, angle);
}
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform transform) {
    // transform maps first and the existing CTM second.
    if (c) c->gstate().ctm = CGAffineTransformConcat(transform, c->gstate().ctm);
}
CGAffineTransform CGContextGetCTM(const CGContextRef& c) { return c ? c->gstate().ctm : CGAffineTransformIdentity; }

void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality quality) {
    if (c) c->gstate().interpolationQuality = quality;
}
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c) {
    return c ? c->gstate().interpolationQuality : CGInterpolationQuality::Default;
}
void CGContextSetShouldAntialias(const CGContextRef& c, bool shouldAntialias) {
    if (c) c->gstate().shouldAntialias = shouldAntialias;
}
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) {
    if (c) c->gstate().blendMode = mode;
}
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha) {
    // NaN or infinite alpha becomes 0, and other values are clamped, so 1.5 is stored as 1.
    if (c) c->gstate().alpha = std::clamp(std::isfinite(alpha) ? alpha : 0.0, 0.0, 1.0);
}

// The colour is stored as given; clamping to 0..1 happens when it is turned into bytes.
void CGContextSetFillColorWithColor(const CGContextRef& c, CGColor color) {
    if (c) c->gstate().fillColor = color;
}
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    CGContextSetFillColorWithColor(c, CGColor{red, green, blue, alpha});
}
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat alpha) {
    CGContextSetFillColorWithColor(c, CGColor{gray, gray, gray, alpha});
}
void CGContextFillRect(const CGContextRef& c, CGRect rect) {
    if (c) c->fillRect(rect);
}
void CGContextClearRect(const CGContextRef& c, CGRect rect) {
    if (c) c->clearRect(rect);
}

namespace {
// The image's top row at the rectangle's maximum y.
CGAffineTransform imageToRect(CGRect rect, const CGImage& image) {
    return {rect.size.width / static_cast<CGFloat>(image.width()), 0, 0,
            -rect.size.height / static_cast<CGFloat>(image.height()), rect.origin.x, rect.origin.y + rect.size.height};
}
}  // namespace

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    // A rect of zero width or height, or an image of zero width or height, yields a singular or
    // non-finite transform, which place rejects, so nothing is drawn.
    if (!c || !image || CGRectIsNull(rect)) return;
    c->drawImage(*image, imageToRect(rect, *image));
}

void CGContextClipToRect(const CGContextRef& c, CGRect rect) {
    if (c) c->clipToRect(rect);
}
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask) {
    if (!c || !mask || CGRectIsNull(rect)) return;
    // The mask is stretched over the rect the same way an image would be drawn there, and the clip
    // it builds is intersected into the current state.
    c->clipToMask(*mask, imageToRect(rect, *mask));
}

void CGContextBeginPath(const CGContextRef& c) {
    if (c) c->beginPath();
}
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) c->moveToPoint({x, y});
}
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) c->addLineToPoint({x, y});
}
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    if (c) c->addArcToPoint({x1, y1}, {x2, y2}, radius);
}
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
    if (c) c->addArc({x, y}, radius, startAngle, endAngle, clockwise != 0);
}
void CGContextAddRect(const CGContextRef& c, CGRect rect) {
    if (c) c->addRect(rect);
}
void CGContextClosePath(const CGContextRef& c) {
    if (c) c->closePath();
}
void CGContextFillPath(const CGContextRef& c) {
    if (c) c->fillPath();
}
void CGContextClip(const CGContextRef& c) {
    if (c) c->clip();
}
