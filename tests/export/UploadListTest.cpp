// My Uploads: rows by status, the row's sheet by status, Retry, Remove and Clear over real export
// records, the badge, the relative date and a fetch that fails.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "CoreData/NSManagedObjectContext.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"
#include "Logging/Logging.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "export/BgUploadViewCell.h"
#include "export/BgUploadViewController.h"
#include "export/ExportContainer.h"
#include "export/ExportOperation.h"
#include "export/ExportSettingsViewController.h"
#include "store/DocumentManager.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/RecordingEngine.h"
#include "ui/UIViewController+FV.h"

namespace folivo::test {
namespace {

// Runs the upload list over a real store under the data root, with dispatch on virtual time, the
// Recorder engine doing the sending and log lines captured in `sink`; the helpers below add
// records, show the list and read back its rows, sheets and alerts.
class UploadListTest : public DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DispatchClock::useVirtualTime();
        DocumentManager::resetSharedManagerForTesting();
        UITestDriver::reset();
        RecorderEngine::install();
        UIApplication::sharedApplication().reset();
        UIApplication::sharedApplication().becomeActive();
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
        // Whatever the list presents asks this provider for the app's window; it reads the
        // fixture's `window` each time it is called, so it follows a window a test makes later,
        // and TearDown clears it before the window is released.
        UIViewControllerFV::applicationWindowProvider = [this] { return window; };
        // A fixed now: addRecord subtracts its `age` in seconds from it and the rows' day labels
        // are judged against it, so an age of 86400 lands on the day before.
        NSDateHelpers::setFixedDateForTesting(*NSDateHelpers::dateWithISO8601String("2015-03-03T09:05:00Z"));
    }
    void TearDown() override {
        ExportOperation::resetForTesting();
        UITestDriver::reset();
        UIViewControllerFV::applicationWindowProvider = nullptr;
        window.reset();
        list.reset();
        // The list and window are released before the main loop is drained, and the drain also
        // waits for background work, so nothing the list or a save queued is still pending when
        // the document manager and run loop are reset below.
        RunLoop::main().runUntilIdle();
        RunLoop::main().runUntilBackgroundWorkEnds();
        DocumentManager::resetSharedManagerForTesting();
        RunLoop::main().reset();
        RecorderEngine::uninstall();
        UIApplication::sharedApplication().reset();
        // Clearing the fixed date and going back to real time keep one test's clock out of the
        // next.
        NSDateHelpers::setFixedDateForTesting(std::nullopt);
        DispatchClock::useRealTime();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    // Asks the shared manager on every call; after resetSharedManagerForTesting this is a new
    // context over the reopened store, so it is fetched again rather than kept.
    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    // A stored record of a one-page job for the plug-in, made `age` seconds before "now".
    std::shared_ptr<Export> addRecord(const std::string& title, int64_t status, double progress = 0, double age = 0,
                                      const std::string& plugin = "Recorder") {
        // Plug-in, resolution and format are set on the job before the record is built from it, so
        // the stored record carries them.
        auto job = ExportContainer::initWithExportables({Exportable::initWithTitleTypeUID(title, "DocumentPage", std::nullopt)});
        job->setPlugin(plugin);
        job->setResolution("PDFSizeActual");
        job->setFormat(ExportFormatPDF);
        auto record = Export::exportWithExportContainerInManagedObjectContext(*job, context());
        record->setTitle(title);
        record->setValueForKey(Value(status), "status");  // also a value no version writes
        record->setProgress(progress);
        // Seconds since 1970 of the fixed now, less `age`: a larger age means an older record and
        // a lower place in the newest-first list.
        record->setDate(NSDateHelpers::timeIntervalSince1970(NSDateHelpers::date()) - age);
        // Only failed records get an error message and the temporary error type; the row then
        // reads "Temporary error" and the message becomes the sheet's title.
        if (status == ExportStatusFailed) {
            record->setErrorMessage("The server said no");
            record->setErrorType(ExportErrorTemporary);
        }
        // Saved at once so the list, which fetches from the store, sees the record; a failed save
        // is reported but the helper still returns the record.
        EXPECT_TRUE(context()->save());
        return record;
    }

    // Shows the list as the root of a navigation controller in a fresh key window, then lets the
    // driver wait so the list appears and loads its rows before the test reads them.
    void show() {
        list = BgUploadViewController::init();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(UINavigationController::initWithRootViewController(list));
        window->makeKeyAndVisible();
        UITestDriver::wait(1);
    }
    // The row's cell in section 0, or null when the table gives no cell there or the cell is not a
    // BgUploadViewCell.
    std::shared_ptr<BgUploadViewCell> cellAt(long row) {
        return std::dynamic_pointer_cast<BgUploadViewCell>(
            list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // Titles of rows 0 up to the row count, in the list's order; a row with no cell is skipped, so
    // a missing cell shows as a shorter result.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (long row = 0; row < list->tableView()->numberOfRowsInSection(0); ++row)
            if (auto cell = cellAt(row)) out.push_back(cell->titleLabel()->text());
        return out;
    }
    // Counts every stored export straight from the store, not the table; -1 when the load gives
    // nothing, so a failed load never looks like an empty store.
    long recordCount() {
        auto records = Export::loadExportsWithPredicateInManagedObjectContext(std::nullopt, context());
        return records ? static_cast<long>(records->size()) : -1;
    }
    // Button titles of the topmost visible sheet; "(no sheet)" when none is shown, so a comparison
    // with expected titles fails with a readable value.
    static std::vector<std::string> sheetButtons() {
        std::vector<std::string> buttons;
        auto sheets = UIActionSheet::visibleActionSheets();
        if (sheets.empty()) return {"(no sheet)"};
        for (long i = 0; i < sheets.back()->numberOfButtons(); ++i) buttons.push_back(sheets.back()->buttonTitleAtIndex(i));
        return buttons;
    }
    static std::shared_ptr<UIAlertView> alert() {
        auto alerts = UIAlertView::visibleAlertViews();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // False both when the list has no Clear button and when it is disabled.
    bool clearEnabled() { return list->clearButton() && list->clearButton()->isEnabled(); }
    // Runs the main loop until `done` holds or the limit of 10 handed to runUntil runs out; the
    // result says which, so callers assert on it.
    bool pumpUntil(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 10); }

    std::shared_ptr<CollectingSink> sink;
    std::shared_ptr<UIWindow> window;
    // The list under test; set by show() or by a test that builds its own presentation.
    std::shared_ptr<BgUploadViewController> list;
};

TEST_F(UploadListTest, EachStatusHasItsRow) {
    struct Case {
        int64_t status;
        double progress;
        std::string line;
        bool ring;
        bool spinning;
        double iconAlpha;
    };
    // Each case is what the row for one stored status must show: its line, whether the progress
    // ring or the spinner shows, and the icon's alpha; uploading with progress -1 spins, with 0.3
    // shows the ring at 0.3.
    const std::vector<Case> cases{
        {ExportStatusFailed, 0, "Temporary error", false, false, 1},
        {ExportStatusWaiting, 0, "Waiting for upload", false, false, 1},
        {ExportStatusSucceeded, 0, "Successful!", false, false, 1},
        {ExportStatusUploading, -1, "Uploading\u2026", false, true, 0},
        {ExportStatusUploading, 0.3, "Uploading\u2026", true, false, 0},
        {ExportStatusCreated, 0, "", false, false, 1},
        // Statuses no version writes read as an error, never as delivered.
        {3, 0, "Unknown error", false, false, 1},
        {65536, 0, "Unknown error", false, false, 1},
    };
    // Oldest first in the store: the list shows them newest first.
    for (size_t i = 0; i < cases.size(); ++i)
        addRecord("job " + std::to_string(i), cases[i].status, cases[i].progress, 100.0 * double(cases.size() - i));
    show();
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), long(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        // Case i is stored with age 100 × (8 − i), so case 0 is 800 s old and case 7 is 100 s old;
        // newest first, row 0 shows case 7 and row i shows case 7 − i.
        const auto& expected = cases[cases.size() - 1 - i];
        auto cell = cellAt(long(i));
        ASSERT_TRUE(cell) << i;
        SCOPED_TRACE("status " + std::to_string(expected.status) + " progress " + std::to_string(expected.progress));
        EXPECT_EQ(cell->titleLabel()->text(), "job " + std::to_string(cases.size() - 1 - i));
        EXPECT_EQ(cell->errorLabel()->text(), expected.line);
        EXPECT_EQ(!cell->progressView()->isHidden(), expected.ring);
        if (expected.ring) {
            EXPECT_DOUBLE_EQ(cell->progressView()->progress(), 0.3);
        }
        EXPECT_EQ(cell->activityView()->isAnimating(), expected.spinning);
        EXPECT_DOUBLE_EQ(cell->imageView()->alpha(), expected.iconAlpha);
        // A line ending in "error" is held to one line while every other line may wrap (0 lines
        // means no limit): "Temporary error" gets 1, "Waiting for upload" gets 0.
        EXPECT_EQ(cell->errorLabel()->numberOfLines(), expected.line.ends_with("error") ? 1 : 0);
    }
    // The console's screen lists what a row shows.
    const std::string dump = UITestDriver::screenDump();
    // The dump must hold the navigation title, a row title, an error line and a day label; a
    // record made minutes before now reads "Today".
    for (const char* text : {"\"My Uploads\"", "Label \"job 0\"", "Label \"Temporary error\"", "Label \"Today\""})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
}

// A long title shares its line with the day: it takes all the room the day leaves.
TEST_F(UploadListTest, ATitleIsCutOnlyWhereTheDayBegins) {
    // Three records with the same long title, made now, a day ago and thirty days ago, so the day
    // label beside the title has a different width in each row.
    for (const double age : {0.0, 86400.0, 30 * 86400.0}) addRecord("Quarterly board report", ExportStatusSucceeded, 0, age);
    show();
    for (long row = 0; row < 3; ++row) {
        auto cell = cellAt(row);
        ASSERT_TRUE(cell);
        const auto& title = *cell->titleLabel();
        const auto& day = *cell->dateLabel();
        SCOPED_TRACE(day.text());
        // The day label is never squeezed below its natural width, the title ends at or before the
        // day's left edge and no more than 10 points short of it, so the title takes the room the
        // day leaves.
        EXPECT_GE(day.frame().size.width, day.intrinsicContentSize().width) << "the day shows whole";
        EXPECT_LE(CGRectGetMaxX(title.frame()), day.frame().origin.x);
        EXPECT_GE(CGRectGetMaxX(title.frame()), day.frame().origin.x - 10) << "the title reaches the day";
    }
    // Row 0 is the newest, beside "Today", and its first displayed line must be the whole title,
    // uncut.
    EXPECT_EQ(cellAt(0)->titleLabel()->displayedLines().front(), "Quarterly board report")
        << "beside \"Today\" the whole title fits";
}

TEST_F(UploadListTest, TheSheetOffersWhatTheStatusAllows) {
    // Settings appears only for a plug-in with a settings form.
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Recorder", [](const std::string& plugin) { return std::make_shared<ExportSettingsViewController>(plugin); });
    struct Case {
        int16_t status;
        std::string plugin;
        std::vector<std::string> buttons;
    };
    // Retry only for failed records; Settings only when the record's plug-in has a registered
    // form, and CameraRoll has none; Remove for failed, succeeded and created records; only Cancel
    // while waiting or uploading.
    const std::vector<Case> cases{
        {ExportStatusFailed, "Recorder", {"Retry", "Settings", "Remove", "Cancel"}},
        {ExportStatusFailed, "CameraRoll", {"Retry", "Remove", "Cancel"}},
        {ExportStatusSucceeded, "Recorder", {"Remove", "Cancel"}},
        {ExportStatusCreated, "Recorder", {"Remove", "Cancel"}},
        {ExportStatusWaiting, "Recorder", {"Cancel"}},
        {ExportStatusUploading, "Recorder", {"Cancel"}},
    };
    // The list is shown once; each case adds its own record, checks its sheet, cancels it and
    // deletes the record again, so the store holds one record at a time.
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.plugin);
        auto record = addRecord("one", c.status, -1, 0, c.plugin);
        UITestDriver::pump();
        // The sheet is asked of the list's intention directly for the record instead of tapping
        // its row.
        auto sheet = list->editUploadIntention()->presentChoicesForExport(record, list->view());
        std::vector<std::string> buttons = sheetButtons();
        // Both lists are sorted, so only which titles appear is checked, not their order.
        std::sort(buttons.begin(), buttons.end());
        auto expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(buttons, expected);
        // A failed record's sheet is titled with its stored error message; every other status gets
        // an empty title.
        EXPECT_EQ(sheet->title(), c.status == ExportStatusFailed ? "The server said no" : "");
        EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
        UITestDriver::tapActionSheetButton("Cancel");
        UITestDriver::pump();
        context()->deleteObject(record);
        context()->save();
    }
    ExportSettingsViewController::unregisterExportSettingsFormForPlugin("Recorder");
}

