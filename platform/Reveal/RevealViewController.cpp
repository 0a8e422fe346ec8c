/*
 * Slides a front child controller's view sideways over a left child controller's view, by pan or
 * by call. loadView installs the front view and the pan recognizer. moveFrontTo records position_
 * and sets the front frame, and layout reapplies that position. slideTo moves the front at once or
 * with an animation, then a settle step commits leftShown_, detaches the menu when it is hidden,
 * and tells the delegate. A generation counter keeps an overtaken slide from committing. handlePan
 * drags the front within 0…maximumWidth_ and ends with a slideTo.
 */
#include "Reveal/RevealViewController.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"

RevealViewController::RevealViewController(std::shared_ptr<UIViewController> front, std::shared_ptr<UIViewController> left)
    : front_(std::move(front)), left_(std::move(left)) {}

void RevealViewController::loadView() {
    UIViewController::loadView();
    auto container = view();
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (front_) {
        addChildViewController(front_);
        auto frontView = front_->view();
        frontView->setFrame(container->bounds());
        frontView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        container->addSubview(frontView);
        // didMove comes last, after the child is added and its view is in the container, which
        // completes the containment order. shared_from_this requires that this controller be owned
        // by a shared_ptr.
        front_->didMoveToParentViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
    }
    // Every state change of the recognizer goes to handlePan; the cast holds because this callback
    // is only attached to a pan recognizer.
    pan_ = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer& recognizer) {
        handlePan(static_cast<UIPanGestureRecognizer&>(recognizer));
    });
    container->addGestureRecognizer(pan_);
}

void RevealViewController::viewDidLoad() {}

// Reapplying the stored position after layout keeps the front's offset and gives it the
// container's new size.
void RevealViewController::viewDidLayoutSubviews() { moveFrontTo(position_); }

std::shared_ptr<UIPanGestureRecognizer> RevealViewController::panGestureRecognizer() {
    // Asking for the view runs loadView on first use, which is where pan_ is made; without this
    // the getter would return null before the view loads.
    view();
    return pan_;
}

void RevealViewController::setLeftViewMaximumWidth(CGFloat width) {
    maximumWidth_ = width;
    // A revealed menu's front follows the new width at once; a hidden one uses it on the next
    // slide. The left view's own frame width is set only when it is attached.
    if (leftShown_) moveFrontTo(width);
}

void RevealViewController::setFrontViewController(const std::shared_ptr<UIViewController>& front) {
    // The same pointer again, including null twice, changes nothing.
    if (front == front_) return;
    auto old = front_;
    front_ = front;
    // Before the view loads only the pointer changes; loadView installs whichever front is current
    // then.
    if (!isViewLoaded()) return;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // The old child leaves in containment order: willMove(nullptr), view removed if it was loaded,
    // then removeFromParent.
    if (old) {
        old->willMoveToParentViewController(nullptr);
        if (auto oldView = old->viewIfLoaded()) oldView->removeFromSuperview();
        old->removeFromParentViewController();
    }
    if (front_) {
        addChildViewController(front_);
        auto frontView = front_->view();
        frontView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view()->addSubview(frontView);
        // The frame comes from the current position, so a front replaced while the menu is
        // revealed appears already slid aside.
        moveFrontTo(position_);
        front_->didMoveToParentViewController(self);
    }
}

void RevealViewController::showLeftViewAnimated(bool animated, Completion completion) {
    slideTo(true, animated, std::move(completion));
}

void RevealViewController::showFrontViewControllerAnimated(bool animated, Completion completion) {
    slideTo(false, animated, std::move(completion));
}

// Decides from the settled leftShown_, not from where a drag has put the front.
void RevealViewController::toggleLeftViewAnimated(bool animated) { slideTo(!leftShown_, animated, {}); }

void RevealViewController::attachLeftView() {
    if (!left_ || !isViewLoaded()) return;
    auto leftView = left_->view();
    // Returns when the menu is already in the container, so both pan Began and slideTo can call
    // this.
    if (leftView->superview() == view()) return;
    addChildViewController(left_);
    // The menu is maximumWidth_ wide and full height at the left edge; only its height follows
    // later resizes.
    leftView->setFrame(CGRectMake(0, 0, maximumWidth_, view()->bounds().size.height));
    leftView->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    // Behind the front, which slides off it.
    view()->insertSubviewAtIndex(leftView, 0);
    left_->didMoveToParentViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
}

