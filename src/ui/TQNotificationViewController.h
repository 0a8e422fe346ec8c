#pragma once
// Shows one banner at a time in the banner window: slides it in at the top, hides it after the
// request's delay, and lets the user tap it (centre / top), drag or fling it, or close it.

#include <memory>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

class NSBundle;
class TQNotification;
class TQNotificationBannerView;
class TQNotificationViewController;
class UIGestureRecognizer;
class UIPanGestureRecognizer;
class UITapGestureRecognizer;

class TQNotificationViewControllerDelegate {
public:
    virtual ~TQNotificationViewControllerDelegate() = default;
    virtual void notificationViewControllerDidHideNotification(TQNotificationViewController& controller) = 0;
};

class TQNotificationViewController : public UIViewController {
public:
    using Constraints = std::vector<std::shared_ptr<NSLayoutConstraint>>;

    std::shared_ptr<TQNotification> notification() const { return notification_; }
    void setNotification(const std::shared_ptr<TQNotification>& notification);
    std::weak_ptr<UIWindow> window() const { return window_; }
    void setWindow(std::weak_ptr<UIWindow> window) { window_ = std::move(window); }
    std::weak_ptr<TQNotificationViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TQNotificationViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    std::shared_ptr<TQNotificationBannerView> notificationView() const { return notificationView_; }
    std::shared_ptr<UILabel> messageLabel() const { return messageLabel_; }
    std::shared_ptr<UIButton> closeButton() const { return closeButton_; }
    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer() const { return panRecognizer_; }
    std::shared_ptr<UITapGestureRecognizer> tapGestureRecognizer() const { return tapRecognizer_; }
    std::shared_ptr<NSLayoutConstraint> notificationPositionXConstraint() const { return positionX_; }
    std::shared_ptr<NSLayoutConstraint> notificationPositionYConstraint() const { return positionY_; }
    std::shared_ptr<NSTimer> hideNotificationTimer() const { return hideNotificationTimer_; }
    bool isAttachedToTop() const { return !viewAttachedTopConstraints_.empty(); }
    bool isCentered() const { return !viewCenteredConstraints_.empty(); }

    void viewDidLoad() override;

    // YES exactly when no banner is on screen or hiding.
    bool canDisplayNotification();
    void displayNotification(const std::shared_ptr<TQNotification>& notification);
    void hideNotification();
    void timerHideNotification();
    void hideNotificationCompleted();

    void notificationViewPanned(UIPanGestureRecognizer& recognizer);
    void notificationViewTapped(UIGestureRecognizer& recognizer);
    void closeButtonTapped();
    void notificationViewControllerDidTapCloseButton(TQNotificationViewController&) { hideNotification(); }
    void snapNotificationToPointWithVelocity(CGPoint point, CGPoint velocity);

    void setupViewHiddenConstraintsAndResetWidth(bool resetWidth);
    void setupViewAttachedTopConstraints();
    void setupViewCenteredConstraints();

    // The status bar keeps following the app's screens while the banner window is on top.
    std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override;
    std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const override;

    // "TQNotificationCenter.bundle" inside the main bundle, else the main bundle.
    static const NSBundle& bundle();

private:
    // Lays the banner out to its constraints with the spring animation.
    void snapNotification(UIView::Completion completion);
    void removeInstalledConstraints();
    void scheduleHideTimer(double seconds);

    std::shared_ptr<TQNotification> notification_;
    std::weak_ptr<UIWindow> window_;
    std::weak_ptr<TQNotificationViewControllerDelegate> delegate_;
    std::shared_ptr<TQNotificationBannerView> notificationView_;
    std::shared_ptr<UILabel> messageLabel_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UIPanGestureRecognizer> panRecognizer_;
    std::shared_ptr<UITapGestureRecognizer> tapRecognizer_;
    std::shared_ptr<NSLayoutConstraint> positionX_;
    std::shared_ptr<NSLayoutConstraint> positionY_;
    Constraints viewHiddenConstraints_;
    Constraints viewAttachedTopConstraints_;
    Constraints viewCenteredConstraints_;
    CGPoint panInitialPosition_ = CGPointZero;
    std::shared_ptr<NSTimer> hideNotificationTimer_;
    std::shared_ptr<NSTimer> hideCompletedTimer_;
    // Counts banners shown; a timer that outlives its banner sees another number and does nothing.
    unsigned long generation_ = 0;
    bool hiding_ = false;
};
