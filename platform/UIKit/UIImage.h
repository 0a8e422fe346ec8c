#pragma once
// The platform image: an immutable bitmap (CGImage) with a scale and an orientation flag.
//
// The bitmap holds the pixels as stored; the orientation says how to turn them to show the picture
// upright (from a photo's EXIF flag). size() is in points, with the orientation applied.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"
#include "UIKit/UIEdgeInsets.h"

// The platform's numbers. Each names what must be done to the stored bitmap to show it upright.
enum class UIImageOrientation : int {
    Up = 0,             // as stored                                   (EXIF 1)
    Down = 1,           // half turn                                    (EXIF 3)
    Left = 2,           // quarter turn counter-clockwise              (EXIF 8)
    Right = 3,          // quarter turn clockwise                      (EXIF 6)
    UpMirrored = 4,     // left-right mirror                           (EXIF 2)
    DownMirrored = 5,   // top-bottom mirror                           (EXIF 4)
    LeftMirrored = 6,   // mirror across the main diagonal (transpose) (EXIF 5)
    RightMirrored = 7,  // mirror across the other diagonal            (EXIF 7)
};

bool UIImageOrientationIsValid(int value);
// Left, Right and their mirrors show the bitmap's width as the picture's height.
bool UIImageOrientationSwapsSides(UIImageOrientation orientation);
// The transform from the bitmap's pixel-edge coordinates (u, v), v from the top row, to the upright
// picture's coordinates (both y-down), for a bitmap of width × height pixels.
CGAffineTransform UIImageOrientationTransform(UIImageOrientation orientation, CGFloat width, CGFloat height);

class UIImage;
using UIImagePtr = std::shared_ptr<UIImage>;

class UIImage {
public:
    // nullptr for a null bitmap. A scale that is not a positive finite number counts as 1.
    static UIImagePtr imageWithCGImage(CGImageRef image, CGFloat scale = 1.0,
                                       UIImageOrientation orientation = UIImageOrientation::Up);
    // Wraps the Mat without copying (see CGImage::create).
    static UIImagePtr imageWithMat(cv::Mat pixels, CGImagePixelFormat format, CGFloat scale = 1.0,
                                   UIImageOrientation orientation = UIImageOrientation::Up);
    // Decodes JPEG, PNG or TIFF bytes. The orientation comes from the file's EXIF / TIFF flag; the
    // pixels stay as stored. Grey files give Gray images, colour files RGBX, files with alpha RGBA;
    // 16-bit samples are reduced to 8. A file that is not one of the three, is corrupt or truncated,
    // or claims more than the size limits (kCGImageMaxPixelCount, kCGImageMaxSide) gives nullptr and
    // a log line; the limits are checked on the header before anything is decoded (a TIFF's header as
    // libtiff, which decodes it, reads it).
    static UIImagePtr imageWithData(std::span<const std::uint8_t> data, CGFloat scale = 1.0);
    // The same for a file (scale 1); a file that cannot be read gives nullptr and a log line.
    static UIImagePtr imageWithContentsOfFile(const std::filesystem::path& path);
    // The main bundle's images/<name>.png (a name may carry its ".png"), decoded once and kept;
    // nullptr when there is no such file.
    static UIImagePtr imageNamed(const std::string& name);

    // The same picture, stretched between the insets when drawn larger (the corners stay as they are).
    UIImagePtr resizableImageWithCapInsets(UIEdgeInsets capInsets) const;
    UIEdgeInsets capInsets() const { return capInsets_; }
    // The name it was loaded under by imageNamed, else empty.
    const std::string& name() const { return name_; }

    // Platform property name; the type is ::CGImage.
    const CGImageRef& CGImage() const { return image_; }
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // Stored pixels turned and mirrored as `orientation` says, so that the picture stands upright.
    static cv::Mat uprightPixels(const cv::Mat& stored, UIImageOrientation orientation);
    // Pixels divided by the scale, width and height exchanged for Left, Right and their mirrors.
    CGSize size() const;
    // The size of a picture that may be missing: zero for none, as a message to nil answers.
    static CGSize sizeOf(const UIImagePtr& image) { return image ? image->size() : CGSizeZero; }

    const cv::Mat& pixels() const { return image_->pixels(); }
    CGImagePixelFormat pixelFormat() const { return image_->format(); }

    // Draws the picture upright (orientation applied) into the rectangle of the current context
    // (UIGraphicsGetCurrentContext), in that context's y-down user space.
    void drawInRect(CGRect rect) const;
    void drawAtPoint(CGPoint point) const;  // at its size in points

private:
    struct Private {};
    // Nine pieces: the corners as they are, the edges and middle stretched. False when the insets
    // leave nothing to stretch (the picture is then drawn scaled as a whole).
    bool drawStretchedInRect(CGRect rect) const;

public:
    UIImage(Private, CGImageRef image, CGFloat scale, UIImageOrientation orientation);

private:
    CGImageRef image_;
    CGFloat scale_;
    UIImageOrientation orientation_;
    UIEdgeInsets capInsets_;
    std::string name_;
};

// JPEG bytes at a quality of 0 (smallest) to 1 (best); empty on failure or for a null image. The
// orientation flag is written as EXIF so that it survives; alpha is dropped (transparent parts come
// out black) and grey images stay grey.
std::vector<std::uint8_t> UIImageJPEGRepresentation(const UIImagePtr& image, CGFloat compressionQuality);
// PNG bytes of the bitmap as stored (the orientation flag is not kept); empty on failure.
std::vector<std::uint8_t> UIImagePNGRepresentation(const UIImagePtr& image);

enum class UIImageFileType { JPEG, PNG, TIFF };

// What a file's header says, read without decoding the pixels.
struct UIImageFileHeader {
    UIImageFileType type = UIImageFileType::JPEG;
    std::uint32_t pixelWidth = 0;   // as stored, orientation not applied; 0 when the header says 0
    std::uint32_t pixelHeight = 0;
    UIImageOrientation orientation = UIImageOrientation::Up;
};

// The header of JPEG (its frame header, SOF), PNG (IHDR) or TIFF (first image directory) bytes;
// nullopt when the bytes are none of these or the header is cut short or malformed.
std::optional<UIImageFileHeader> UIImageReadFileHeader(std::span<const std::uint8_t> data);
// The same from a file, reading only the parts of it the header needs.
std::optional<UIImageFileHeader> UIImageReadFileHeaderAtPath(const std::filesystem::path& path);
