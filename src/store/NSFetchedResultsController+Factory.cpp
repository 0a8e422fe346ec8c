/*
 * Builds fetched-results controllers over the shared DocumentManager context. Each request loads
 * in batches, takes an optional predicate and the given sort order, and is fetched before it is
 * returned. A failed fetch is logged, the log flushed, and then either the test handler runs or
 * the process exits with -1.
 */
#include "store/NSFetchedResultsController+Factory.h"

#include <cstdlib>

#include "Logging/Logging.h"
#include "store/DocumentManager.h"

namespace NSFetchedResultsControllerFactory {
namespace {

constexpr size_t kFetchBatchSize = 8;

TerminationHandler& terminationHandler() {
    // Empty until a test sets it; while empty, a failed fetch calls std::exit.
    static TerminationHandler handler;
    return handler;
}

}  // namespace

void setTerminationHandlerForTesting(TerminationHandler handler) { terminationHandler() = std::move(handler); }

std::shared_ptr<NSFetchedResultsController> fetchedResultsControllerForEntityPredicateSortDescriptorsCacheName(
    const std::string& entityName, const std::optional<NSPredicate>& predicate,
    const std::vector<NSSortDescriptor>& sortDescriptors, const std::optional<std::string>& cacheName) {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    NSFetchRequest request(entityName);
    request.setFetchBatchSize(kFetchBatchSize);
    // Without a predicate, every object of the entity is fetched.
    if (predicate) request.setPredicate(predicate);
    request.setSortDescriptors(sortDescriptors);
    auto controller = NSFetchedResultsController::create(std::move(request), context, std::nullopt, cacheName);
    NSError error;
    if (!controller->performFetch(&error)) {
        FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
        // Flushed first so the error line reaches the log before the process ends.
        Logging::flush();
        // If a test handler returns, the unfetched controller is still returned to the caller.
        if (auto& handler = terminationHandler()) handler(-1);
        else std::exit(-1);
    }
    return controller;
}

std::shared_ptr<NSFetchedResultsController> fetchedResultsControllerForEntityPredicateSortDescriptorCacheName(
    const std::string& entityName, const std::optional<NSPredicate>& predicate, const NSSortDescriptor& sortDescriptor,
    const std::optional<std::string>& cacheName) {
    // The single descriptor becomes a one-element list.
    return fetchedResultsControllerForEntityPredicateSortDescriptorsCacheName(entityName, predicate, {sortDescriptor},
                                                                             cacheName);
}

}  // namespace NSFetchedResultsControllerFactory
