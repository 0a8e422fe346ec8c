#pragma once
// What the app asks the screen reader to say. Nothing is spoken here; the announcements are kept
// so that tests can read them.

#include <string>
#include <vector>

using UIAccessibilityNotifications = unsigned;
inline constexpr UIAccessibilityNotifications UIAccessibilityScreenChangedNotification = 1000;
inline constexpr UIAccessibilityNotifications UIAccessibilityLayoutChangedNotification = 1001;
inline constexpr UIAccessibilityNotifications UIAccessibilityAnnouncementNotification = 1008;

struct UIAccessibilityPostedNotification {
    UIAccessibilityNotifications notification;
    std::string argument;
};

void UIAccessibilityPostNotification(UIAccessibilityNotifications notification, const std::string& argument);
// Everything posted since the last clear, oldest first.
std::vector<UIAccessibilityPostedNotification> UIAccessibilityPostedNotifications();
void UIAccessibilityClearPostedNotifications();
// A setting for tests; off unless set.
bool UIAccessibilityIsVoiceOverRunning();
void UIAccessibilitySetVoiceOverRunning(bool running);
