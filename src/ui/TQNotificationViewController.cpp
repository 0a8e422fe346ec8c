/*
 * Shows one banner request at a time: displayNotification fills the banner, slides it from just
 * above the screen to the top and starts a hide timer; hideNotification slides it back up and, a
 * second later, hides view and window and tells the delegate, which may then display the next. The
 * banner's place comes from one of three constraint sets (hidden above, attached at the top,
 * centred), each swapped in whole and animated with a spring. A generation count, raised on each
 * display, makes late timers and completions from an earlier banner do nothing, and hiding_ keeps
 * one hide from running twice.
 */
#include "ui/TQNotificationViewController.h"

#include <cmath>

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIView+ConstraintStrings.h"
#include "ui/TQNotification.h"
#include "ui/TQNotificationBannerView.h"

namespace {

// Hide completion waits this long after the slide-out starts, longer than the 0.5-second spring in
// snapNotification.
constexpr double kHideAnimationSeconds = 1.0;
// Release speed, in points per second, above which a pan dismisses the banner instead of snapping
// it back.
constexpr CGFloat kFlingSpeed = 5000;
// Fraction of the view's height: a released banner whose middle lies above it attaches to the top,
// otherwise it is centred.
constexpr CGFloat kAttachLimit = 0.4;

// The app's "close-notification" image; without one in the resources a white cross is drawn.
UIImagePtr closeNotificationImage() {
    // A missing close-notification.png, or one that does not load as an image, falls through to
    // the drawn cross.
    if (auto path = NSBundle::mainBundle().pathForResourceOfType("close-notification", "png")) {
        if (auto image = UIImage::imageWithContentsOfFile(*path)) return image;
    }
    const CGFloat side = 16;
    // Transparent 16-point square at the screen's own scale (the 0), crossed by two 2-point white
    // diagonals inset 2 points from each corner.
    UIGraphicsBeginImageContextWithOptions({side, side}, false, 0);
    UIColor::whiteColor()->setStroke();
    auto cross = UIBezierPath::bezierPath();
    cross->setLineWidth(2);
    cross->moveToPoint({2, 2});
    cross->addLineToPoint({side - 2, side - 2});
    cross->moveToPoint({side - 2, 2});
    cross->addLineToPoint({2, side - 2});
    cross->stroke();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

void TQNotificationViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The banner is built in code; bundle() is where its resources would be looked up.
    notificationView_ = TQNotificationBannerView::bannerView();
    messageLabel_ = notificationView_->messageLabel();
    closeButton_ = notificationView_->closeButton();
    closeButton_->setImageForState(closeNotificationImage(), UIControlStateNormal);
    // The closures below hold the controller weakly, so the button and recognizers do not keep it
    // alive.
    std::weak_ptr<TQNotificationViewController> weakSelf =
        std::static_pointer_cast<TQNotificationViewController>(shared_from_this());
    closeButton_->addTargetActionForControlEvents(
        [weakSelf](UIControl&) {
            if (auto self = weakSelf.lock()) self->closeButtonTapped();
        },
        UIControlEventTouchUpInside);
    // Turned off so that only the constraint sets below place and size the banner.
    notificationView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The banner's window lies over the whole screen: around the banner the app's screen shows.
    view()->setBackgroundColor(UIColor::clearColor());
    // A hidden view is what canDisplayNotification reads as free, so the first request can show at
    // once.
    view()->setHidden(true);
    // If window_ has not been set yet, the window is left as it is.
    if (auto window = window_.lock()) window->setHidden(true);
    view()->addSubview(notificationView_);
    // Starts the banner full width and 44 points tall just above the top edge, which is where
    // display slides it in from.
    setupViewHiddenConstraintsAndResetWidth(true);

    // Pan drags the banner and decides where it settles; tap toggles it between top and centre.
    panRecognizer_ = std::make_shared<UIPanGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
        if (auto self = weakSelf.lock()) self->notificationViewPanned(static_cast<UIPanGestureRecognizer&>(g));
    });
    tapRecognizer_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
        if (auto self = weakSelf.lock()) self->notificationViewTapped(g);
    });
    notificationView_->addGestureRecognizer(panRecognizer_);
    notificationView_->addGestureRecognizer(tapRecognizer_);
}