TEST_F(UploadListTest, SettingsComeOnTopOfTheListShownAsASheetAndGoWithDoneOrCancel) {
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Recorder", [](const std::string& plugin) { return std::make_shared<ExportSettingsViewController>(plugin); });
    auto record = addRecord("failed", ExportStatusFailed);
    // As on a tablet: the list is itself a sheet over the app's root.
    auto root = std::make_shared<UIViewController>();
    window = std::make_shared<UIWindow>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    list = BgUploadViewController::init();
    auto sheet = UINavigationController::initWithRootViewController(list);
    // The list's navigation controller is itself presented from a plain root, as a sheet; the
    // settings must then come on top of that sheet, not of the window's root.
    root->presentViewControllerAnimatedCompletion(sheet, false);
    UITestDriver::wait(1);
    // Done first, then Cancel, over the same sheet: each must close only the settings and leave
    // the list's sheet presented from the root, so the second round starts where the first did.
    for (bool done : {true, false}) {
        list->editUploadIntention()->settingsExport(record);
        UITestDriver::wait(1);
        auto presented = std::dynamic_pointer_cast<UINavigationController>(sheet->presentedViewController());
        ASSERT_TRUE(presented);
        auto form = std::dynamic_pointer_cast<ExportSettingsViewController>(presented->topViewController());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->pluginName(), "Recorder");
        auto delegate = form->exportSettingsDelegate();
        // The form reports back to the list's intention, which is what dismisses it.
        ASSERT_EQ(delegate.get(), list->editUploadIntention().get());
        if (done) delegate->exportSettingsViewControllerDone(*form);
        else delegate->exportSettingsViewControllerDidCancel(*form);
        UITestDriver::wait(1);
        EXPECT_FALSE(sheet->presentedViewController());
        EXPECT_EQ(root->presentedViewController(), sheet);
    }
    ExportSettingsViewController::unregisterExportSettingsFormForPlugin("Recorder");
}

