#pragma once
// An image view whose image is produced by a block off the main thread, with a spinner meanwhile.

#include <functional>
#include <memory>

#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIImageView.h"

class TQAsyncImageView : public UIImageView {
public:
    using ImageLoadBlock = std::function<UIImagePtr()>;

    using UIImageView::UIImageView;

    const ImageLoadBlock& imageLoadBlock() const { return imageLoadBlock_; }
    void setImageLoadBlock(ImageLoadBlock block) { imageLoadBlock_ = std::move(block); }
    // A large white spinner centred in the view, made on first use.
    std::shared_ptr<UIActivityIndicatorView> activityView();

    // Starts the spinner, runs the block on a background-priority queue and sets its image on the
    // main queue. The view stays alive until the load has finished.
    void load();

    // Told whenever the image changes (the owner's observation of the "image" property).
    void setImageObserver(std::function<void()> observer) { imageObserver_ = std::move(observer); }
    void setImage(UIImagePtr image) override;

private:
    ImageLoadBlock imageLoadBlock_;
    std::shared_ptr<UIActivityIndicatorView> activityView_;
    std::function<void()> imageObserver_;
};