void TQNotificationViewController::setNotification(const std::shared_ptr<TQNotification>& notification) {
    notification_ = notification;
    // Forces the view to load so the banner and label exist before they are filled.
    view();
    // A null request gives a success-coloured banner with no text.
    notificationView_->setNotificationType(notification ? notification->type() : TQNotificationTypeSuccess);
    messageLabel_->setText(notification ? notification->text() : std::string());
    // Lets the banner's height follow the new text on the next layout.
    notificationView_->invalidateIntrinsicContentSize();
}

// Free only while the view is hidden, that is from viewDidLoad or hideNotificationCompleted until
// the next display; during a slide-out new requests wait.
bool TQNotificationViewController::canDisplayNotification() { return view()->isHidden(); }

void TQNotificationViewController::displayNotification(const std::shared_ptr<TQNotification>& notification) {
    setNotification(notification);
    // Makes every timer and completion captured for the previous banner stale, so its pending hide
    // cannot touch this one.
    ++generation_;
    // Drops a hide still in progress, so displaying during a slide-out starts afresh.
    hiding_ = false;
    view()->setHidden(false);
    notificationView_->setHidden(false);
    if (auto window = window_.lock()) window->setHidden(false);
    // The next layout puts the banner at the top; the snap below animates it there from the hidden
    // position.
    setupViewAttachedTopConstraints();
    snapNotificationToPointWithVelocity(CGPointZero, CGPointZero);
    // A null request gets 1 second, the same as hideAfterDelay's default.
    scheduleHideTimer(notification ? notification->hideAfterDelay() : 1.0);
}

void TQNotificationViewController::scheduleHideTimer(double seconds) {
    // Keeps at most one hide timer running.
    if (hideNotificationTimer_) hideNotificationTimer_->invalidate();
    std::weak_ptr<TQNotificationViewController> weakSelf =
        std::static_pointer_cast<TQNotificationViewController>(shared_from_this());
    // The timer acts only if no newer banner has been displayed in the meantime.
    const auto generation = generation_;
    hideNotificationTimer_ = NSTimer::scheduledTimerWithTimeInterval(seconds, false, [weakSelf, generation](NSTimer&) {
        auto self = weakSelf.lock();
        if (self && self->generation_ == generation) self->timerHideNotification();
    });
}

void TQNotificationViewController::timerHideNotification() {
    if (hideNotificationTimer_) hideNotificationTimer_->invalidate();
    hideNotificationTimer_.reset();
    hideNotification();
}

void TQNotificationViewController::hideNotification() {
    // Nothing to hide before the view loads or once the banner is already hidden.
    if (!isViewLoaded() || view()->isHidden()) return;
    // Whatever asks for the hide (close button, fling), the banner's own timer must not start a
    // second one: that would end the hide twice and dequeue the next banner early.
    if (hideNotificationTimer_) hideNotificationTimer_->invalidate();
    hideNotificationTimer_.reset();
    // A second hide request during the slide-out does nothing more.
    if (hiding_) return;
    hiding_ = true;
    // False keeps the width the banner has now (a centred card on a 375-point view stays 300)
    // while it slides above the top, instead of widening as it goes.
    setupViewHiddenConstraintsAndResetWidth(false);
    std::weak_ptr<TQNotificationViewController> weakSelf =
        std::static_pointer_cast<TQNotificationViewController>(shared_from_this());
    const auto generation = generation_;
    // Once it has slid above the screen the banner is out of sight, though its window stays until
    // the hide completes: it is hidden, so that nothing lists a banner no one can see.
    snapNotification([weakSelf, generation](bool) {
        auto self = weakSelf.lock();
        if (self && self->generation_ == generation && self->hiding_) self->notificationView_->setHidden(true);
    });
    // Finishes the hide after 1 second whether or not the animation completion has run; the
    // generation check drops it if another banner was displayed meanwhile.
    hideCompletedTimer_ = NSTimer::scheduledTimerWithTimeInterval(kHideAnimationSeconds, false, [weakSelf, generation](NSTimer&) {
        auto self = weakSelf.lock();
        if (self && self->generation_ == generation) self->hideNotificationCompleted();
    });
}

