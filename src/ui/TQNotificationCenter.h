#pragma once
// The process-wide banner centre: listens for "FVNotificationName" posts and shows their requests
// one at a time, oldest first, in a window of its own above the app. Made once at start-up and
// kept for the life of the process.

#include <memory>
#include <vector>

#include "Foundation/NSNotificationCenter.h"
#include "ui/TQNotificationViewController.h"

class TQNotification;

class TQNotificationCenter : public TQNotificationViewControllerDelegate,
                             public std::enable_shared_from_this<TQNotificationCenter> {
public:
    // Creates the banner window and starts listening.
    static std::shared_ptr<TQNotificationCenter> create();
    ~TQNotificationCenter() override;

    // Waiting requests, newest at index 0.
    const std::vector<std::shared_ptr<TQNotification>>& pendingNotifications() const { return pendingNotifications_; }
    std::shared_ptr<UIWindow> notificationWindow();
    std::shared_ptr<TQNotificationViewController> notificationViewController();

    void addNotification(const std::shared_ptr<TQNotification>& notification);
    void displayPendingNotification();
    void displayNotification(const std::shared_ptr<TQNotification>& notification);

    void notificationViewControllerDidHideNotification(TQNotificationViewController& controller) override;

    TQNotificationCenter() = default;

private:
    std::vector<std::shared_ptr<TQNotification>> pendingNotifications_;
    std::shared_ptr<UIWindow> notificationWindow_;
    std::shared_ptr<TQNotificationViewController> notificationViewController_;
    NSObserverToken observer_;
};
