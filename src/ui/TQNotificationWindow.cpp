/*
 * Finds the touched view by asking each subview in turn, frontmost first (the reverse of the
 * subview order). It returns the first hit that is a banner view or lies inside one. When the
 * window is hidden, or no subview hits a banner, it returns null, so the touch is not taken here.
 */
#include "ui/TQNotificationWindow.h"

#include "ui/TQNotificationBannerView.h"

UIViewPtr TQNotificationWindow::hitTestWithEvent(CGPoint point, const UIEvent* event) {
    if (isHidden()) return nullptr;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    auto children = subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const CGPoint local = (*it)->convertPointFromView(point, self);
        auto hit = (*it)->hitTestWithEvent(local, event);
        if (hit && viewIsSubviewOfNotification(hit)) return hit;
    }
    return nullptr;
}

bool TQNotificationWindow::viewIsSubviewOfNotification(const UIViewPtr& view) {
    // Walks up the superview chain from the hit view itself to the root, so a label or button
    // inside a banner counts as well.
    for (auto v = view; v; v = v->superview()) {
        if (std::dynamic_pointer_cast<TQNotificationBannerView>(v)) return true;
    }
    return false;
}
