/*
 * Runs once on the operation queue. It sets a starting post-processing type from the enhancement
 * name, then makes the page image with keepWholePhoto or straighten. It posts the result to the
 * main thread, where doneWithImage hands the image and the type to the delegate. Only the
 * automatic setting lets the engine change the type, so a fixed setting keeps its type even when
 * no image comes out.
 */
#include "scanner/WarpOperation.h"

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "store/Settings.h"

namespace {

bool isAutomatic(const std::string& enhancement) { return enhancement == DefaultEnhacementAuto; }

// The fixed settings' types; the automatic one and unknown names start at none.
int32_t mappedPostProcessingType(const std::string& enhancement) {
    if (enhancement == DefaultEnhancementBlackAndWhite) return kPostProcessingTypeBlackAndWhite;
    if (enhancement == DefaultEnhancementColor) return kPostProcessingTypeColor;
    return kPostProcessingTypeNone;
}

}  // namespace

void WarpOperation::main() {
    postProcessingType_ = mappedPostProcessingType(enhancement_);
    UIImagePtr result;
    {
        // The intermediate full-size images end with this scope, before the queue's next operation.
        const CGSize size = UIImage::sizeOf(image_);
        FVLogError("Starting warp for image with dimensions : {:f} {:f}", size.width, size.height);
        result = noCrop_ ? keepWholePhoto() : straighten();
    }
    // The posted block holds a shared pointer, so the operation and its postProcessingType_ stay
    // alive until doneWithImage has run.
    auto self = std::static_pointer_cast<WarpOperation>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [self, result] { self->doneWithImage(result); });
}

UIImagePtr WarpOperation::keepWholePhoto() {
    FVLogError("No crop request");
    // A fixed setting or a null image keeps the type that main set.
    if (isAutomatic(enhancement_) && image_) postProcessingType_ = engine_.detectImageType(image_);
    return image_;
}

UIImagePtr WarpOperation::straighten() {
    const Quadrangle pixels = quadrangle_.scaleForImage(image_);
    FVLogError("Crop with quadrangle: {}", pixels.description());
    // The engine is asked to classify the page only when the automatic setting will use the
    // answer.
    const Value::Dictionary options{
        {std::string(kWarpOptionAutodetectPostProcessing), Value(isAutomatic(enhancement_))}};
    const std::optional<WarpResult> warped =
        image_ ? engine_.warpWithQuadrangleOptions(image_, pixels, options) : std::nullopt;
    // For example, with the automatic setting a warp classified as 1 gives type 1, while a null
    // image or a failed warp gives none (0) and a null image.
    if (isAutomatic(enhancement_))
        postProcessingType_ = warped ? warped->postProcessingType.value_or(kPostProcessingTypeNone) : kPostProcessingTypeNone;
    return warped ? warped->image : nullptr;
}

void WarpOperation::doneWithImage(const UIImagePtr& result) {
    const CGSize size = UIImage::sizeOf(result);
    FVLogError("Warp finished with cropped image dimensions: {:f} {:f}", size.width, size.height);
    if (auto delegate = delegate_.lock()) delegate->didFinishWarpingWithImagePostProcessingRequired(result, postProcessingType_);
}