TEST_F(UploadListTest, RetrySendsTheSameRecordAgain) {
    auto record = addRecord("again", ExportStatusFailed);
    show();
    ASSERT_TRUE(UITestDriver::selectRow(0));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Retry"));
    // The Recorder engine logs each send in its script; waiting for one shows that Retry started
    // an upload.
    ASSERT_TRUE(pumpUntil([] { return !RecorderEngine::script().sends.empty(); }));
    EXPECT_EQ(record->status(), ExportStatusUploading);
    EXPECT_EQ(cellAt(0)->errorLabel()->text(), "Uploading\u2026");
    // Completing the latest send is what moves the record to succeeded.
    RecorderEngine::script().sends.back().engine->reportSuccess();
    ASSERT_TRUE(pumpUntil([&] { return record->status() == ExportStatusSucceeded; }));
    UITestDriver::pump();
    // Still one record: Retry sends the existing record again instead of adding one, and success
    // clears its error message.
    EXPECT_EQ(recordCount(), 1);
    EXPECT_FALSE(record->errorMessage());
    EXPECT_EQ(cellAt(0)->errorLabel()->text(), "Successful!");
}

TEST_F(UploadListTest, RetryOfARecordWhosePluginCannotSendFailsAgain) {
    // A plug-in name with no engine behind it; Retry ends with the record failed again, carrying
    // the message awaited below.
    auto record = addRecord("nowhere", ExportStatusFailed, 0, 0, "Teleporter");
    show();
    ASSERT_TRUE(UITestDriver::selectRow(0));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Retry"));
    ASSERT_TRUE(pumpUntil([&] { return record->errorMessage() == "This plug-in cannot send files."; }));
    UITestDriver::pump();
    EXPECT_EQ(record->status(), ExportStatusFailed);
    // The row's line names the error's kind, not the stored message.
    EXPECT_EQ(cellAt(0)->errorLabel()->text(), "Invalid export error");
}

