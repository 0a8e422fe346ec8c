#pragma once
// One delivery of an export job: the job becomes an Export record, and the record's delivery runs
// through the plug-in's connector as an operation on the export queue. Deliveries run one at a time
// in the order they were queued; each starts on the main thread and holds a background task from
// queueing to its end. The record follows: 5 made, 2 queued, 1 running, then 0 done or 4 failed;
// the user hears of the end by a banner while the app is active, by a local notification otherwise.
//
// The export queue is the operations' own serial queue, not NSOperationQueue::mainQueue(): that one
// runs one operation at a time and also carries the merges of private contexts' saves into the
// main context, which a delivery waiting for its connector must not hold back.

#include <functional>
#include <memory>
#include <string>

#include "CoreData/NSManagedObjectID.h"
#include "Dispatch/NSOperation.h"
#include "UIKit/UIApplication.h"
#include "export/Engine.h"
#include "export/Export.h"

class ExportContainer;

class ExportOperation : public NSOperation, public EngineExportDelegate {
public:
    // Makes the job's record on the main context (the calling thread waits when it is another) and
    // queues its delivery. Any thread. SerializationException (an NSException) passes through, and
    // then there is no record and no operation.
    static std::shared_ptr<ExportOperation> startExport(const std::shared_ptr<ExportContainer>& container);
    // Queues the delivery of a stored record (a retry from the upload list). Nullptr, logged, when
    // the record no longer exists: nothing starts.
    static std::shared_ptr<ExportOperation> startExportOperationWithExportObjectID(const NSManagedObjectID& objectID);
    // A new operation of the class named after the record's plug-in + "ExportOperation" when one is
    // registered, else of ExportOperation itself.
    static std::shared_ptr<ExportOperation> exportOperationWithExport(const std::shared_ptr<Export>& record);

    // The record being delivered (the record's own name, `export`, is a word of the language).
    const std::shared_ptr<Export>& exportRecord() const { return export_; }
    // The plug-in's connector; none for a plug-in without one: the delivery of a plug-in whose system
    // screen sent the file (e-mail, open-in, document picker) succeeds at once, any other fails.
    const std::shared_ptr<Engine>& engine() const { return engine_; }
    UIBackgroundTaskIdentifier bgTask() const { return bgTask_; }
    // Runs on the main thread once the operation has finished.
    void setOnCompleteBlock(std::function<void()> block) { onCompleteBlock_ = std::move(block); }

    // Main thread. Does nothing when the record is queued already.
    void enqueue();
    void start() override;
    bool isConcurrent() const override { return true; }

    void engineDidExport() override;
    void engineFailedToExportWithError(const NSError& error) override;
    void engineUploadProgress(double progress) override;

    // The success notice's text.
    virtual std::string successMessage() const;
    void notifyUserOfSuccess();
    void notifyUserOfError();
    // Saves the record's context; a failure is logged and the changes stay in the context.
    void saveExport();

    // The export queue: serial, started on the main thread.
    static std::shared_ptr<NSOperationQueue> exportQueue();
    // Finishes every operation still held by the export queue and starts a new queue (tests).
    static void resetForTesting();

    ExportOperation() = default;

protected:
    // Keeps the record, makes the connector and becomes its export delegate.
    void initWithExport(const std::shared_ptr<Export>& record);

private:
    // Publishes the end, gives the background task back, stops the activity indicator, then runs
    // onCompleteBlock. Once.
    void finish();
    // The first of the connector's ends wins; later ones are logged and ignored.
    bool claimEnd(std::string_view which);
    void endBackgroundTask();
    std::string pluginTitle() const;

    std::shared_ptr<Export> export_;
    std::shared_ptr<Engine> engine_;
    UIBackgroundTaskIdentifier bgTask_ = UIBackgroundTaskInvalid;
    std::function<void()> onCompleteBlock_;
    bool ended_ = false;
    bool finishing_ = false;
};

// E-mail: the mail app sends, so the success notice says where to look.
class EmailExportOperation : public ExportOperation {
public:
    std::string successMessage() const override;
};
