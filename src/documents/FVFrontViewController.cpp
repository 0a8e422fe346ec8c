/*
 * Returns the root document list. When the root is something else, it puts a fresh all-documents
 * list there through the container's setRootViewController and logs which class was displaced, or
 * "nothing" when the root was empty.
 */
#include "documents/FVFrontViewController.h"

#include "Logging/Logging.h"
#include "documents/AllDocumentListController.h"

std::shared_ptr<MainDocumentListController> FVFrontViewController::restoredDocumentListController() {
    auto root = documentListController();
    if (auto list = std::dynamic_pointer_cast<MainDocumentListController>(root)) return list;
    FVLogInfo("The document list comes back in place of {}", root ? root->className() : std::string("nothing"));
    auto list = FVTableViewController::create<AllDocumentListController>();
    setRootViewController(list);
    return list;
}
