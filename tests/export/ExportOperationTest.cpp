// Deliveries of export jobs: records through their statuses, one delivery at a time on the export
// queue, retries, the user's notices and the background task, with the recording connector.
#include <gtest/gtest.h>

#include <map>

#include "Analytics/UsageAnalytics.h"
#include "CoreData/NSManagedObjectContext.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "Logging/Logging.h"
#include "UIKit/UIAccessibility.h"
#include "UIKit/UIApplication.h"
#include "export/ExportContainer.h"
#include "export/ExportOperation.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/RecordingEngine.h"
#include "ui/TQNotification.h"

namespace folivo::test {
namespace {

// Each test gets a virtual dispatch clock and a fresh document manager. It also installs the
// recording connector, which keeps each send for the test to answer, and resets app state to
// active. Observers collect posted banners and the main context's saved export records.
class ExportOperationTest : public DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // Virtual time is set before anything schedules; TearDown returns to real time only at the
        // very end.
        DispatchClock::useVirtualTime();
        DocumentManager::resetSharedManagerForTesting();
        RecorderEngine::install();
        UIApplication::sharedApplication().reset();
        UIApplication::sharedApplication().becomeActive();
        UsageAnalytics::sharedAnalytics().reset();
        UIAccessibilityClearPostedNotifications();
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
        auto& center = NSNotificationCenter::defaultCenter();
        // Only posts whose userInfo holds a TQNotification under FVNotificationKey add a banner.
        bannerToken = center.addObserverForNameObjectQueueUsingBlock(
            std::string(FVNotificationName), nullptr, nullptr, [this](const NSNotification& notification) {
                if (auto banner = notification.userInfoValue<std::shared_ptr<TQNotification>>(std::string(FVNotificationKey)))
                    banners.push_back(*banner);
            });
        // Observes only the main context's saves, so a record's changes are logged once they are
        // saved there.
        saveToken = center.addObserverForNameObjectQueueUsingBlock(
            std::string(NSManagedObjectContextDidSaveNotification), context().get(), nullptr,
            [this](const NSNotification& notification) { recordSavedExports(notification); });
    }
    void TearDown() override {
        // Export operation state is reset before the observers go and the loop is drained.
        ExportOperation::resetForTesting();
        NSNotificationCenter::defaultCenter().removeObserver(bannerToken);
        NSNotificationCenter::defaultCenter().removeObserver(saveToken);
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        RunLoop::main().reset();
        RecorderEngine::uninstall();
        UIApplication::sharedApplication().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DispatchClock::useRealTime();
        DataRootTest::TearDown();
    }

    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    // Each saved change of a record's status or progress, by title, in the order saved.
    void recordSavedExports(const NSNotification& notification) {
        for (const char* key : {"inserted", "updated"}) {
            auto objects = notification.userInfoValue<NSManagedObjectSet>(key);
            if (!objects) continue;
            for (const auto& object : *objects) {
                auto record = std::dynamic_pointer_cast<Export>(object);
                if (!record) continue;
                auto& statusList = statuses[record->title()];
                if (statusList.empty() || statusList.back() != record->status()) statusList.push_back(record->status());
                auto& progressList = progresses[record->title()];
                if (progressList.empty() || progressList.back() != record->progress()) progressList.push_back(record->progress());
            }
        }
    }

    // A single page exportable with no UID, sent as a PDF at actual size through the Recorder
    // plug-in by default.
    static std::shared_ptr<ExportContainer> job(const std::string& title, const std::string& plugin = "Recorder") {
        auto container = ExportContainer::initWithExportables({Exportable::initWithTitleTypeUID(title, "DocumentPage", std::nullopt)});
        container->setPlugin(plugin);
        container->setResolution("PDFSizeActual");
        container->setFormat(ExportFormatPDF);
        return container;
    }

