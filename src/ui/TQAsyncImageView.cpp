/*
 * Runs the image block off the main thread and sets its result back on the main queue. It counts
 * the loads under way, so waiting blocks run only when the last of several overlapping loads has
 * finished.
 */
#include "ui/TQAsyncImageView.h"

#include <utility>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIView+ConstraintStrings.h"

std::shared_ptr<UIActivityIndicatorView> TQAsyncImageView::activityView() {
    if (!activityView_) {
        activityView_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
        activityView_->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto self = std::static_pointer_cast<UIView>(shared_from_this());
        addSubview(activityView_);
        UIViewConstraintStrings::addConstraintsWithStringsViews(
            self, {"spinner.centerX = super.centerX", "spinner.centerY = super.centerY"}, {{"spinner", activityView_}});
    }
    return activityView_;
}

void TQAsyncImageView::load() {
    activityView()->startAnimating();
    if (!imageLoadBlock_) return;
    auto self = std::static_pointer_cast<TQAsyncImageView>(shared_from_this());
    ++loadsUnderWay_;
    // The block is copied into the task, so replacing imageLoadBlock_ later does not change a load
    // already started.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND), [self, block = imageLoadBlock_] {
        UIImagePtr image = block();
        dispatch_async(dispatch_get_main_queue(), [self, image] {
            self->activityView()->stopAnimating();
            self->setImage(image);
            // With overlapping loads, each sets its image as it ends, and only the last one to end
            // releases the waiting blocks.
            if (--self->loadsUnderWay_ > 0) return;
            // The list is emptied before any block runs, so each waiting block runs once.
            for (auto& waiting : std::exchange(self->whenLoaded_, {})) waiting();
        });
    });
}

void TQAsyncImageView::performWhenLoaded(std::function<void()> block) {
    if (!block) return;
    if (!isLoading()) return block();
    whenLoaded_.push_back(std::move(block));
}

void TQAsyncImageView::setImage(UIImagePtr image) {
    UIImageView::setImage(std::move(image));
    if (imageObserver_) imageObserver_();
}
