#pragma once
// Decoding a picture only as large as it will be shown.

#include <cstdint>
#include <span>

#include "UIKit/UIImage.h"

// As UIImage::imageWithData, but a JPEG is decoded at the smallest of libjpeg's reductions (1/2,
// 1/4, 1/8, rounded up) whose longer side still has at least `minimumLongSide` pixels, which costs
// a fraction of decoding it whole and then scaling it down. Other formats, and a JPEG already no
// larger than that, are decoded whole. The size limits apply to the file's full size.
UIImagePtr UIImageDecodeReducedToFit(std::span<const std::uint8_t> data, std::uint32_t minimumLongSide, CGFloat scale = 1.0);
