#pragma once
// A side-menu container: a front controller on top and a left (menu) controller behind it. The
// front slides to the right to reveal the menu, by a pan over the container or by the calls below,
// and slides back to show the front alone.
//
// The menu's view is in the container only while it is revealed (or being dragged into view), so
// the menu hears its appearance cycle each time it opens and closes.

#include <functional>
#include <memory>

#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UIViewController.h"

class RevealViewController;

class RevealViewControllerDelegate {
public:
    virtual ~RevealViewControllerDelegate() = default;
    // The menu is about to be revealed (shown = true) or hidden, by a call or at the end of a pan.
    virtual void revealControllerWillChangeLeftViewShown(RevealViewController&, bool /*shown*/) {}
    virtual void revealControllerDidChangeLeftViewShown(RevealViewController&, bool /*shown*/) {}
};

class RevealViewController : public UIViewController {
public:
    using Completion = std::function<void()>;
    static constexpr double kAnimationDuration = 0.25;
    // A pan that ends faster than this (points per second) goes where it was heading.
    static constexpr CGFloat kQuickFlickVelocity = 300;

    RevealViewController(std::shared_ptr<UIViewController> front, std::shared_ptr<UIViewController> left);

    std::shared_ptr<UIViewController> frontViewController() const { return front_; }
    // Replaces the front controller in place; the menu stays as it is. The same controller again
    // changes nothing.
    void setFrontViewController(const std::shared_ptr<UIViewController>& front);
    std::shared_ptr<UIViewController> leftViewController() const { return left_; }

    bool isLeftViewShown() const { return leftShown_; }
    // Slides the front aside; the completion runs on the main queue once the menu shows.
    void showLeftViewAnimated(bool animated, Completion completion = {});
    // Slides the front back over the menu; the completion runs on the main queue once the front
    // shows alone (also when it already did).
    void showFrontViewControllerAnimated(bool animated, Completion completion = {});
    void toggleLeftViewAnimated(bool animated);

    // How far the front slides: the menu's width. A drag stops at the maximum; one that ends beyond
    // the minimum reveals the menu.
    CGFloat leftViewMinimumWidth() const { return minimumWidth_; }
    void setLeftViewMinimumWidth(CGFloat width) { minimumWidth_ = width; }
    CGFloat leftViewMaximumWidth() const { return maximumWidth_; }
    void setLeftViewMaximumWidth(CGFloat width);

    // On the container's view, made with it.
    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer();

    std::weak_ptr<RevealViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<RevealViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Where the front's left edge is: 0 with the front alone, the menu's width when revealed.
    CGFloat frontPosition() const { return position_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void handlePan(UIPanGestureRecognizer& recognizer);
    void attachLeftView();
    void detachLeftView();
    void moveFrontTo(CGFloat position);
    void slideTo(bool showLeft, bool animated, Completion completion);

    std::shared_ptr<UIViewController> front_;
    std::shared_ptr<UIViewController> left_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::weak_ptr<RevealViewControllerDelegate> delegate_;
    CGFloat minimumWidth_ = 130;
    CGFloat maximumWidth_ = 260;
    CGFloat position_ = 0;
    CGFloat panStartPosition_ = 0;
    bool leftShown_ = false;
    // Counts slides so that a finished slide that another has overtaken does not settle the state.
    unsigned long slideGeneration_ = 0;
};
