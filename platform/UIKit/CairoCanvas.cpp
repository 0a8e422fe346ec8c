/*
 * Paints one filled or stroked shape into a CGContext's bitmap by rendering the shape's coverage
 * with Cairo and blending it in by hand. paint calls the path builder twice: first on an unbounded
 * recording surface to find the device box the shape covers, then on an A8 mask just that size.
 * composite then blends the mask into the bitmap with the colour, the state's alpha and its clip.
 * drawText builds a text path and goes through paint the same way. A separate table, guarded by a
 * mutex, keeps a stroke colour per context without extending any context's lifetime.
 */
#include "UIKit/CairoCanvas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct StrokeColorEntry {
    // The map is keyed by raw address, so this weak pointer tells the live context from a new one
    // that reuses a freed context's address.
    std::weak_ptr<CGContext> context;
    CGColor color;
};

// Drawing into image contexts also happens on background queues.
std::mutex& strokeColorsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<const CGContext*, StrokeColorEntry>& strokeColors() {
    static std::map<const CGContext*, StrokeColorEntry> colors;
    return colors;
}

void setUserTransform(cairo_t* cr, const CGAffineTransform& ctm) {
    cairo_matrix_t m;
    // cairo_transform multiplies onto the current matrix instead of replacing it, so the mask's
    // origin translation made before it still applies.
    cairo_matrix_init(&m, ctm.a, ctm.b, ctm.c, ctm.d, ctm.tx, ctm.ty);
    cairo_transform(cr, &m);
}

void applyStroke(cairo_t* cr, const CairoCanvas::StrokeStyle& style) {
    cairo_set_line_width(cr, style.lineWidth);
    cairo_set_line_cap(cr, style.lineCap);
    cairo_set_line_join(cr, style.lineJoin);
    // An empty dash list turns dashing off.
    cairo_set_dash(cr, style.dashes.data(), static_cast<int>(style.dashes.size()), 0);
}

// Source-over of a straight-alpha colour with the coverage onto straight-alpha (or opaque) pixels.
void composite(cv::Mat& bitmap, CGImagePixelFormat format, int x0, int y0, const cv::Mat& clip, cairo_surface_t* mask,
               CGColor color, CGFloat alpha) {
    const int width = cairo_image_surface_get_width(mask);
    const int height = cairo_image_surface_get_height(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const unsigned char* coverage = cairo_image_surface_get_data(mask);
    const double sr = std::clamp(color.red, 0.0, 1.0) * 255.0;
    const double sg = std::clamp(color.green, 0.0, 1.0) * 255.0;
    const double sb = std::clamp(color.blue, 0.0, 1.0) * 255.0;
    // The colour is clamped and scaled once per call; sa also takes in the state's alpha.
    const double sa = std::clamp(color.alpha * alpha, 0.0, 1.0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* cov = coverage + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* clipRow = clip.empty() ? nullptr : clip.ptr<std::uint8_t>(y0 + y) + x0;
        for (int x = 0; x < width; ++x) {
            // Each pixel's alpha is source alpha times coverage times clip: alpha 0.8 with
            // coverage 128 and no clip gives about 0.40.
            double a = sa * cov[x] / 255.0;
            if (clipRow) a *= clipRow[x] / 255.0;
            if (a <= 0) continue;
            if (format == CGImagePixelFormat::Gray) {
                std::uint8_t& g = bitmap.at<std::uint8_t>(y0 + y, x0 + x);
                // Gray bitmaps take the colour's grey level and blend it straight over, with no
                // destination alpha.
                const double sgray = CGGrayFromRGB(std::uint8_t(sr), std::uint8_t(sg), std::uint8_t(sb));
                g = static_cast<std::uint8_t>(std::lround(sgray * a + g * (1 - a)));
                continue;
            }
            auto& p = bitmap.at<cv::Vec4b>(y0 + y, x0 + x);
            // Formats other than RGBA count as opaque pixels, so oa is then 1.
            const double da = format == CGImagePixelFormat::RGBA ? p[3] / 255.0 : 1.0;
            const double oa = a + da * (1 - a);
            if (oa <= 0) continue;
            // Straight-alpha source-over: each channel is the weighted sum divided by oa; red at a
            // = 0.5 over opaque blue gives oa = 1, red 127.5 and blue 127.5, each rounding to 128.
            p[0] = static_cast<std::uint8_t>(std::lround((sr * a + p[0] * da * (1 - a)) / oa));
            p[1] = static_cast<std::uint8_t>(std::lround((sg * a + p[1] * da * (1 - a)) / oa));
            p[2] = static_cast<std::uint8_t>(std::lround((sb * a + p[2] * da * (1 - a)) / oa));
            if (format == CGImagePixelFormat::RGBA) p[3] = static_cast<std::uint8_t>(std::lround(oa * 255.0));
        }
    }
}

}  // namespace

