/*
 * Keeps a list of transition finishers, each run once: either by its own main-queue block, or
 * earlier when finishPendingTransitions drains the list. Discarding marks them done, so the blocks
 * already queued do nothing.
 */
#include "UIKit/UIKitInternal.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "CoreGraphics/PlatformLog.h"
#include "Dispatch/Dispatch.h"

namespace uikit_internal {

namespace {

struct PendingTransition {
    std::function<void()> finish;
    bool done = false;
};

std::vector<std::shared_ptr<PendingTransition>>& pending() {
    static std::vector<std::shared_ptr<PendingTransition>> list;
    return list;
}

void run(const std::shared_ptr<PendingTransition>& transition) {
    // The done flag stops a second run, such as the queued block firing after an early drain or
    // after a discard.
    if (transition->done) return;
    transition->done = true;
    auto& list = pending();
    list.erase(std::remove(list.begin(), list.end(), transition), list.end());
    // The entry is removed and the finisher moved out before it is called, so a finisher that
    // schedules or drains transitions sees an up-to-date list and is not run again.
    auto finish = std::move(transition->finish);
    transition->finish = nullptr;
    if (finish) finish();
}

}  // namespace

void scheduleTransitionEnd(std::function<void()> finish) {
    auto transition = std::make_shared<PendingTransition>();
    transition->finish = std::move(finish);
    pending().push_back(transition);
    dispatch_async(dispatch_get_main_queue(), [transition] { run(transition); });
}

// The loop keeps taking the front entry rather than iterating the list, because a finisher can add
// new transitions, and these are drained too.
void finishPendingTransitions() {
    while (!pending().empty()) run(pending().front());
}

bool hasPendingTransitions() { return !pending().empty(); }

void discardPendingTransitions() {
    for (auto& transition : pending()) {
        transition->done = true;
        transition->finish = nullptr;
    }
    pending().clear();
}

void warn(const std::string& message) { platform_log::error(message); }

}  // namespace uikit_internal
