/*
 * Queues banner requests and feeds them one at a time to a single TQNotificationViewController
 * shown in a status-bar-level window of its own. A request arrives through addNotification,
 * directly or from an observed post, and goes to the front of the queue;
 * displayPendingNotification shows the back, the oldest, and only when the controller is free.
 * When a banner finishes hiding the controller calls back, and the next request is tried.
 */
#include "ui/TQNotificationCenter.h"

#include "UIKit/UIScreen.h"
#include "ui/TQNotification.h"
#include "ui/TQNotificationWindow.h"

std::shared_ptr<TQNotificationCenter> TQNotificationCenter::create() {
    auto center = std::make_shared<TQNotificationCenter>();
    // Builds the window and its controller now, so both exist before the first post arrives.
    center->notificationWindow();
    // The observer block holds the centre weakly so the default centre does not keep it alive; the
    // destructor removes the observer.
    std::weak_ptr<TQNotificationCenter> weakCenter = center;
    center->observer_ = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
        std::string(FVNotificationName), nullptr, nullptr, [weakCenter](const NSNotification& note) {
            auto self = weakCenter.lock();
            if (!self) return;
            // A post without a banner request under the key is not ours to show.
            auto notification = note.userInfoValue<std::shared_ptr<TQNotification>>(std::string(FVNotificationKey));
            // A missing value and an empty pointer under the key are both skipped.
            if (!notification || !*notification) return;
            self->addNotification(*notification);
        });
    return center;
}

TQNotificationCenter::~TQNotificationCenter() {
    if (observer_) NSNotificationCenter::defaultCenter().removeObserver(observer_);
}

std::shared_ptr<UIWindow> TQNotificationCenter::notificationWindow() {
    if (!notificationWindow_) {
        auto window = std::make_shared<TQNotificationWindow>(UIScreen::mainScreen().bounds());
        // Stored before the controller is made, so notificationViewController hands it a non-empty
        // window.
        notificationWindow_ = window;
        // Status-bar level puts banners above the app's windows; the clear background lets the app
        // show around the banner.
        window->setWindowLevel(UIWindowLevelStatusBar);
        window->setHidden(false);
        window->setBackgroundColor(UIColor::clearColor());
        window->setRootViewController(notificationViewController());
    }
    return notificationWindow_;
}

std::shared_ptr<TQNotificationViewController> TQNotificationCenter::notificationViewController() {
    if (!notificationViewController_) {
        notificationViewController_ = std::make_shared<TQNotificationViewController>();
        // weak_from_this only yields a live pointer because create makes the centre through
        // make_shared.
        notificationViewController_->setDelegate(weak_from_this());
        notificationViewController_->setWindow(notificationWindow_);
    }
    return notificationViewController_;
}

void TQNotificationCenter::addNotification(const std::shared_ptr<TQNotification>& notification) {
    if (!notification) return;
    // Newest goes in front; displayPendingNotification takes from the back, so requests show in
    // arrival order.
    pendingNotifications_.insert(pendingNotifications_.begin(), notification);
    displayPendingNotification();
}

void TQNotificationCenter::displayPendingNotification() {
    // While the controller is busy, including during a slide-out, the request stays queued until
    // the hide completes.
    if (pendingNotifications_.empty() || !notificationViewController()->canDisplayNotification()) return;
    auto oldest = pendingNotifications_.back();
    pendingNotifications_.pop_back();
    displayNotification(oldest);
}

void TQNotificationCenter::displayNotification(const std::shared_ptr<TQNotification>& notification) {
    notificationViewController()->displayNotification(notification);
}

void TQNotificationCenter::notificationViewControllerDidHideNotification(TQNotificationViewController&) {
    // The banner is now hidden, so the next queued request, if any, can show.
    displayPendingNotification();
}