void TQNotificationViewController::hideNotificationCompleted() {
    // Guards against finishing one hide twice.
    if (!hiding_) return;
    hiding_ = false;
    hideCompletedTimer_.reset();
    view()->setHidden(true);
    if (auto window = window_.lock()) window->setHidden(true);
    // The delegate may display the next request from here, so view and window must already read as
    // hidden.
    if (auto delegate = delegate_.lock()) delegate->notificationViewControllerDidHideNotification(*this);
}

void TQNotificationViewController::closeButtonTapped() { hideNotification(); }

void TQNotificationViewController::notificationViewTapped(UIGestureRecognizer&) {
    // A tapped banner stops counting down and stays until it is closed or flung.
    if (hideNotificationTimer_) hideNotificationTimer_->invalidate();
    hideNotificationTimer_.reset();
    // Toggles between the top strip and a centred card at 0.8 of the view's width.
    if (isAttachedToTop()) {
        setupViewCenteredConstraints();
    } else {
        setupViewAttachedTopConstraints();
    }
    snapNotificationToPointWithVelocity(CGPointZero, CGPointZero);
}

void TQNotificationViewController::notificationViewPanned(UIPanGestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case UIGestureRecognizerState::Began:
            // Dragging also cancels the countdown; nothing here restarts it.
            if (hideNotificationTimer_) hideNotificationTimer_->invalidate();
            hideNotificationTimer_.reset();
            // Starting constants of the installed set's centreX and top or centreY; 0 in the
            // hidden set, which keeps no position constraints.
            panInitialPosition_ = {positionX_ ? positionX_->constant() : 0, positionY_ ? positionY_->constant() : 0};
            break;
        case UIGestureRecognizerState::Changed: {
            // The translation counts from the start of the pan, so it is added to the starting
            // constants, not to the last ones.
            const CGPoint t = recognizer.translationInView(notificationView_->superview());
            if (positionX_) positionX_->setConstant(panInitialPosition_.x + t.x);
            if (positionY_) positionY_->setConstant(panInitialPosition_.y + t.y);
            break;
        }
        case UIGestureRecognizerState::Ended: {
            const CGPoint v = recognizer.velocityInView(view());
            const CGFloat speed = std::hypot(v.x, v.y);
            FVLogInfo("{:f}", speed);
            // Example: velocity (3000, 4500) gives a speed of about 5408, above 5000, so the
            // banner hides.
            if (speed > kFlingSpeed) {
                hideNotification();
                break;
            }
            // Applies the dragged constants so the frame read next is where the finger let go.
            view()->layoutIfNeeded();
            const CGFloat middle = CGRectGetMidY(notificationView_->frame());
            // Example: in an 800-point view the limit is 320; a middle at 300 attaches to the top,
            // one at 400 centres the banner.
            if (middle < kAttachLimit * view()->bounds().size.height) {
                setupViewAttachedTopConstraints();
            } else {
                setupViewCenteredConstraints();
            }
            snapNotificationToPointWithVelocity(CGPointZero, CGPointZero);
            break;
        }
        default: break;
    }
}

// The point arguments play no part: the banner animates to wherever its installed constraints now
// place it.
void TQNotificationViewController::snapNotificationToPointWithVelocity(CGPoint, CGPoint) { snapNotification(nullptr); }

void TQNotificationViewController::snapNotification(UIView::Completion completion) {
    // Before the banner sits in a view there is nothing to lay out, and the completion is then not
    // called.
    if (!notificationView_ || !notificationView_->superview()) return;
    auto superview = notificationView_->superview();
    // Half a second, damping 0.8, initial velocity 20; laying out the superview inside the block
    // animates the constraint change, and user interaction stays on so the banner can be grabbed
    // mid-slide.
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        0.5, 0, 0.8, 20, UIViewAnimationOptionAllowUserInteraction, [superview] { superview->layoutIfNeeded(); },
        std::move(completion));
}

