// Named images from the bundle, and images that stretch between cap insets.

#include <map>
#include <mutex>

#include "CoreGraphics/CGContext.h"
#include "Foundation/NSBundle.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

// Every spelling of a name shares one cache entry: "icon" and "icon.png" both become "icon". Only
// hits are cached, so a missing name is looked up on disk again at each call.
UIImagePtr UIImage::imageNamed(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, UIImagePtr, std::less<>> cache;
    std::string base = name;
    // A name that is exactly ".png" is kept whole, because something must remain before the
    // suffix.
    if (base.size() > 4 && base.ends_with(".png")) base.resize(base.size() - 4);
    // The lock is held through the disk load, so concurrent first requests for one name decode it
    // only once.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(base); it != cache.end()) return it->second;
    const auto path = NSBundle::mainBundle().pathForResourceOfTypeInDirectory(base, "png", "images");
    if (!path) return nullptr;
    UIImagePtr loaded = imageWithContentsOfFile(*path);
    if (!loaded) return nullptr;
    // A fresh UIImage carries the loaded bitmap, scale and orientation, so that name_ can be set
    // on it.
    auto named = std::make_shared<UIImage>(Private{}, loaded->CGImage(), loaded->scale(), loaded->imageOrientation());
    named->name_ = base;
    cache.emplace(base, named);
    return named;
}

// The new insets replace any the receiver had rather than adding to them; the name is kept.
UIImagePtr UIImage::resizableImageWithCapInsets(UIEdgeInsets capInsets) const {
    auto image = std::make_shared<UIImage>(Private{}, image_, scale_, orientation_);
    image->capInsets_ = capInsets;
    image->name_ = name_;
    return image;
}

// The caller must have checked that the current context exists, as drawInRect does. Any
// orientation other than Up makes the caller draw the whole picture scaled instead.
bool UIImage::drawStretchedInRect(CGRect rect) const {
    const CGContextRef context = UIGraphicsGetCurrentContext();
    if (orientation_ != UIImageOrientation::Up) return false;
    const cv::Mat& mat = image_->pixels();
    const int W = mat.cols, H = mat.rows;
    auto px = [this](CGFloat points) { return static_cast<int>(std::lround(points * scale_)); };
    // right and bottom get only what left and top leave. With W 30 px and scale 2, insets of 10 pt
    // each become left 20 px and right 10 px.
    const int left = std::clamp(px(capInsets_.left), 0, W), right = std::clamp(px(capInsets_.right), 0, W - left);
    const int top = std::clamp(px(capInsets_.top), 0, H), bottom = std::clamp(px(capInsets_.bottom), 0, H - top);
    // This gives up only when neither axis has a middle; one stretchable axis is enough to draw.
    if (left + right >= W && top + bottom >= H) return false;

    // Source columns and rows in pixels, destination ones in points.
    const int srcX[4] = {0, left, W - right, W};
    const int srcY[4] = {0, top, H - bottom, H};
    // The clamped pixel insets are turned back into points, so destination corners match source
    // corners.
    const CGFloat l = left / scale_, r = right / scale_, t = top / scale_, b = bottom / scale_;
    const CGFloat dstX[4] = {rect.origin.x, rect.origin.x + l, rect.origin.x + rect.size.width - r,
                             rect.origin.x + rect.size.width};
    const CGFloat dstY[4] = {rect.origin.y, rect.origin.y + t, rect.origin.y + rect.size.height - b,
                             rect.origin.y + rect.size.height};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int sw = srcX[col + 1] - srcX[col], sh = srcY[row + 1] - srcY[row];
            const CGFloat dw = dstX[col + 1] - dstX[col], dh = dstY[row + 1] - dstY[row];
            // Empty pieces are skipped, including any whose destination is negative when the
            // rectangle is smaller than the corners.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            // clone gives each piece its own contiguous pixels before they are wrapped as an
            // image.
            const cv::Mat piece = mat(cv::Rect(srcX[col], srcY[row], sw, sh)).clone();
            const CGImageRef pieceImage = CGImage::create(piece, image_->format());
            if (!pieceImage) continue;
            // The transform scales the pixel piece to its destination size and moves it there: 10
            // px drawn into 40 pt scales by 4.
            context->drawImage(*pieceImage, CGAffineTransformMake(dw / sw, 0, 0, dh / sh, dstX[col], dstY[row]));
        }
    }
    return true;
}