void RevealViewController::detachLeftView() {
    // Detaches only when the menu's view sits in this container; viewIfLoaded keeps this from
    // loading the container's view.
    if (!left_ || !left_->isViewLoaded() || left_->view()->superview() != viewIfLoaded()) return;
    left_->willMoveToParentViewController(nullptr);
    left_->view()->removeFromSuperview();
    left_->removeFromParentViewController();
}

void RevealViewController::moveFrontTo(CGFloat position) {
    // position_ is kept even when no view is loaded, so a later layout applies it.
    position_ = position;
    if (!front_ || !isViewLoaded() || !front_->isViewLoaded()) return;
    auto bounds = view()->bounds();
    // The front keeps the full container size, offset by the position: on a 375-point-wide
    // container at 260 it spans x 260 to 635.
    front_->view()->setFrame(CGRectMake(position, 0, bounds.size.width, bounds.size.height));
}

void RevealViewController::slideTo(bool showLeft, bool animated, Completion completion) {
    auto self = std::static_pointer_cast<RevealViewController>(shared_from_this());
    // A slide counts as a change when the shown flag differs or the front is off its target. For
    // example, with the menu shown and a drag ending at 200 of 260, leftShown_ already matches but
    // 200 ≠ 260, so the delegate hears willChange again.
    const bool changes = showLeft != leftShown_ || position_ != (showLeft ? maximumWidth_ : 0);
    // Only the latest slide's settle commits leftShown_, the detach and didChange; an overtaken
    // one still runs its own completion.
    const auto generation = ++slideGeneration_;
    if (changes) {
        if (auto delegate = delegate_.lock()) delegate->revealControllerWillChangeLeftViewShown(*this, showLeft);
        // The menu is attached before the front moves, so it is visible behind the front as it
        // slides.
        if (showLeft) attachLeftView();
    }
    // Capturing self keeps the controller alive until settle runs.
    auto settle = [self, showLeft, changes, generation, completion = std::move(completion)](bool) {
        if (generation == self->slideGeneration_ && changes) {
            self->leftShown_ = showLeft;
            if (!showLeft) self->detachLeftView();
            if (auto delegate = self->delegate_.lock()) delegate->revealControllerDidChangeLeftViewShown(*self, showLeft);
        }
        if (completion) completion();
    };
    const CGFloat target = showLeft ? maximumWidth_ : 0;
    // With no change, or no animation, the front moves at once and settle runs on the main queue,
    // so the completion always runs after this call returns.
    if (animated && changes) {
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            kAnimationDuration, 0, UIViewAnimationOptionCurveEaseOut, [self, target] { self->moveFrontTo(target); },
            std::move(settle));
    } else {
        moveFrontTo(target);
        dispatch_async(dispatch_get_main_queue(), [settle = std::move(settle)] { settle(true); });
    }
}

void RevealViewController::handlePan(UIPanGestureRecognizer& recognizer) {
    auto container = view();
    switch (recognizer.state()) {
    case UIGestureRecognizerState::Began:
        // The drag is measured from here, with the menu attached behind the front for the whole
        // drag.
        panStartPosition_ = position_;
        attachLeftView();
        break;
    case UIGestureRecognizerState::Changed: {
        // With a start of 0, a translation of 150 places the front at 150. A translation of 400
        // clamps to 260 and a negative one clamps to 0.
        const CGFloat x = panStartPosition_ + recognizer.translationInView(container).x;
        moveFrontTo(std::clamp<CGFloat>(x, 0, maximumWidth_));
        break;
    }
    case UIGestureRecognizerState::Ended: {
        const CGFloat velocity = recognizer.velocityInView(container).x;
        // The front stops past minimumWidth_ (130 by default) to reveal the menu. A flick faster
        // than 300 points per second overrides this: at 200 with velocity −500 the menu hides.
        bool showLeft = position_ >= minimumWidth_;
        if (velocity > kQuickFlickVelocity) showLeft = true;
        if (velocity < -kQuickFlickVelocity) showLeft = false;
        slideTo(showLeft, true, {});
        break;
    }
    case UIGestureRecognizerState::Cancelled:
    case UIGestureRecognizerState::Failed:
        // A cancelled or failed pan returns to the last settled state.
        slideTo(leftShown_, true, {});
        break;
    default:
        break;
    }
}
