#pragma once
// The persistent record of one delivery of an export job to one plug-in: its progress, outcome and
// the job itself as JSON, kept in the document store beside the documents.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSPredicate.h"
#include "Foundation/NSData.h"
#include "store/FVManagedObject.h"

class ExportContainer;

enum ExportStatus : int16_t {
    ExportStatusSucceeded = 0,
    ExportStatusUploading = 1,
    ExportStatusWaiting = 2,
    ExportStatusFailed = 4,
    ExportStatusCreated = 5,
};

inline constexpr std::string_view ExportErrorDomain = "ExportErrorDomain";

enum ExportErrorCode : int16_t {
    ExportErrorUnknown = 0,
    ExportErrorAuthentication = 1,
    ExportErrorTemporary = 2,
    ExportErrorInvalidExport = 3,
    ExportErrorQuota = 4,
};

// Raised when a job cannot be stored exactly as JSON; nothing is stored then.
inline constexpr std::string_view SerializationException = "SerializationException";

class Export : public FVManagedObjectClass<Export> {
public:
    static constexpr std::string_view entityName() { return "Export"; }
    // A stored job is read back only up to this size, so no job is written beyond it.
    static constexpr size_t kMaximumJobSize = 8 * 1024 * 1024;

    // A new record of the job (status created, progress 0), saved in the context; a failed save is
    // logged and the record returned all the same. Raises SerializationException, inserting
    // nothing, when a value of the job would not read back as written (bytes, dates, numbers that
    // are not finite, text that is not UTF-8, nesting past the reader's limit) or the job is too big.
    static std::shared_ptr<Export> exportWithExportContainerInManagedObjectContext(
        const ExportContainer& container, const std::shared_ptr<NSManagedObjectContext>& context);
    // A new job rebuilt from the stored text on every call; nullptr (logged) when the text is
    // damaged or breaks the job's reading rules. The record itself is left as it is.
    std::shared_ptr<ExportContainer> exportContainer() const;
    // "<Export: name, title, plug-in options, error: message, type>" for the log.
    std::string debugDescription() const;

    // The plug-in name.
    std::string name() const { return stringForKey("name"); }
    void setName(const std::string& v) { setValueForKey(v, "name"); }
    // The job as compact JSON text.
    NSData dictionary() const { return dataForKey("dictionary"); }
    void setDictionary(const NSData& v) { setValueForKey(v, "dictionary"); }
    double progress() const { return doubleForKey("progress"); }
    void setProgress(double v) { setValueForKey(v, "progress"); }
    int64_t size() const { return integerForKey("size"); }
    void setSize(int64_t v) { setValueForKey(v, "size"); }
    // Seconds since 1970.
    double date() const { return doubleForKey("date"); }
    void setDate(double v) { setValueForKey(v, "date"); }
    // The stored status when it is one of ExportStatus; anything else (a value no version writes,
    // none at all) reads as failed, so that a damaged record never passes for a delivered one.
    int16_t status() const;
    void setStatus(int16_t v) { setValueForKey(v, "status"); }
    std::string title() const { return stringForKey("title"); }
    void setTitle(const std::string& v) { setValueForKey(v, "title"); }
    std::optional<std::string> errorMessage() const;
    void setErrorMessage(const std::optional<std::string>& v);
    int16_t errorType() const { return static_cast<int16_t>(integerForKey("errorType")); }
    void setErrorType(int16_t v) { setValueForKey(v, "errorType"); }

    // The localized short text of errorType ("Unknown error" for a value outside the table).
    std::string shortErrorMessage() const;

    // The records that read as failed: every status but the known ones of a delivery that has not
    // failed, so that a value no version writes, or none at all, is counted and cleaned up with them.
    static NSPredicate failedPredicate();
    // The matching records; no value (logged) when the fetch fails.
    static std::optional<std::vector<std::shared_ptr<Export>>> loadExportsWithPredicateInManagedObjectContext(
        const std::optional<NSPredicate>& predicate, const std::shared_ptr<NSManagedObjectContext>& context);
    // At launch: records left running, queued or just made by an ended process become failed
    // ("Upload was interrupted", a temporary error), so that they can be sent again.
    static void markAllRunningOperationAsFailed();
    static void cleanupAllSuccessfulExports(const std::shared_ptr<NSManagedObjectContext>& context);
};
