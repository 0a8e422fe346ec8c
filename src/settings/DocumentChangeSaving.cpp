/*
 * Saves a context and, when the save is refused, logs the error with the caller's format, rolls
 * the context back, re-reads each edited object that survived the rollback, and alerts the user.
 */
#include "settings/DocumentChangeSaving.h"

#include <fmt/format.h>

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "ui/UIAlertView+Helpers.h"

namespace DocumentChangeSaving {

bool saveOrUndo(const std::shared_ptr<NSManagedObjectContext>& context,
                const std::vector<std::shared_ptr<NSManagedObject>>& edited, const char* logFormat) {
    // A null context counts as not saved, with no log, rollback or alert.
    if (!context) return false;
    NSError error;
    if (context->save(&error)) return true;
    FVLogError(fmt::runtime(logFormat), error.description(), Value(error.userInfo()).description());
    context->rollback();
    for (const auto& object : edited) {
        // A new object the rollback dropped has nothing to read again.
        if (object && object->managedObjectContext() == context && !object->objectID().isTemporaryID())
            context->refreshObjectMergeChanges(object, false);
    }
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Changes Not Saved"),
                                      NSLocalizedString("Your last changes could not be saved and were undone."));
    // Reached only after the alert, so callers can keep their screen open for another try.
    return false;
}

}  // namespace DocumentChangeSaving
