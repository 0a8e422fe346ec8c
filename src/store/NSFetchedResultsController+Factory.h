#pragma once
// Fetched-results controllers over the store's main context, fetched at once. A list cannot work
// without its fetch: a failed one is logged and ends the process.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSFetchedResultsController.h"
#include "CoreData/NSPredicate.h"
#include "CoreData/NSSortDescriptor.h"

namespace NSFetchedResultsControllerFactory {

std::shared_ptr<NSFetchedResultsController> fetchedResultsControllerForEntityPredicateSortDescriptorsCacheName(
    const std::string& entityName, const std::optional<NSPredicate>& predicate,
    const std::vector<NSSortDescriptor>& sortDescriptors, const std::optional<std::string>& cacheName);

std::shared_ptr<NSFetchedResultsController> fetchedResultsControllerForEntityPredicateSortDescriptorCacheName(
    const std::string& entityName, const std::optional<NSPredicate>& predicate, const NSSortDescriptor& sortDescriptor,
    const std::optional<std::string>& cacheName);

// What ends the process after a failed fetch (std::exit(-1)); tests put a handler of their own.
using TerminationHandler = std::function<void(int status)>;
void setTerminationHandlerForTesting(TerminationHandler handler);

}  // namespace NSFetchedResultsControllerFactory
