/*
 * Implements the Export record: typed access to its stored fields, the conversion of an
 * ExportContainer job to and from the JSON text the record keeps, and the fetches that find, fail
 * or delete records by status. The status accessor and failedPredicate share one rule: any value
 * outside the known delivering and succeeded states counts as failed. Writing a job checks
 * exactness and size before anything is inserted, and reading it back enforces the same size
 * limit.
 */
#include "export/Export.h"

#include <exception>

#include "Foundation/NSBundle.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Foundation/NSJSONSerialization.h"
#include "Logging/Logging.h"
#include "export/ExportContainer.h"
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

int16_t Export::status() const {
    // For example a stored 3, which no ExportStatus names, or a non-integer value falls through
    // and reads as failed (4).
    const Value stored = valueForKey("status");
    if (stored.isInteger()) {
        switch (stored.integerValue()) {
        case ExportStatusSucceeded:
        case ExportStatusUploading:
        case ExportStatusWaiting:
        case ExportStatusFailed:
        case ExportStatusCreated: return static_cast<int16_t>(stored.integerValue());
        default: break;
        }
    }
    return ExportStatusFailed;
}

std::optional<std::string> Export::errorMessage() const {
    Value value = valueForKey("errorMessage");
    // A null stored value becomes no message rather than an empty string.
    return value.isNull() ? std::nullopt : value.stringValue();
}

void Export::setErrorMessage(const std::optional<std::string>& v) {
    // No message is stored as a null value, which errorMessage reads back as none.
    setValueForKey(v ? Value(*v) : Value(), "errorMessage");
}

std::shared_ptr<Export> Export::exportWithExportContainerInManagedObjectContext(
    const ExportContainer& container, const std::shared_ptr<NSManagedObjectContext>& context) {
    // The writer never fails (it replaces what JSON cannot carry), so the job is checked first: a
    // job stored here must read back exactly as it was written.
    const Value json = container.toJSON();
    const bool exact = NSJSONSerialization::isValidJSONObject(json);
    FVLogError("ExportContainer is a valid JSON object: {}", exact ? 1 : 0);
    std::string text;
    if (exact) text = NSJSONSerialization::dataWithJSONObject(json);
    // With the limit at 8 MiB (8,388,608 bytes), a job whose JSON text is 9,000,000 bytes is
    // refused here, before a record exists.
    if (!exact || text.size() > kMaximumJobSize) {
        const std::string why = !exact ? "the job holds a value that JSON cannot carry exactly"
                                       : "the job's JSON text is larger than " + std::to_string(kMaximumJobSize) + " bytes";
        FVLogError("Error while serializing the export data in JSON: {}", why);
        throw NSException(std::string(SerializationException), "Unable to serialize data");
    }

    // Only now is a record inserted, so a refused job leaves the context untouched.
    auto record = newInstanceInManagedObjectContext(context);
    record->setTitle(container.title());
    record->setDate(NSDateHelpers::timeIntervalSince1970(NSDateHelpers::date()));
    record->setDictionary(NSDataFromString(text));
    // Created, not waiting: markAllRunningOperationAsFailed turns a record still at this status
    // into a failure.
    record->setStatus(ExportStatusCreated);
    record->setName(container.plugin());
    record->setSize(container.exportableFileSizes());
    record->setProgress(0);
    NSError error;
    if (!context->save(&error)) FVLogError("Error while saving export.");
    return record;
}

std::shared_ptr<ExportContainer> Export::exportContainer() const {
    const NSData stored = dictionary();
    std::optional<Value> json;
    // An oversized record is not parsed; json stays empty and is handed on as no value, just as a
    // text that fails to parse is.
    if (stored.size() > kMaximumJobSize) {
        FVLogError("Error while deserializing the export data from JSON: {}",
                   "the stored job is " + std::to_string(stored.size()) + " bytes long");
    } else {
        NSError error;
        json = NSJSONSerialization::JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()), &error);
        if (!json) FVLogError("Error while deserializing the export data from JSON: {}", error.description());
    }
    try {
        return ExportContainer::containerFromJSON(json);
    } catch (const std::exception& e) {
        // The reader is total; this only keeps an unforeseen fault of a damaged job from escaping.
        FVLogError("Error while reading the stored export job: {}", e.what());
        return nullptr;
    }
}