TEST_F(UploadListTest, RemoveAsksOnlyForAFailedRecord) {
    // done is 10 s old and failed is new, so failed is row 0 and done is row 1.
    addRecord("done", ExportStatusSucceeded, 0, 10);
    addRecord("failed", ExportStatusFailed, 0, 0);
    show();
    ASSERT_EQ(titles(), (std::vector<std::string>{"failed", "done"}));
    // The succeeded one goes at once.
    ASSERT_TRUE(UITestDriver::selectRow(1));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Remove"));
    UITestDriver::wait(1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"failed"}));
    EXPECT_FALSE(alert());
    // The failed one asks first; NO keeps it, YES removes it.
    for (const char* answer : {"NO", "YES"}) {
        ASSERT_TRUE(UITestDriver::selectRow(0));
        UITestDriver::pump();
        ASSERT_TRUE(UITestDriver::tapActionSheetButton("Remove"));
        UITestDriver::pump();
        auto question = alert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title(), "Confirm");
        EXPECT_EQ(question->message(), "This document didn't upload succesfully. Are you sure you want to cancel the upload?");
        ASSERT_TRUE(UITestDriver::tapAlertButton(answer));
        UITestDriver::wait(1);
    }
    // With both gone the store is empty and Clear turns off.
    EXPECT_EQ(recordCount(), 0);
    EXPECT_FALSE(clearEnabled());
}