    // The newest send in the recorder's script. The script is shared, so tests read only its last
    // entries or clear it.
    static RecordedSend& lastSend() { return RecorderEngine::script().sends.back(); }
    static size_t sendCount() { return RecorderEngine::script().sends.size(); }
    // Runs the main loop for 0.05 with a condition that never holds, just to let posted blocks
    // run.
    void pump() { RunLoop::main().runUntil([] { return false; }, 0.05); }
    // Turns the main loop until the condition holds (the export queue starts operations from a pool thread).
    bool pumpUntil(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 10); }

    bool logged(const std::string& text) {
        Logging::flush();
        return sink->contains(text);
    }

    std::shared_ptr<CollectingSink> sink;
    NSObserverToken bannerToken;
    NSObserverToken saveToken;
    std::vector<std::shared_ptr<TQNotification>> banners;
    std::map<std::string, std::vector<int16_t>> statuses;
    std::map<std::string, std::vector<double>> progresses;
};

// Each delivery case lists the statuses and progress values saved in order, the record's final
// error, the one banner and the analytics events.
TEST_F(ExportOperationTest, TheLifecycleOfADelivery) {
    struct Case {
        std::string name;
        std::string plugin;
        // What the connector does with the send (nothing for a plug-in without a connector).
        std::function<void(RecorderEngine&)> connector;
        std::vector<int16_t> statuses;
        std::vector<double> progresses;
        std::optional<std::string> errorMessage;
        int16_t errorType;
        long bannerType;
        std::string bannerText;
        std::string lastEvent;
    };
    const std::string mailText = "Your email will be sent by the Mail app. Remember to check there in case it's not received.";
    const std::vector<Case> cases = {
        {"e-mail without a connector", "Email", nullptr, {5, 2, 0}, {0}, std::nullopt, 0, 0, mailText, "EXPORT_SUCCESS"},
        {"open-in without a connector", "OtherApps", nullptr, {5, 2, 0}, {0}, std::nullopt, 0, 0, "Exported \"Receipt\" to Open in....",
         "EXPORT_SUCCESS"},
        // Nothing could have sent these: they fail rather than pass for delivered.
        {"a plug-in the app does not know", "Teleporter", nullptr, {5, 2, 4}, {0}, "This plug-in cannot send files.", 3, 2,
         "Failed to upload Receipt to Teleporter, error: This plug-in cannot send files.", "EXPORT_FAILURE"},
        {"no plug-in name", "", nullptr, {5, 2, 4}, {0}, "This plug-in cannot send files.", 3, 2,
         "Failed to upload Receipt to , error: This plug-in cannot send files.", "EXPORT_FAILURE"},
        {"success", "Recorder", [](RecorderEngine& e) { e.reportSuccess(); }, {5, 2, 1, 0}, {0, -1}, std::nullopt, 0, 0,
         "Exported \"Receipt\" to Recorder.", "EXPORT_SUCCESS"},
        {"progress", "Recorder",
         [](RecorderEngine& e) {
             e.reportProgress(0.25);
             e.reportProgress(0.5);
             e.reportProgress(1.0);
             e.reportSuccess();
         },
         {5, 2, 1, 0}, {0, -1, 0.25, 0.5, 1.0}, std::nullopt, 0, 0, "Exported \"Receipt\" to Recorder.", "EXPORT_SUCCESS"},
        {"a translated failure", "Recorder", [](RecorderEngine& e) { e.reportError(RecorderEngine::error(507, "Disk full")); },
         {5, 2, 1, 4}, {0, -1}, "Disk full", 4, 2, "Failed to upload Receipt to Recorder, error: Disk full", "EXPORT_FAILURE"},
        {"a code beyond 16 bits", "Recorder", [](RecorderEngine& e) { e.reportError(NSError::errorWithDescription("Other", 70000, "Odd")); },
         {5, 2, 1, 4}, {0, -1}, "Odd", 0, 2, "Failed to upload Receipt to Recorder, error: Odd", "EXPORT_FAILURE"},
        {"a second end is ignored", "Recorder",
         [](RecorderEngine& e) {
             e.reportSuccess();
             e.reportError(RecorderEngine::error(401, "Too late"));
             e.reportProgress(0.7);
         },
         {5, 2, 1, 0}, {0, -1}, std::nullopt, 0, 0, "Exported \"Receipt\" to Recorder.", "EXPORT_SUCCESS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's lists, analytics and recorder script persist across cases, so each is
        // cleared first.
        statuses.clear();
        progresses.clear();
        banners.clear();
        UsageAnalytics::sharedAnalytics().reset();
        RecorderEngine::script().sends.clear();

        auto operation = ExportOperation::startExport(job("Receipt", c.plugin));
        ASSERT_TRUE(operation);
        // Only the "Email" plugin yields an EmailExportOperation.
        EXPECT_EQ(c.plugin == "Email", std::dynamic_pointer_cast<EmailExportOperation>(operation) != nullptr);
        if (c.connector) {
            // The connector can be answered only once the send is recorded, since the queue starts
            // operations off the main thread.
            ASSERT_TRUE(pumpUntil([] { return sendCount() == 1; }));
            c.connector(*lastSend().engine);
        }
        ASSERT_TRUE(pumpUntil([&] { return operation->isFinished(); }));
        // One more pump after finishing lets the final save and notices reach the observers.
        pump();

        auto record = operation->exportRecord();
        EXPECT_EQ(statuses["Receipt"], c.statuses);
        EXPECT_EQ(progresses["Receipt"], c.progresses);
        EXPECT_EQ(record->errorMessage(), c.errorMessage);
        EXPECT_EQ(record->errorType(), c.errorType);
        // Exactly one banner, shown for 3 seconds. Then exactly a start and an end event, one
        // logged error only on failure, and the indicator, background tasks and badge all cleared.
        ASSERT_EQ(banners.size(), 1u);
        EXPECT_EQ(banners[0]->type(), c.bannerType);
        EXPECT_EQ(banners[0]->text(), c.bannerText);
        EXPECT_EQ(banners[0]->hideAfterDelay(), 3.0);
        auto events = UsageAnalytics::sharedAnalytics().loggedEventsWithParameters();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], (UsageAnalytics::LoggedEvent{"EXPORT_START", {{"plugin", c.plugin}}}));
        EXPECT_EQ(events[1], (UsageAnalytics::LoggedEvent{c.lastEvent, {{"plugin", c.plugin}}}));
        EXPECT_EQ(UsageAnalytics::sharedAnalytics().loggedErrors().size(), c.lastEvent == "EXPORT_FAILURE" ? 1u : 0u);
        EXPECT_FALSE(UIApplication::sharedApplication().isNetworkActivityIndicatorVisible());
        EXPECT_EQ(UIApplication::sharedApplication().backgroundTaskCount(), 0u);
        EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
    }
    EXPECT_TRUE(logged("a report of failure came after the delivery ended; ignored"));
    // The app stayed active throughout, so no local notification was presented.
    EXPECT_TRUE(UIApplication::sharedApplication().presentedLocalNotifications().empty());
}

