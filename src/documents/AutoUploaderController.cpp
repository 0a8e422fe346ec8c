/*
 * Keeps the auto-upload flags in one static instance; start logs only on its first call after a
 * reset, which clears both flags.
 */
#include "documents/AutoUploaderController.h"

#include "Logging/Logging.h"

AutoUploaderController& AutoUploaderController::sharedAutoUploader() {
    static AutoUploaderController controller;
    return controller;
}

void AutoUploaderController::start() {
    if (started_.exchange(true)) return;
    FVLogInfo("Auto-upload started");
}

void AutoUploaderController::reset() {
    started_ = false;
    enabled_ = false;
}
