/*
 * Records accessibility posts and the VoiceOver setting in one process-wide State built on first
 * use. Every function takes its mutex, so posting, reading, clearing and setting may come from
 * different threads. Reading hands back a copy of the list taken under the lock, so later posts
 * leave that copy unchanged.
 */
#include "UIKit/UIAccessibility.h"

#include <mutex>

namespace {
struct State {
    std::mutex mutex;
    std::vector<UIAccessibilityPostedNotification> posted;
    bool voiceOver = false;
};

State& state() {
    static State s;
    return s;
}
}  // namespace

void UIAccessibilityPostNotification(UIAccessibilityNotifications notification, const std::string& argument) {
    std::lock_guard lock(state().mutex);
    state().posted.push_back({notification, argument});
}

std::vector<UIAccessibilityPostedNotification> UIAccessibilityPostedNotifications() {
    std::lock_guard lock(state().mutex);
    return state().posted;
}

void UIAccessibilityClearPostedNotifications() {
    std::lock_guard lock(state().mutex);
    state().posted.clear();
}

bool UIAccessibilityIsVoiceOverRunning() {
    std::lock_guard lock(state().mutex);
    return state().voiceOver;
}

void UIAccessibilitySetVoiceOverRunning(bool running) {
    std::lock_guard lock(state().mutex);
    state().voiceOver = running;
}
