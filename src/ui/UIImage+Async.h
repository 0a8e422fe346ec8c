#pragma once
// The gallery's image scaling: the very same operation as UIImageWBImage's, under the gallery's name.

#include "imaging/UIImage+WBImage.h"

namespace UIImageAsync {
using UIImageWBImage::scaleWithMaxSizeQualityScale;
}  // namespace UIImageAsync
