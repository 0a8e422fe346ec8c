#pragma once
// An image view whose image is produced by a block off the main thread, with a spinner meanwhile.

#include <functional>
#include <memory>
#include <vector>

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
    // Whether a load has not set its image yet: what shows meanwhile is a stand-in.
    bool isLoading() const { return loadsUnderWay_ > 0; }
    // Runs `block` on the main thread once no load is under way: at once when none is.
    void performWhenLoaded(std::function<void()> block);

    // Told whenever the image changes (the owner's observation of the "image" property).
    void setImageObserver(std::function<void()> observer) { imageObserver_ = std::move(observer); }
    void setImage(UIImagePtr image) override;

private:
    ImageLoadBlock imageLoadBlock_;
    std::shared_ptr<UIActivityIndicatorView> activityView_;
    std::function<void()> imageObserver_;
    int loadsUnderWay_ = 0;
    std::vector<std::function<void()>> whenLoaded_;
};
