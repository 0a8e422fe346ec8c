/*
 * Runs the zoom transition for a gallery. animateTransition picks the direction from the
 * destination controller. Both directions hide the real thumbnail, and the page as well when
 * zooming in, behind a temporary image view that carries imageToZoom_. A spring animation moves
 * that view between the page's picture frame and the thumbnail frame. Each completion block shows
 * the hidden views again, hides the temporary view and always reports the transition as finished.
 */
#include "ui/TQZoomingAnimator.h"

#include "UIKit/UIImageView.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIViewController.h"
#include "ui/TQGalleryViewController.h"
#include "ui/TQImageContentScrollView.h"

namespace {

UIViewPtr transitionView(const std::shared_ptr<UIViewControllerContextTransitioning>& context, std::string_view viewKey,
                         const std::shared_ptr<UIViewController>& controller) {
    // Prefers the view the context supplies for the key. Only when there is none does it fall back
    // to the controller's own view, which is null without a controller.
    if (auto view = context->viewForKey(viewKey)) return view;
    return controller ? controller->view() : nullptr;
}

// Where the page's picture sits, in the container's coordinates.
CGRect pageImageFrame(const std::shared_ptr<TQImageContentScrollView>& page, const UIViewPtr& container) {
    // Without a page the frame is zero-sized at the origin, so the flying picture starts or ends
    // as a point at the container's corner.
    if (!page) return CGRectZero;
    return page->convertRectToView(page->imageView()->frame(), container);
}

CGRect thumbnailFrame(const UIViewPtr& presentingView, CGRect frame, const UIViewPtr& container) {
    // Without a presenting view, the frame is taken to be in the container's coordinates already.
    return presentingView ? presentingView->convertRectToView(frame, container) : frame;
}

}  // namespace

// The same 0.3 s is used for both directions and is passed straight to the spring animation below.
double TQZoomingAnimator::transitionDuration(const std::shared_ptr<UIViewControllerContextTransitioning>&) { return 0.3; }

void TQZoomingAnimator::animateTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    auto to = context->viewControllerForKey(UITransitionContextToViewControllerKey);
    // Zooming in is chosen only when the incoming controller is a gallery; every other destination
    // zooms out.
    if (std::dynamic_pointer_cast<TQGalleryViewController>(to)) {
        zoomIn(context);
    } else {
        zoomOut(context);
    }
}

void TQZoomingAnimator::zoomIn(const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    auto container = context->containerView();
    // The static cast relies on animateTransition, which calls zoomIn only after checking that
    // this controller is a gallery.
    auto gallery = std::static_pointer_cast<TQGalleryViewController>(context->viewControllerForKey(UITransitionContextToViewControllerKey));
    auto page = std::dynamic_pointer_cast<TQImageContentScrollView>(gallery->currentContentView());
    // The page shows the thumbnail until its own picture has loaded (never in place of a loaded one).
    if (page && (page->imageView()->isLoading() || !page->imageView()->image())) page->imageView()->setImage(imageToZoom_);

    auto toView = transitionView(context, UITransitionContextToViewKey, gallery);
    container->addSubview(toView);
    // The gallery is sized and laid out before pageImageFrame reads it, so the end frame is the
    // page's final position.
    toView->setFrame(container->bounds());
    toView->layoutIfNeeded();

    auto zoomView = std::make_shared<UIImageView>(imageToZoom_);
    // Copying the destination's transform keeps the flying picture turned the same way as the
    // page.
    zoomView->setTransform(toView->transform());
    const CGRect endFrame = pageImageFrame(page, container);
    const CGRect startFrame = thumbnailFrame(presentingView_, presentingFrame_, container);

    // The gallery fades in from fully transparent while the picture flies. The page and the
    // thumbnail are hidden so that only the flying copy is seen.
    toView->setAlpha(0);
    container->addSubview(zoomView);
    zoomView->setFrame(startFrame);
    if (page) page->setHidden(true);
    if (presentingView_) presentingView_->setHidden(true);

    // The closure captures this local copy, so it holds the view itself and not the animator.
    auto presentingView = presentingView_;
    // Damping 0.8 with initial velocity 20 lets the picture spring slightly past the page frame
    // before it settles.
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        transitionDuration(context), 0, 0.8, 20, 0,
        [toView, zoomView, endFrame] {
            toView->setAlpha(1);
            zoomView->setFrame(endFrame);
        },
        [context, page, zoomView, presentingView](bool) {
            if (page) page->setHidden(false);
            zoomView->setHidden(true);
            if (presentingView) presentingView->setHidden(false);
            // The transition is reported as finished whatever the animation's finished flag says.
            context->completeTransition(true);
        });
}

void TQZoomingAnimator::zoomOut(const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    auto container = context->containerView();
    // Unlike zoomIn, the outgoing controller may not be a gallery. Then page is null and the
    // picture starts from a zero frame.
    auto gallery = std::dynamic_pointer_cast<TQGalleryViewController>(
        context->viewControllerForKey(UITransitionContextFromViewControllerKey));
    auto page = gallery ? std::dynamic_pointer_cast<TQImageContentScrollView>(gallery->currentContentView()) : nullptr;
    auto destination = context->viewControllerForKey(UITransitionContextToViewControllerKey);

    auto fromView = transitionView(context, UITransitionContextFromViewKey, gallery);
    fromView->setFrame(container->bounds());
    fromView->layoutIfNeeded();
    container->addSubview(fromView);
    auto toView = transitionView(context, UITransitionContextToViewKey, destination);
    container->addSubview(toView);
    toView->setFrame(container->bounds());
    toView->layoutIfNeeded();

    // The black backdrop covers the destination and fades to clear, so the destination shows
    // through as the picture shrinks.
    auto backdrop = std::make_shared<UIView>(container->bounds());
    backdrop->setBackgroundColor(UIColor::blackColor());
    backdrop->setAlpha(1);
    container->addSubview(backdrop);

    auto zoomView = std::make_shared<UIImageView>(imageToZoom_);
    zoomView->setTransform(fromView->transform());
    container->addSubview(zoomView);

    if (auto navigation = destination ? destination->navigationController() : nullptr) {
        // This raises the bar only among the navigation view's own subviews; the backdrop and the
        // picture stay in the container.
        navigation->view()->bringSubviewToFront(navigation->navigationBar());
    }

    const CGRect startFrame = pageImageFrame(page, container);
    const CGRect endFrame = thumbnailFrame(presentingView_, presentingFrame_, container);

    // The gallery turns invisible at once, and the picture at the page's frame stands in for it.
    fromView->setAlpha(0);
    zoomView->setFrame(startFrame);
    if (presentingView_) presentingView_->setHidden(true);

    auto presentingView = presentingView_;
    // No overshoot: the page lands exactly on its thumbnail.
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        transitionDuration(context), 0, 1.0, 20, 0,
        [fromView, backdrop, zoomView, endFrame] {
            // The invisible gallery view is moved to the thumbnail too, so it ends where the
            // picture lands.
            fromView->setFrame(endFrame);
            backdrop->setAlpha(0);
            zoomView->setFrame(endFrame);
        },
        [context, fromView, zoomView, presentingView](bool) {
            // The gallery view is hidden, not removed, before the transition is reported as
            // complete.
            fromView->setHidden(true);
            zoomView->setHidden(true);
            if (presentingView) presentingView->setHidden(false);
            context->completeTransition(true);
        });
}
