#pragma once
// The root container: the front container over the side menu. A pan opens the menu only by a
// drag to the right; once the menu shows, any drag may move it.

#include "Reveal/RevealViewController.h"
#include "UIKit/UIGestureRecognizer.h"

class FVRevealViewController : public RevealViewController, public UIGestureRecognizerDelegate {
public:
    using RevealViewController::RevealViewController;

    void viewDidLoad() override;
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
};