void TQNotificationViewController::removeInstalledConstraints() {
    auto superview = notificationView_->superview();
    // Every set is taken off before another is added, so at most one set places the banner at a
    // time.
    for (auto* set : {&viewHiddenConstraints_, &viewAttachedTopConstraints_, &viewCenteredConstraints_}) {
        if (superview && !set->empty()) superview->removeConstraints(*set);
        set->clear();
    }
    // The position handles point into the removed sets and must not outlive them.
    positionX_.reset();
    positionY_.reset();
}

void TQNotificationViewController::setupViewHiddenConstraintsAndResetWidth(bool resetWidth) {
    // Read before the constraints go, so it is the width the banner has on show.
    const CGFloat width = notificationView_->bounds().size.width;
    removeInstalledConstraints();
    auto super = view();
    const std::map<std::string, UIViewPtr> views{{"banner", notificationView_}};
    // A fixed width is written out in points, for example "banner.width = 300.000000".
    const std::string widthRule = resetWidth ? "banner.width = super.width" : "banner.width = " + std::to_string(width);
    viewHiddenConstraints_ = UIViewConstraintStrings::addConstraintsWithStringsViews(
        super, {widthRule, "banner.centerX = super.centerX", "banner.height = 44", "banner.top = super.top - 44"}, views);
}

void TQNotificationViewController::setupViewAttachedTopConstraints() {
    removeInstalledConstraints();
    auto super = view();
    const std::map<std::string, UIViewPtr> views{{"banner", notificationView_}};
    viewAttachedTopConstraints_ = UIViewConstraintStrings::addConstraintsWithStringsViews(
        super, {"banner.centerX = super.centerX", "banner.top = super.top", "banner.width = super.width", "banner.height <= 100"},
        views);
    // Indices follow the string order: 0 is centreX and 1 is top, the two constants a pan moves.
    positionX_ = viewAttachedTopConstraints_[0];
    positionY_ = viewAttachedTopConstraints_[1];
}

void TQNotificationViewController::setupViewCenteredConstraints() {
    removeInstalledConstraints();
    auto super = view();
    const std::map<std::string, UIViewPtr> views{{"banner", notificationView_}};
    viewCenteredConstraints_ = UIViewConstraintStrings::addConstraintsWithStringsViews(
        super,
        {"banner.centerX = super.centerX", "banner.centerY = super.centerY", "banner.width = 0.8 * super.width",
         "banner.height <= 0.8 * super.height"},
        views);
    // Here index 1 is centreY, so a pan moves the card's centre.
    positionX_ = viewCenteredConstraints_[0];
    positionY_ = viewCenteredConstraints_[1];
}

std::shared_ptr<UIViewController> TQNotificationViewController::childViewControllerForStatusBarStyle() const {
    // Only the first window listed is consulted: if its root is this controller nothing is
    // returned, otherwise that root decides the status-bar style.
    for (const auto& window : UIWindow::windows()) {
        auto root = window->rootViewController();
        if (root.get() == this) return nullptr;
        return root;
    }
    return nullptr;
}

// Status-bar hiding follows the same controller as status-bar style.
std::shared_ptr<UIViewController> TQNotificationViewController::childViewControllerForStatusBarHidden() const {
    return childViewControllerForStatusBarStyle();
}

const NSBundle& TQNotificationViewController::bundle() {
    // Resolved once per process: TQNotificationCenter.bundle inside the main bundle, if that path
    // exists.
    static const std::unique_ptr<NSBundle> resources = [] {
        auto path = NSBundle::mainBundle().pathForResourceOfType("TQNotificationCenter", "bundle");
        return path ? std::make_unique<NSBundle>(*path) : std::unique_ptr<NSBundle>();
    }();
    // Without that bundle, the main bundle serves instead.
    return resources ? *resources : NSBundle::mainBundle();
}