// The export queue runs one delivery at a time: the second waits, still Waiting, until the first
// is answered.
TEST_F(ExportOperationTest, DeliveriesRunOneAtATimeInTheOrderQueued) {
    auto first = ExportOperation::startExport(job("First"));
    auto second = ExportOperation::startExport(job("Second"));
    ASSERT_TRUE(pumpUntil([] { return sendCount() == 1; }));
    pump();
    EXPECT_EQ(lastSend().title, "First");
    EXPECT_EQ(first->exportRecord()->status(), ExportStatusUploading);
    EXPECT_EQ(second->exportRecord()->status(), ExportStatusWaiting);
    EXPECT_EQ(sendCount(), 1u);

    // A second operation for a record that is queued already stays out of the queue.
    auto again = ExportOperation::exportOperationWithExport(second->exportRecord());
    again->enqueue();
    EXPECT_EQ(again->bgTask(), UIBackgroundTaskInvalid);
    EXPECT_EQ(ExportOperation::exportQueue()->operationCount(), 2u);

    lastSend().engine->reportSuccess();
    ASSERT_TRUE(pumpUntil([] { return sendCount() == 2; }));
    EXPECT_EQ(lastSend().title, "Second");
    EXPECT_EQ(first->exportRecord()->status(), ExportStatusSucceeded);
    EXPECT_EQ(second->exportRecord()->status(), ExportStatusUploading);
    lastSend().engine->reportSuccess();
    ASSERT_TRUE(pumpUntil([&] { return second->isFinished(); }));
    EXPECT_EQ(statuses["Second"], (std::vector<int16_t>{5, 2, 1, 0}));
}