std::string Export::debugDescription() const {
    // Each call parses the stored job again, so logging a record costs a full read of its JSON.
    auto container = exportContainer();
    const std::string pluginOptions = container ? Value(*container->pluginOptions()).description() : std::string("(null)");
    return fmt::format("<Export: {}, {}, {}, error: {}, {}>", name(), title(), pluginOptions,
                       errorMessage().value_or("(null)"), errorType());
}

std::string Export::shortErrorMessage() const {
    // For example errorType 0 (unknown) and a value such as 9 both give "Unknown error".
    switch (errorType()) {
    case ExportErrorAuthentication: return NSLocalizedString("Authentication error");
    case ExportErrorTemporary: return NSLocalizedString("Temporary error");
    case ExportErrorInvalidExport: return NSLocalizedString("Invalid export error");
    case ExportErrorQuota: return NSLocalizedString("Quota error");
    default: return NSLocalizedString("Unknown error");
    }
}

NSPredicate Export::failedPredicate() {
    // IN is false for a NULL status, and a stored value of another type equals none of these.
    return NSPredicate::predicateWithFormat(
        "NOT (status IN %@)", {NSPredicateArgument::list({int(ExportStatusSucceeded), int(ExportStatusUploading),
                                                          int(ExportStatusWaiting), int(ExportStatusCreated)})});
}

std::optional<std::vector<std::shared_ptr<Export>>> Export::loadExportsWithPredicateInManagedObjectContext(
    const std::optional<NSPredicate>& predicate, const std::shared_ptr<NSManagedObjectContext>& context) {
    auto request = fetchRequest();
    request.setFetchBatchSize(kFetchBatchSize);
    // No predicate fetches every record.
    if (predicate) request.setPredicate(predicate);
    NSError error;
    auto found = context->executeFetchRequestError(request, &error);
    if (!found) {
        FVLogError("Error while fetching exports: {}", error.description());
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Export>> exports;
    // Fetched objects that are not Export instances are dropped, so the vector may be shorter than
    // the fetch.
    for (const auto& object : *found)
        if (auto record = std::dynamic_pointer_cast<Export>(object)) exports.push_back(record);
    return exports;
}

void Export::markAllRunningOperationAsFailed() {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    // A record at 5 was made but its delivery never queued: the process ended in between.
    auto running = loadExportsWithPredicateInManagedObjectContext(
        NSPredicate::predicateWithFormat("status = %d OR status = %d OR status = %d",
                                         {int(ExportStatusUploading), int(ExportStatusWaiting), int(ExportStatusCreated)}),
        context);
    // A failed fetch marks nothing, but the save below still runs.
    for (const auto& record : running.value_or(std::vector<std::shared_ptr<Export>>())) {
        record->setStatus(ExportStatusFailed);
        record->setErrorMessage(NSLocalizedString("Upload was interrupted"));
        // Temporary, so shortErrorMessage gives "Temporary error".
        record->setErrorType(ExportErrorTemporary);
    }
    NSError error;
    if (!context->save(&error)) FVLogError("Error while saving exports: {}", error.description());
}

void Export::cleanupAllSuccessfulExports(const std::shared_ptr<NSManagedObjectContext>& context) {
    auto succeeded = loadExportsWithPredicateInManagedObjectContext(
        NSPredicate::predicateWithFormat("status = %d", {int(ExportStatusSucceeded)}), context);
    // A failed fetch deletes nothing and skips the save.
    if (!succeeded) {
        FVLogError("Error while fetching successful exports: {}", std::string("the fetch failed"));
        return;
    }
    // All deletions share the one save that follows.
    for (const auto& record : *succeeded) context->deleteObject(record);
    NSError error;
    if (!context->save(&error)) FVLogError("Error while saving exports: {}", error.description());
}
