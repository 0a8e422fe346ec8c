#include "export/Export.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "store/DocumentManager.h"
#include "store/DocumentModel.h"

namespace {

// Records fetched from the store come back as Export objects once this file is linked.
[[maybe_unused]] const bool exportClassRegistered = [] {
    DocumentModel::registerEntityClass<Export>(std::string(Export::entityName()));
    return true;
}();

constexpr size_t kFetchBatchSize = 8;

}  // namespace

std::optional<std::string> Export::errorMessage() const {
    Value value = valueForKey("errorMessage");
    return value.isNull() ? std::nullopt : value.stringValue();
}

void Export::setErrorMessage(const std::optional<std::string>& v) {
    setValueForKey(v ? Value(*v) : Value(), "errorMessage");
}

std::string Export::shortErrorMessage() const {
    switch (errorType()) {
    case ExportErrorAuthentication: return NSLocalizedString("Authentication error");
    case ExportErrorTemporary: return NSLocalizedString("Temporary error");
    case ExportErrorInvalidExport: return NSLocalizedString("Invalid export error");
    case ExportErrorQuota: return NSLocalizedString("Quota error");
    default: return NSLocalizedString("Unknown error");
    }
}

std::optional<std::vector<std::shared_ptr<Export>>> Export::loadExportsWithPredicateInManagedObjectContext(
    const std::optional<NSPredicate>& predicate, const std::shared_ptr<NSManagedObjectContext>& context) {
    auto request = fetchRequest();
    request.setFetchBatchSize(kFetchBatchSize);
    if (predicate) request.setPredicate(predicate);
    NSError error;
    auto found = context->executeFetchRequestError(request, &error);
    if (!found) {
        FVLogError("Error while fetching exports: {}", error.description());
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Export>> exports;
    for (const auto& object : *found)
        if (auto record = std::dynamic_pointer_cast<Export>(object)) exports.push_back(record);
    return exports;
}

void Export::markAllRunningOperationAsFailed() {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    auto running = loadExportsWithPredicateInManagedObjectContext(
        NSPredicate::predicateWithFormat("status = %d OR status = %d", {int(ExportStatusUploading), int(ExportStatusWaiting)}), context);
    for (const auto& record : running.value_or(std::vector<std::shared_ptr<Export>>())) {
        record->setStatus(ExportStatusFailed);
        record->setErrorMessage(NSLocalizedString("Upload was interrupted"));
        record->setErrorType(ExportErrorTemporary);
    }
    NSError error;
    if (!context->save(&error)) FVLogError("Error while saving exports: {}", error.description());
}

void Export::cleanupAllSuccessfulExports(const std::shared_ptr<NSManagedObjectContext>& context) {
    auto succeeded = loadExportsWithPredicateInManagedObjectContext(
        NSPredicate::predicateWithFormat("status = %d", {int(ExportStatusSucceeded)}), context);
    if (!succeeded) {
        FVLogError("Error while fetching successful exports: {}", std::string("the fetch failed"));
        return;
    }
    for (const auto& record : *succeeded) context->deleteObject(record);
    NSError error;
    if (!context->save(&error)) FVLogError("Error while saving exports: {}", error.description());
}