TEST_F(UploadListTest, ClearTakesSucceededRecordsAtOnceThenAsksForTheFailedOnes) {
    show();
    // An empty list shows the placeholder text and Clear is off.
    EXPECT_FALSE(clearEnabled());
    EXPECT_NE(UITestDriver::screenDump().find("Follow your documents' upload progress here."), std::string::npos);
    for (int i = 0; i < 3; ++i) addRecord("ok " + std::to_string(i), ExportStatusSucceeded);
    for (int i = 0; i < 2; ++i) addRecord("bad " + std::to_string(i), ExportStatusFailed);
    addRecord("waiting", ExportStatusWaiting);
    UITestDriver::wait(1);
    EXPECT_TRUE(clearEnabled());

    // The first Clear takes the three succeeded records without asking, leaving the two failed
    // ones and the waiting one.
    ASSERT_TRUE(UITestDriver::tap("Clear"));
    UITestDriver::wait(1);
    EXPECT_FALSE(alert());
    EXPECT_EQ(recordCount(), 3);

    // Only failed records are left to clear, so Clear now asks; No keeps all three.
    ASSERT_TRUE(UITestDriver::tap("Clear"));
    UITestDriver::pump();
    auto question = alert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), "Do you really want to cleanup your failed uploads? You won't be able to retry them.");
    ASSERT_TRUE(UITestDriver::tapAlertButton("No"));
    UITestDriver::wait(1);
    EXPECT_EQ(recordCount(), 3);

    // Yes removes the failed ones; the waiting record is not cleared, and since a row is left
    // Clear stays on.
    ASSERT_TRUE(UITestDriver::tap("Clear"));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tapAlertButton("Yes"));
    UITestDriver::wait(1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"waiting"}));
    EXPECT_TRUE(clearEnabled());
}

