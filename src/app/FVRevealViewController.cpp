/*
 * Makes the reveal controller the delegate of its own pan recognizer, so the check below decides
 * when a pan may begin.
 */
#include "app/FVRevealViewController.h"

#include "UIKit/UIPanGestureRecognizer.h"

void FVRevealViewController::viewDidLoad() {
    RevealViewController::viewDidLoad();
    auto self = std::dynamic_pointer_cast<FVRevealViewController>(shared_from_this());
    panGestureRecognizer()->setDelegate(std::static_pointer_cast<UIGestureRecognizerDelegate>(self));
}

bool FVRevealViewController::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    if (isLeftViewShown()) return true;
    auto* pan = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
    if (!pan) return false;
    // A positive x velocity is a rightward drag. Zero or a leftward drag is refused.
    return pan->velocityInView(recognizer.view()).x > 0;
}
