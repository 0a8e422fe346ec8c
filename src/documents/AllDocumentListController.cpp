#include "documents/AllDocumentListController.h"

#include <mutex>
#include <set>

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "store/DocumentManager.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"

namespace {

// Keys whose counts are on their way: a second list loading meanwhile does not send them again.
std::mutex allListStatsMutex;
std::set<std::string>& allListStatsInFlight() {
    static std::set<std::string> keys;
    return keys;
}

}  // namespace

std::string AllDocumentListController::statisticsFlagKey() {
    return "DocumentStatisticsSent " + FVEnvironment::sharedFVEnvironment().versionString();
}

void AllDocumentListController::viewDidLoad() {
    MainDocumentListController::viewDidLoad();
    tableView()->setContentInset(UIEdgeInsetsMake(0, 0, kBottomInset, 0));
    sendStats();
}

void AllDocumentListController::sendStats() {
    const std::string key = statisticsFlagKey();
    if (Settings::sharedSettings().boolForKey(key)) return;
    {
        std::lock_guard lock(allListStatsMutex);
        if (!allListStatsInFlight().insert(key).second) return;
    }
    // The manager this list reads from, even if another takes its place meanwhile.
    auto manager = DocumentManager::sharedManager().shared_from_this();
    auto context = manager->privateManagedObjectContext();
    context->performBlock([manager, context, key] {
        const auto documentCount = manager->documentCountWithContext(context);
        const auto pageCount = manager->pageCountWithContext(context);
        auto& analytics = UsageAnalytics::sharedAnalytics();
        analytics.logEventWithParameters("NUMBER_OF_DOCUMENTS", {{"count", std::to_string(documentCount)}});
        analytics.logEventWithParameters("NUMBER_OF_PAGES", {{"count", std::to_string(pageCount)}});
        // The settings belong to the main thread.
        dispatch_async(dispatch_get_main_queue(), [key] {
            Settings::sharedSettings().setBoolForKey(true, key);
            std::lock_guard lock(allListStatsMutex);
            allListStatsInFlight().erase(key);
        });
    });
}