TEST_F(UploadListTest, TheCleanUpOfFailedUploadsTakesEveryStatusThatIsNotAKnownUnfailedOne) {
    // As the store file holds them: values no version writes, none at all, and a text.
    const struct {
        const char* stored;
        bool failed;
    } cases[] = {{"4", true}, {"3", true}, {"65536", true}, {"NULL", true}, {"''", true}, {"1", false}, {"2", false}, {"5", false}};
    std::vector<std::string> kept;
    for (const auto& c : cases) {
        // Created with the created status; the raw update below replaces it, and the title names
        // the case.
        addRecord(std::string("stored ") + c.stored, ExportStatusCreated);
        if (!c.failed) kept.push_back(std::string("stored ") + c.stored);
    }
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open((dataRoot() / "Documents" / "Archive.sqlite").c_str(), &database), SQLITE_OK);
    for (const auto& c : cases) {
        sqlite3_stmt* update = nullptr;
        // The stored value is spliced into the SQL so NULL and '' land as a null and a text, while
        // the title is bound as a parameter.
        const std::string sql = std::string("UPDATE Export SET status = ") + c.stored + " WHERE title = ?";
        ASSERT_EQ(sqlite3_prepare_v2(database, sql.c_str(), -1, &update, nullptr), SQLITE_OK);
        const std::string title = std::string("stored ") + c.stored;
        sqlite3_bind_text(update, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        sqlite3_finalize(update);
        // Exactly one row must match each title, or that case would check nothing.
        EXPECT_EQ(sqlite3_changes(database), 1) << title;
    }
    sqlite3_close(database);
    // The shared manager is reset so the list reads the edited file rather than the values the old
    // context set.
    DocumentManager::resetSharedManagerForTesting();
    show();
    // All eight records have age 0, so the rows' order is not the cases' order; each row finds its
    // case by looking its title up in `kept`.
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), long(std::size(cases)));
    for (long row = 0; row < long(std::size(cases)); ++row) {
        auto cell = cellAt(row);
        ASSERT_TRUE(cell);
        SCOPED_TRACE(cell->titleLabel()->text());
        const bool failed = std::find(kept.begin(), kept.end(), cell->titleLabel()->text()) == kept.end();
        EXPECT_EQ(cell->errorLabel()->text() == "Unknown error", failed) << cell->errorLabel()->text();
        // Its own sheet treats it alike: Retry, and a Remove that asks first.
        ASSERT_TRUE(UITestDriver::selectRow(row));
        UITestDriver::pump();
        const auto buttons = sheetButtons();
        EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "Retry"), failed ? 1 : 0);
        if (!failed) {
            ASSERT_TRUE(UITestDriver::tapActionSheetButton("Cancel"));
            UITestDriver::pump();
            continue;
        }
        ASSERT_TRUE(UITestDriver::tapActionSheetButton("Remove"));
        UITestDriver::pump();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Confirm");
        // NO keeps the record, so every row number stays valid for the rest of the loop.
        ASSERT_TRUE(UITestDriver::tapAlertButton("NO"));
        UITestDriver::pump();
    }

    // Failed records remain, so Clear asks; after Yes only the three kept titles are left,
    // compared sorted.
    ASSERT_TRUE(UITestDriver::tap("Clear"));
    UITestDriver::pump();
    ASSERT_TRUE(alert());
    ASSERT_TRUE(UITestDriver::tapAlertButton("Yes"));
    UITestDriver::wait(1);
    auto left = titles();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
}

TEST_F(UploadListTest, AppearingClearsTheIconBadge) {
    // A badge of 1 before the list appears; appearing must set it to 0.
    UIApplication::sharedApplication().setApplicationIconBadgeNumber(1);
    show();
    EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
}

TEST_F(UploadListTest, DatesReadAsTheLocaleSaysTodayAndYesterday) {
    // German locale in UTC: ages of 60 s and one day read "Heute" and "Gestern", and seven days
    // back reads as a short numeric date.
    NSLocale::setCurrentLocaleForTesting("de_DE");
    NSTimeZone::setLocalTimeZoneForTesting("UTC");
    addRecord("today", ExportStatusSucceeded, 0, 60);
    addRecord("yesterday", ExportStatusSucceeded, 0, 86400);
    addRecord("last week", ExportStatusSucceeded, 0, 7 * 86400);
    show();
    std::vector<std::string> dates;
    for (long row = 0; row < 3; ++row) dates.push_back(cellAt(row)->dateLabel()->text());
    EXPECT_EQ(dates, (std::vector<std::string>{"Heute", "Gestern", "24.02.15"}));
    // Locale and time zone go back to the system's so later tests read dates as before.
    NSLocale::setCurrentLocaleForTesting(std::nullopt);
    NSTimeZone::setLocalTimeZoneForTesting(std::nullopt);
}

TEST_F(UploadListTest, AFailedFetchShowsAnEmptyListAndSaysSo) {
    addRecord("there", ExportStatusSucceeded);
    // The records' table goes away under the open store: the list's fetch fails.
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open((dataRoot() / "Documents" / "Archive.sqlite").c_str(), &database), SQLITE_OK);
    // The table is dropped through a separate connection, so the list's fetch fails once it is
    // shown.
    EXPECT_EQ(sqlite3_exec(database, "DROP TABLE Export", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);
    show();
    Logging::flush();
    // The log is flushed first so the sink holds the failure before it is searched.
    EXPECT_TRUE(sink->contains("Unresolved error"));
    // The list shows no rows, the empty placeholder and an alert titled with the read failure.
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_NE(UITestDriver::screenDump().find("Follow your documents' upload progress here."), std::string::npos);
    auto told = alert();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->title(), "The uploads could not be read");
}

}  // namespace
}  // namespace folivo::test
