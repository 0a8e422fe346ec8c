#pragma once
// A view's own drawing as pixels, for tests of self-drawing views (header only: only binaries that
// link UIKit use it).

#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

namespace folivo::test {

struct Rgba {
    int r, g, b, a;
};

// The view's own drawing on a transparent bitmap of its size, one pixel a point.
inline UIImagePtr draw(UIView& view) {
    UIGraphicsBeginImageContextWithOptions(view.bounds().size, false, 1);
    view.drawRect(view.bounds());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

inline Rgba pixel(const UIImagePtr& image, int x, int y) {
    const auto p = image->pixels().at<cv::Vec4b>(y, x);
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace folivo::test
