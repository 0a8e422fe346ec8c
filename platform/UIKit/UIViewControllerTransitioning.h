#pragma once
// Custom presentation animations: a presented controller's transitioning delegate may hand out an
// animator; the presentation then gives the animator a context with a container view (covering
// the window) and the two controllers, and the presentation ends when the animator calls
// completeTransition.

#include <memory>
#include <string_view>

#include "CoreGraphics/CGGeometry.h"

class UIView;
class UIViewController;

inline constexpr std::string_view UITransitionContextFromViewControllerKey = "UITransitionContextFromViewControllerKey";
inline constexpr std::string_view UITransitionContextToViewControllerKey = "UITransitionContextToViewControllerKey";
inline constexpr std::string_view UITransitionContextFromViewKey = "UITransitionContextFromViewKey";
inline constexpr std::string_view UITransitionContextToViewKey = "UITransitionContextToViewKey";

class UIViewControllerContextTransitioning {
public:
    virtual ~UIViewControllerContextTransitioning() = default;
    virtual std::shared_ptr<UIView> containerView() const = 0;
    virtual std::shared_ptr<UIViewController> viewControllerForKey(std::string_view key) const = 0;
    virtual std::shared_ptr<UIView> viewForKey(std::string_view key) const = 0;
    virtual bool isAnimated() const = 0;
    virtual bool transitionWasCancelled() const = 0;
    virtual CGRect initialFrameForViewController(const std::shared_ptr<UIViewController>& controller) const = 0;
    virtual CGRect finalFrameForViewController(const std::shared_ptr<UIViewController>& controller) const = 0;
    // Ends the transition; the appearance cycle and the presentation's completion follow.
    virtual void completeTransition(bool didComplete) = 0;
};

class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(const std::shared_ptr<UIViewControllerContextTransitioning>& context) = 0;
    virtual void animateTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) = 0;
    virtual void animationEnded(bool) {}
};

class UIViewControllerTransitioningDelegate {
public:
    virtual ~UIViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning>
    animationControllerForPresentedControllerPresentingControllerSourceController(
        const std::shared_ptr<UIViewController>&, const std::shared_ptr<UIViewController>&,
        const std::shared_ptr<UIViewController>&) {
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<UIViewController>&) {
        return nullptr;
    }
};
