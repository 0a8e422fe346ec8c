#pragma once
// Turns the photo accepted on the review screen into the page image: straightens the page inside
// the chosen corners, or keeps the whole photo when no crop is asked for, and settles the page's
// post-processing type from the default enhancement setting. Runs on the shared serial operation
// queue (FVEnvironment::operationQueue, where its creator adds it) and reports on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dispatch/NSOperation.h"
#include "Foundation/Value.h"
#include "UIKit/UIImage.h"
#include "scanner/Quadrangle.h"
#include "scanner/UIImage+DurideReva.h"

class WarpOperationDelegate {
public:
    virtual ~WarpOperationDelegate() = default;
    // On the main thread. The image is null when the engine could not straighten the page.
    virtual void didFinishWarpingWithImagePostProcessingRequired(const UIImagePtr& image, int32_t postProcessingType) = 0;
};

class WarpOperation : public NSOperation {
public:
    // The engine calls the warp makes; tests put in their own to watch them or to fix the answers.
    struct Engine {
        std::function<std::optional<WarpResult>(const UIImagePtr&, const Quadrangle&, const Value::Dictionary&)>
            warpWithQuadrangleOptions = UIImageDurideReva::warpWithQuadrangleOptions;
        std::function<int32_t(const UIImagePtr&)> detectImageType = UIImageDurideReva::detectImageType;
    };

    static std::shared_ptr<WarpOperation> create() { return std::make_shared<WarpOperation>(); }

    // The whole photo, upright, scale 1.
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    // The page's corners, normalised to the image.
    const Quadrangle& quadrangle() const { return quadrangle_; }
    void setQuadrangle(const Quadrangle& quadrangle) { quadrangle_ = quadrangle; }
    // The default enhancement setting's name.
    const std::string& enhancement() const { return enhancement_; }
    void setEnhancement(std::string enhancement) { enhancement_ = std::move(enhancement); }
    bool noCrop() const { return noCrop_; }
    void setNoCrop(bool noCrop) { noCrop_ = noCrop; }
    std::shared_ptr<WarpOperationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WarpOperationDelegate> delegate) { delegate_ = std::move(delegate); }

    void setEngine(Engine engine) { engine_ = std::move(engine); }

    void main() override;
    // The main-thread step: reports to the delegate, if it still exists.
    void doneWithImage(const UIImagePtr& result);

private:
    UIImagePtr keepWholePhoto();
    UIImagePtr straighten();

    UIImagePtr image_;
    Quadrangle quadrangle_;
    std::string enhancement_;
    bool noCrop_ = false;
    std::weak_ptr<WarpOperationDelegate> delegate_;
    int32_t postProcessingType_ = kPostProcessingTypeNone;
    Engine engine_;
};