void CairoCanvas::paint(const CGContextRef& context, Operation operation, const StrokeStyle& stroke, CGColor color,
                        const std::function<void(cairo_t*)>& buildPath) {
    if (!context || !buildPath) return;
    const auto& gs = context->gstate();
    // A fully transparent state or colour paints nothing, and the builder is never called.
    if (gs.alpha <= 0 || color.alpha <= 0) return;

    // Where the shape falls on the bitmap, so that only that part is rendered. The probe has no
    // bounds: Cairo leaves out of a text path the glyphs that fall outside its target surface, so a
    // small probe would measure only the glyphs over it and the rest of the text would go undrawn.
    cairo_surface_t* probeSurface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* probe = cairo_create(probeSurface);
    setUserTransform(probe, gs.ctm);
    buildPath(probe);
    double ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;
    if (operation == Operation::Stroke) {
        applyStroke(probe, stroke);
        cairo_stroke_extents(probe, &ux0, &uy0, &ux1, &uy1);
    } else {
        cairo_path_extents(probe, &ux0, &uy0, &ux1, &uy1);
    }
    // All four corners of the user-space extents are mapped, because under a rotated or skewed CTM
    // the device box must span every corner, not just two.
    double xs[4] = {ux0, ux1, ux0, ux1}, ys[4] = {uy0, uy0, uy1, uy1};
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(probe, &xs[i], &ys[i]);
        minX = std::min(minX, xs[i]);
        maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    cairo_destroy(probe);
    cairo_surface_destroy(probeSurface);
    // Non-finite bounds draw nothing.
    if (!(std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY))) return;

    cv::Mat bitmap = context->bitmap();
    // A pixel of margin on each side takes in antialiasing past the extents before the box is cut
    // to the bitmap: device box (10.3,4.7)-(20.2,9.5) becomes x 9..22, y 3..11.
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)) - 1);
    const int x1 = std::min(bitmap.cols, static_cast<int>(std::ceil(maxX)) + 1);
    const int y1 = std::min(bitmap.rows, static_cast<int>(std::ceil(maxY)) + 1);
    // A shape wholly off the bitmap leaves an empty box and draws nothing.
    if (x1 <= x0 || y1 <= y0) return;

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
    cairo_t* cr = cairo_create(mask);
    // Translating by the box origin makes mask pixel (0,0) bitmap pixel (x0,y0), which is how
    // composite indexes both.
    cairo_translate(cr, -x0, -y0);
    setUserTransform(cr, gs.ctm);
    buildPath(cr);
    // The mask only records coverage; the real colour comes in at composite.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_antialias(cr, gs.shouldAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    switch (operation) {
        case Operation::Fill:
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
            break;
        case Operation::FillEvenOdd:
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(cr);
            break;
        case Operation::Stroke:
            applyStroke(cr, stroke);
            cairo_stroke(cr);
            break;
    }
    cairo_destroy(cr);
    // Flushed before composite reads the mask's bytes directly.
    cairo_surface_flush(mask);
    composite(bitmap, context->format(), x0, y0, gs.clip, mask, color, gs.alpha);
    cairo_surface_destroy(mask);
}

namespace {
// One family, named outright: a generic name lets fontconfig settle on whatever face the machine
// prefers. Its advance (0.602 em) is UIFont's fixed metric, so each string keeps its face's own
// proportions instead of being stretched by its own factor to the metric.
constexpr const char* kFontFamily = "DejaVu Sans Mono";
}  // namespace

void CairoCanvas::drawText(const CGContextRef& context, const std::string& text, CGPoint topLeft, const UIFont& font,
                           CGColor color) {
    if (!context || text.empty() || font.pointSize() <= 0) return;
    const CGFloat size = font.pointSize();
    // wanted is the width UIFont measures for the string; the glyphs are scaled to it, so a face
    // advance of 50 against a wanted 60 scales by 1.2.
    const CGFloat wanted = font.widthOfText(text);
    paint(context, Operation::Fill, {}, color, [&](cairo_t* cr) {
        cairo_select_font_face(cr, kFontFamily, font.isItalic() ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               font.isBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, size);
        // Unhinted, so that glyphs keep the advances the fixed metric is matched against and no
        // glyph reaches past its measured width.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text.c_str(), &extents);
        // The face's own advance is stretched to the fixed metric, so drawings match measurements.
        const double stretch = extents.x_advance > 0 ? wanted / extents.x_advance : 1.0;
        cairo_save(cr);
        // The baseline sits one ascender below topLeft. The restore drops the translate and scale
        // from the state, yet the text path keeps them, since Cairo stores path points already
        // transformed.
        cairo_translate(cr, topLeft.x, topLeft.y + font.ascender());
        cairo_scale(cr, stretch, 1.0);
        cairo_move_to(cr, 0, 0);
        cairo_text_path(cr, text.c_str());
        cairo_restore(cr);
    });
}

CGColor CairoCanvas::strokeColor(const CGContextRef& context) {
    std::lock_guard lock(strokeColorsMutex());
    auto& colors = strokeColors();
    auto it = colors.find(context.get());
    // A context with no entry, or whose entry belonged to a freed context at the same address,
    // reads as opaque black.
    if (it == colors.end() || it->second.context.lock() != context) return CGColor{0, 0, 0, 1};
    return it->second.color;
}

void CairoCanvas::setStrokeColor(const CGContextRef& context, CGColor color) {
    if (!context) return;
    std::lock_guard lock(strokeColorsMutex());
    auto& colors = strokeColors();
    // Entries of freed contexts are pruned on each set, so the map does not grow with every
    // short-lived context.
    for (auto it = colors.begin(); it != colors.end();) {
        it = it->second.context.expired() ? colors.erase(it) : std::next(it);
    }
    colors[context.get()] = {context, color};
}