// While a delivery waits on its connector, the main loop stays free, so a private context's save
// still merges into the main context.
TEST_F(ExportOperationTest, APrivateSaveIsMergedWhileADeliveryWaitsForItsConnector) {
    auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
    document->setName("Before");
    ASSERT_TRUE(context()->save());
    auto operation = ExportOperation::startExport(job("Waiting"));
    ASSERT_TRUE(pumpUntil([] { return sendCount() == 1; }));

    auto worker = DocumentManager::sharedManager().privateManagedObjectContext();
    // The worker fetches its own copy by objectID; saving there is what must reach the main
    // document.
    worker->performBlockAndWait([&] {
        auto copy = Document::instanceWithObjectIDInManagedObjectContext(document->objectID(), worker);
        ASSERT_TRUE(copy);
        copy->setName("After");
        ASSERT_TRUE(worker->save());
    });
    EXPECT_TRUE(pumpUntil([&] { return document->name() == "After"; })) << "the merge waited behind the delivery";
    EXPECT_FALSE(operation->isFinished());
    lastSend().engine->reportSuccess();
    EXPECT_TRUE(pumpUntil([&] { return operation->isFinished(); }));
}

// A retry by objectID rebuilds the stored job and sends the same title. Its saved statuses start
// after the first one of a new export, and the old error message is cleared.
TEST_F(ExportOperationTest, ARetrySendsTheStoredJobAgain) {
    auto failed = ExportOperation::startExport(job("Retried"));
    ASSERT_TRUE(pumpUntil([] { return sendCount() == 1; }));
    // Code 500 from the recorder is recorded as a temporary error.
    lastSend().engine->reportError(RecorderEngine::error(500, "Server down"));
    ASSERT_TRUE(pumpUntil([&] { return failed->isFinished(); }));
    auto record = failed->exportRecord();
    EXPECT_EQ(record->errorMessage(), "Server down");
    EXPECT_EQ(record->errorType(), ExportErrorTemporary);

    statuses.clear();
    auto retry = ExportOperation::startExportOperationWithExportObjectID(record->objectID());
    ASSERT_TRUE(retry);
    ASSERT_TRUE(pumpUntil([] { return sendCount() == 2; }));
    EXPECT_EQ(lastSend().title, "Retried");
    lastSend().engine->reportSuccess();
    ASSERT_TRUE(pumpUntil([&] { return retry->isFinished(); }));
    EXPECT_EQ(statuses["Retried"], (std::vector<int16_t>{2, 1, 0}));
    EXPECT_EQ(retry->exportRecord()->status(), ExportStatusSucceeded);
    EXPECT_FALSE(retry->exportRecord()->errorMessage());

    // A record deleted meanwhile is not sent.
    const auto gone = record->objectID();
    context()->deleteObject(retry->exportRecord());
    ASSERT_TRUE(context()->save());
    EXPECT_FALSE(ExportOperation::startExportOperationWithExportObjectID(gone));
    pump();
    EXPECT_EQ(sendCount(), 2u);
    EXPECT_TRUE(logged("nothing is sent"));
}

