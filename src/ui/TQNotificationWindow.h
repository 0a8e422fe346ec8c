#pragma once
// The banners' window, above the app's screens. Only the banner takes touches: everywhere else
// the window finds nothing, so touches go on to the app's main window below.

#include "UIKit/UIWindow.h"

class TQNotificationWindow : public UIWindow {
public:
    using UIWindow::UIWindow;

    UIViewPtr hitTestWithEvent(CGPoint point, const UIEvent* event = nullptr) override;
    static bool viewIsSubviewOfNotification(const UIViewPtr& view);
};
