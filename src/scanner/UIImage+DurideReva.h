#pragma once
// The scanning engine on platform images: page detection, perspective correction, image type and
// enhancement. Every operation is synchronous, keeps no state and may run on any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "Foundation/Value.h"
#include "UIKit/UIImage.h"
#include "scanner/Quadrangle.h"

// Post-processing types shared with the capture screens.
inline constexpr int32_t kPostProcessingTypeNone = 0;
inline constexpr int32_t kPostProcessingTypeBlackAndWhite = 1;
inline constexpr int32_t kPostProcessingTypeColor = 2;

// Warp options (keys of the options dictionary) and results.
// Boolean: also classify the straightened page; absent means yes.
inline constexpr std::string_view kWarpOptionAutodetectPostProcessing = "kWarpOptionAutodetectPostProcessing";
// Float: page height divided by page width to impose; absent means -1, which asks for an estimate.
inline constexpr std::string_view kWarpOptionAspectRatio = "kWarpOptionAspectRatio";
inline constexpr std::string_view kWarpWithQuadrangleResultImage = "kWarpWithQuadrangleResultImage";
inline constexpr std::string_view kWarpWithQuadrangleResultPostProcessingType =
    "kWarpWithQuadrangleResultPostProcessingType";

// The result of a warp, one member per result key.
struct WarpResult {
    UIImagePtr image;                           // kWarpWithQuadrangleResultImage
    std::optional<int32_t> postProcessingType;  // kWarpWithQuadrangleResultPostProcessingType, 1 or 2
};

namespace UIImageDurideReva {

// The page's corners, normalised; the whole image when no page is found or the search fails.
Quadrangle detectQuadrangle(const UIImagePtr& image);

// The corners detectQuadrangle gives for this picture when it finds no page: the corners of the
// small picture the search ran on, scaled back, so a few pixels inside a long or a small picture.
Quadrangle notFoundQuadrangle(const UIImagePtr& image);

// The straightened page for a quadrangle in pixels, or no result when the warp cannot be made
// (a degenerate quadrangle, a refused ratio, an image beyond the size limits, lack of memory).
std::optional<WarpResult> warpWithQuadrangleOptions(const UIImagePtr& image, const Quadrangle& quadrangle,
                                                    const Value::Dictionary& options);

// Post-processing type 1 (black and white) or 2 (colour); 2 when the engine cannot classify it.
int32_t detectImageType(const UIImagePtr& image);

// Type 1 gives a grey image, any other type an RGB one of the image's size; nullptr when the engine
// fails (an image beyond the size limits, lack of memory).
UIImagePtr enhance(const UIImagePtr& image, int32_t postProcessingType);

}  // namespace UIImageDurideReva
