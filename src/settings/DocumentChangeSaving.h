#pragma once
// The save that ends an edit of a document or of tags. A failed save must neither end the app nor
// leave the refused change in the context (where every later save would stumble on it): the error
// is logged, the context's changes are undone, the edited objects are read again from the store, and
// the user is told that the change was not kept.

#include <memory>
#include <string>
#include <vector>

#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectContext.h"

namespace DocumentChangeSaving {

// True when saved. `logFormat` takes the error and its user information ("… {}, {}").
bool saveOrUndo(const std::shared_ptr<NSManagedObjectContext>& context,
                const std::vector<std::shared_ptr<NSManagedObject>>& edited, const char* logFormat);

// The log line of a failed save of an edited document or tag.
inline constexpr const char* kSaveFailedLogFormat = "Unresolved error while saving changed document {}, {}";

}  // namespace DocumentChangeSaving