// Bytes whose exportables is a number cannot be rebuilt. The record fails with an unknown error
// and the connector is never called.
TEST_F(ExportOperationTest, AStoredJobThatCannotBeRebuiltFailsItsRecord) {
    auto record = Export::exportWithExportContainerInManagedObjectContext(*job("Broken"), context());
    record->setDictionary(NSDataFromString("{\"exportables\": 3}"));
    ASSERT_TRUE(context()->save());
    auto operation = ExportOperation::startExportOperationWithExportObjectID(record->objectID());
    ASSERT_TRUE(pumpUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(sendCount(), 0u);
    EXPECT_EQ(record->status(), ExportStatusFailed);
    EXPECT_EQ(record->errorType(), ExportErrorUnknown);
    EXPECT_EQ(record->shortErrorMessage(), "Unknown error");
    EXPECT_TRUE(logged("Imcompatible export format"));
}

// A record already Uploading when its operation runs is not sent again: the operation finishes,
// its status stays, and the queue moves to the next job.
TEST_F(ExportOperationTest, ARecordFoundRunningIsNotSentTwiceAndTheQueueMovesOn) {
    auto record = Export::exportWithExportContainerInManagedObjectContext(*job("Running"), context());
    record->setStatus(ExportStatusUploading);
    ASSERT_TRUE(context()->save());
    auto stray = ExportOperation::exportOperationWithExport(record);
    // Added straight to the queue, bypassing enqueue's check for records already queued.
    ExportOperation::exportQueue()->addOperation(stray);
    auto next = ExportOperation::startExport(job("Next"));
    ASSERT_TRUE(pumpUntil([] { return sendCount() == 1; }));
    EXPECT_TRUE(stray->isFinished());
    EXPECT_EQ(lastSend().title, "Next");
    EXPECT_EQ(record->status(), ExportStatusUploading);
}

// In front, the outcome is a banner plus an accessibility announcement of the same text. In the
// background, local notifications replace banners, and only a failure sets the badge to 1 and
// marks userInfo with status "error".
TEST_F(ExportOperationTest, NoticesInFrontAreBannersAndInTheBackgroundLocalNotifications) {
    auto& application = UIApplication::sharedApplication();
    // Waits for a send with this title, since earlier sends stay in the shared script.
    auto deliver = [&](const std::string& title, bool fail) {
        auto operation = ExportOperation::startExport(job(title));
        EXPECT_TRUE(pumpUntil([&] {
            const auto& sends = RecorderEngine::script().sends;
            return !sends.empty() && sends.back().title == title;
        }));
        if (fail)
            lastSend().engine->reportError(RecorderEngine::error(401, "Signed out"));
        else
            lastSend().engine->reportSuccess();
        EXPECT_TRUE(pumpUntil([&] { return operation->isFinished(); }));
    };

    deliver("Front", true);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]->type(), TQNotificationTypeError);
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
    auto announced = UIAccessibilityPostedNotifications();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].notification, UIAccessibilityAnnouncementNotification);
    EXPECT_EQ(announced[0].argument, "Failed to upload Front to Recorder, error: Signed out");

    application.enterBackground();
    deliver("Behind", false);
    deliver("Behind again", true);
    EXPECT_EQ(banners.size(), 1u);
    const auto& presented = application.presentedLocalNotifications();
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[0].alertBody, "Exported \"Behind\" to Recorder.");
    EXPECT_EQ(presented[0].applicationIconBadgeNumber, 0);
    EXPECT_TRUE(presented[0].hasAction);
    EXPECT_EQ(presented[1].alertBody, "Failed to upload Behind again to Recorder, error: Signed out");
    EXPECT_EQ(presented[1].applicationIconBadgeNumber, 1);
    EXPECT_EQ(presented[1].userInfo, (Value::Dictionary{{"status", Value("error")}}));
    EXPECT_EQ(application.applicationIconBadgeNumber(), 1);
    // Back to the foreground so later teardown sees an active app.
    application.enterForeground();
}

// A 10-second allowance expires after 11 seconds in the background. The task is ended and cleared
// while the delivery goes on, and when the delivery finishes it makes no second, invalid end call.
TEST_F(ExportOperationTest, TheBackgroundTaskIsEndedOnceAlsoAfterItExpired) {
    auto& application = UIApplication::sharedApplication();
    application.setBackgroundTaskAllowance(10);
    auto operation = ExportOperation::startExport(job("Long"));
    EXPECT_NE(operation->bgTask(), UIBackgroundTaskInvalid);
    EXPECT_EQ(application.backgroundTaskCount(), 1u);
    ASSERT_TRUE(pumpUntil([] { return sendCount() == 1; }));

    application.enterBackground();
    RunLoop::main().runFor(11);
    EXPECT_EQ(operation->bgTask(), UIBackgroundTaskInvalid);
    EXPECT_EQ(application.backgroundTaskCount(), 0u);
    EXPECT_FALSE(operation->isFinished()) << "the delivery goes on";
    EXPECT_EQ(operation->exportRecord()->status(), ExportStatusUploading);

    lastSend().engine->reportSuccess();
    ASSERT_TRUE(pumpUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(application.invalidBackgroundTaskEndCount(), 0u);
    EXPECT_EQ(operation->exportRecord()->status(), ExportStatusSucceeded);
}

}  // namespace
}  // namespace folivo::test
