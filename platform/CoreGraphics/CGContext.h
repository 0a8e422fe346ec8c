#pragma once
// Bitmap drawing contexts over a cv::Mat.
//
// Device space is the bitmap's own: pixel (0, 0) at the top left, y growing downwards, one unit a
// pixel. The current transform (CTM) maps user space to device space. A context made by
// CGBitmapContextCreate starts with the platform's native user space (origin bottom left, y
// upwards); UIKit's image contexts (UIKit/UIGraphics.h) start flipped to y downwards and scaled.
//
// CGContextDrawImage draws as the platform does: the image's top row goes to the rectangle's maximum
// y in user space. In a y-up context the picture comes out upright; in a y-down (UIKit) context it
// comes out upside down unless the caller flips the CTM first.
//
// Every function accepts a null context and then does nothing, like the platform.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"

// The platform's numbers.
enum class CGInterpolationQuality : int { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

// The platform's numbers. Normal, Multiply, Screen, Overlay, Darken, Lighten, HardLight, Difference,
// Exclusion, Clear and Copy are drawn; the others draw as Normal.
enum class CGBlendMode : int {
    Normal = 0, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
    Difference = 10, Exclusion, Hue, Saturation, Color, Luminosity,
    Clear = 16, Copy, SourceIn, SourceOut, SourceAtop, DestinationOver, DestinationIn, DestinationOut,
    DestinationAtop, XOR, PlusDarker, PlusLighter,
};

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

class CGContext {
public:
    // A context over a new bitmap of the format: all samples zero (transparent for RGBA, black
    // otherwise, the RGBX padding byte 255). nullptr for a size beyond the limits or under 1 pixel.
    // `baseCTM` is the user-to-device transform the context starts with.
    static CGContextRef create(std::size_t width, std::size_t height, CGImagePixelFormat format,
                               const CGAffineTransform& baseCTM);
    // A context that draws into the caller's Mat (shared, not copied; its content stays as it is).
    static CGContextRef createOver(cv::Mat bitmap, CGImagePixelFormat format, const CGAffineTransform& baseCTM);

    const cv::Mat& bitmap() const { return bitmap_; }
    CGImagePixelFormat format() const { return format_; }
    std::size_t width() const { return static_cast<std::size_t>(bitmap_.cols); }
    std::size_t height() const { return static_cast<std::size_t>(bitmap_.rows); }

    struct GState {
        CGAffineTransform ctm;
        CGInterpolationQuality interpolationQuality = CGInterpolationQuality::Default;
        bool shouldAntialias = true;
        CGBlendMode blendMode = CGBlendMode::Normal;
        CGColor fillColor{0, 0, 0, 1};
        CGFloat alpha = 1;
        cv::Mat clip;  // CV_8UC1 coverage over the whole bitmap (255 = drawn); empty = no clip
    };
    GState& gstate() { return states_.back(); }
    const GState& gstate() const { return states_.back(); }
    void saveGState() { states_.push_back(states_.back()); }
    void restoreGState();

    // Draws the image's pixels, with the pixel-edge coordinates (u, v) of the bitmap (0..width,
    // 0..height, v from the top row) placed at imageToUser(u, v) in user space.
    void drawImage(const CGImage& image, const CGAffineTransform& imageToUser);
    // Fills the user-space rectangle with the fill colour.
    void fillRect(CGRect rect);
    void clearRect(CGRect rect);
    void clipToRect(CGRect rect);
    // Clips by the mask image placed like drawImage: its alpha when it has one, else its grey value.
    void clipToMask(const CGImage& mask, const CGAffineTransform& imageToUser);

    // The path, held in device space as the points are added.
    void beginPath() { path_.clear(); }
    void moveToPoint(CGPoint p);
    void addLineToPoint(CGPoint p);
    void addArcToPoint(CGPoint p1, CGPoint p2, CGFloat radius);
    void addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void addRect(CGRect rect);
    void closePath();
    void fillPath();  // fills with the nonzero rule, then empties the path
    void clip();      // intersects the clip with the path, then empties the path

private:
    struct Private {};

public:
    CGContext(Private, cv::Mat bitmap, CGImagePixelFormat format, const CGAffineTransform& baseCTM);

private:
    struct SubPath {
        std::vector<cv::Point2d> points;  // device space
        bool closed = false;
    };
    void drawRegion(const cv::Rect& region, const cv::Mat& pixels, CGImagePixelFormat pixelFormat, const cv::Mat& coverage);
    void fillArea(const CGAffineTransform& areaToUser, double width, double height, CGBlendMode mode);
    void fillCoverage(const cv::Rect& region, const cv::Mat& coverage, CGBlendMode mode);
    bool currentUserPoint(CGPoint* p) const;
    void lineToDevice(cv::Point2d p);
    cv::Mat rasterizePath() const;
    void intersectClip(const cv::Mat& coverage);

    cv::Mat bitmap_;
    CGImagePixelFormat format_;
    std::vector<GState> states_;
    std::vector<SubPath> path_;
};

// Native Core Graphics bitmap context: y-up user space over a bitmap of width × height pixels.
CGContextRef CGBitmapContextCreate(std::size_t width, std::size_t height, CGImagePixelFormat format);
// The same over the caller's Mat (CV_8UC4 for RGBA / RGBX, CV_8UC1 for Gray), which it draws into.
CGContextRef CGBitmapContextCreateOver(cv::Mat bitmap, CGImagePixelFormat format);
// A copy of the bitmap as it is now.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& context);

void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);

void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform transform);
CGAffineTransform CGContextGetCTM(const CGContextRef& c);

// None samples the nearest pixel; Low, Medium and Default interpolate linearly and High bicubically;
// any quality but None averages the source area when an image is drawn smaller.
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality quality);
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c);
// Without antialiasing, edges are hard: a pixel is drawn when its centre is inside.
void CGContextSetShouldAntialias(const CGContextRef& c, bool shouldAntialias);
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode);
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha);

void CGContextSetFillColorWithColor(const CGContextRef& c, CGColor color);
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat alpha);
void CGContextFillRect(const CGContextRef& c, CGRect rect);
// Makes the rectangle transparent (black in an opaque context), whatever the blend mode.
void CGContextClearRect(const CGContextRef& c, CGRect rect);

// Draws the whole image into the user-space rectangle, top row at the rectangle's maximum y.
void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);

void CGContextClipToRect(const CGContextRef& c, CGRect rect);
// Clips to the mask image stretched over the rectangle (placed like CGContextDrawImage): an image
// with alpha masks by its alpha, one without by its grey value (white lets drawing through).
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask);

void CGContextBeginPath(const CGContextRef& c);
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
// A line towards (x1, y1) that turns into an arc of the radius, tangent to the lines from the current
// point to (x1, y1) and from (x1, y1) to (x2, y2).
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
// An arc around (x, y) at the points (x + r·cos θ, y + r·sin θ) of user space: θ goes from startAngle to
// endAngle, decreasing when `clockwise` is 1 and increasing when it is 0 (clockwise as seen in y-up space).
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise);
void CGContextAddRect(const CGContextRef& c, CGRect rect);
void CGContextClosePath(const CGContextRef& c);
void CGContextFillPath(const CGContextRef& c);
void CGContextClip(const CGContextRef& c);
