// The export start sheet and the workflow it hands a job to: the sheet's choices and the stored
// plug-in order, the workflow's roads with the recording connector, the mail and the hand-offs to
// the desktop's file opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "CoreData/NSManagedObjectContext.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "MessageUI/MFMailComposeViewController.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "Foundation/NSException.h"
#include "Foundation/SafeFile.h"
#include "Social/ACAccountStore.h"
#include "Social/SLComposeViewController.h"
#include "StoreKit/SKStoreProductViewController.h"
#include "Foundation/NSFileManager.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "export/Export.h"
#include "export/ExportOperation.h"
#include "export/ExportWorkflow.h"
#include "export/StartExportViewController.h"
#include "export/SystemWorkflows.h"
#include "store/Document.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/DocumentManager.h"
#include "store/FileHelpers.h"
#include "store/Settings.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/Images.h"
#include "support/RecordingEngine.h"
#include "support/TempDir.h"

namespace folivo::test {
namespace {

namespace fs = std::filesystem;

// Test double for the start sheet's delegate: it keeps every plug-in name the sheet hands over, in
// order, and counts dismissals, so a test can check which of the two callbacks fired and how
// often.
class RecordingSheetDelegate : public StartExportViewControllerDelegate {
public:
    // Only the plug-in name is kept; the export container passed alongside is ignored, because the
    // tests read the job's plug-in straight from the job.
    void startExportViewControllerDidSelectPluginNameExportContainer(StartExportViewController&, const std::string& plugin,
                                                                      const std::shared_ptr<ExportContainer>&) override {
        chosen.push_back(plugin);
    }
    void startExportViewControllerDismissed(StartExportViewController&) override { ++dismissed; }
    // One entry per selection, so a duplicate or an extra callback shows up as a longer vector
    // rather than being merged.
    std::vector<std::string> chosen;
    int dismissed = 0;
};

// Fixture shared by the workflow tests: each test gets a fresh document store, the recording
// connector installed, an active application, a collecting log sink, and a visible window whose
// root screen is the presenter every workflow starts from.
class ExportWorkflowTest : public DataRootTest {
protected:
    // The data root comes first, and the shared document manager is reset after it so the manager
    // opens its store under this test's root.
    void SetUp() override {
        DataRootTest::SetUp();
        DocumentManager::resetSharedManagerForTesting();
        RecorderEngine::install();
        UIApplication::sharedApplication().reset();
        UIApplication::sharedApplication().becomeActive();
        sink = std::make_shared<CollectingSink>();
        // Earlier sinks are removed before the collecting one is added, so logged() sees only this
        // test's lines.
        Logging::removeAllSinks();
        Logging::addSink(sink);
        // An unset PATH is saved as an empty string; TearDown writes this value back, since
        // recordingProgram and several tests prepend or replace PATH.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        screen = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // One pump lets the window finish becoming key before any test presents from the screen.
        UITestDriver::pump();
    }
    // Teardown runs roughly in reverse. Open alerts and sheets are closed without notifying, so no
    // delegate callback runs against a half torn-down fixture.
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        UIAlertView::closeAllWithoutNotifying();
        UIActionSheet::closeAllWithoutNotifying();
        // Pending export operations are dropped, then the main loop is drained so queued blocks
        // finish while the screen and window still exist.
        ExportOperation::resetForTesting();
        RunLoop::main().runUntilIdle();
        screen.reset();
        window.reset();
        UITestDriver::reset();
        DocumentManager::resetSharedManagerForTesting();
        // The run loop is reset only after the window, driver and manager are gone, so nothing
        // they scheduled survives into the next test.
        RunLoop::main().reset();
        RecorderEngine::uninstall();
        UIApplication::sharedApplication().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    // Builds and saves a document with the given number of pages. A failed save is reported as a
    // test failure but the document is still returned.
    std::shared_ptr<Document> makeDocument(const std::string& name, int pages) {
        auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
        document->setName(name);
        // Page i is (60 + 10·i) by 80 pixels: page 0 is 60×80, page 1 is 70×80. The social test
        // relies on page 0's 60×80 size.
        for (int i = 0; i < pages; ++i) document->addPageWithImage(solidImage(60 + 10 * i, 80, cv::Vec4b(90, 120, 150, 255)));
        EXPECT_TRUE(context()->save());
        return document;
    }

    // Wraps every page of the document, in sorted page order, as one exportable each, so a
    // three-page document yields a three-part job.
    std::shared_ptr<ExportContainer> pagesJob(const std::shared_ptr<Document>& document, const std::string& plugin,
                                              ExportFormat format = ExportFormatJPEG) {
        std::vector<std::shared_ptr<Exportable>> exportables;
        for (const auto& page : document->sortedPages()) exportables.push_back(DocumentPageExportable::initWithPage(page));
        auto job = ExportContainer::initWithExportables(std::move(exportables));
        job->setPlugin(plugin);
        job->setFormat(format);
        // Actual size is the resolution the sheet test expects as its default and the one whose
        // name appears in the cached file name checked by the open-in test.
        job->setResolution("PDFSizeActual");
        return job;
    }

    // Records by plug-in name, in the store's order.
    std::vector<std::string> recordPlugins() {
        std::vector<std::string> names;
        // Returns an empty list when the load yields nothing, so callers can compare against an
        // empty vector.
        if (auto records = Export::loadExportsWithPredicateInManagedObjectContext(std::nullopt, context()))
            for (const auto& record : *records) names.push_back(record->name());
        return names;
    }

    void start(const std::shared_ptr<ExportContainer>& job) {
        // No delegate is passed, so each test watches the workflow's effects (alerts, presented
        // screens, records, files) instead of callbacks.
        UIViewControllerExport::startExportWorkflowWithExportContainerDelegate(screen, job, {});
    }
    // Runs the main loop until the condition holds or the limit of 20 is reached; the result tells
    // which, and callers assert on it so a hang becomes a failure.
    bool pumpUntil(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 20); }
    // Waits for the UI driver to go idle, so presentations and dismissals started by the last step
    // have finished before the test looks at the screen.
    void settle() { UITestDriver::waitUntilIdle(20); }
    static std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (const auto& alert : UIAlertView::visibleAlertViews()) titles.push_back(alert->title());
        return titles;
    }
    // Logging is flushed first because sink output may be buffered; without it a just-written line
    // could be missed.
    bool logged(const std::string& text) {
        Logging::flush();
        return sink->contains(text);
    }
    // A program first on the PATH that records its arguments and ends with the status.
    fs::path recordingProgram(const std::string& name, int status) {
        const fs::path dir = dataRoot() / "bin";
        fs::create_directories(dir);
        const fs::path log = dataRoot() / (name + ".log");
        // The script writes each argument on its own line into the log, overwriting it on every
        // run, then exits with the given status. A test can count lines and compare each argument
        // exactly.
        std::ofstream(dir / name) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string() << "'\nexit " << status << "\n";
        // The script must be executable for the workflow to find and run it from PATH.
        fs::permissions(dir / name, fs::perms::owner_all);
        ::setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
        // The log is returned rather than created, so its existence tells the test the program
        // ran.
        return log;
    }
    // Reads a file line by line without the line ends; a missing file yields an empty vector.
    static std::vector<std::string> lines(const fs::path& file) {
        std::ifstream in(file);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    std::shared_ptr<CollectingSink> sink;
    std::string savedPath;
    std::shared_ptr<UIViewController> screen;
    std::shared_ptr<UIWindow> window;
};

// Recipient settings split at both commas and semicolons, with each piece trimmed and empty pieces
// dropped.
TEST(ExportRecipientsTest, SettingsSplitAtCommasAndSemicolonsAndAreTrimmed) {
    // Worked case: " , ;; " splits into four blank pieces, all dropped, so the result is empty,
    // the same as the empty setting.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {" , ;; ", {}},
        {"a@x.org, b@x.org", {"a@x.org", "b@x.org"}},
        {"a@x.org;b@x.org ;  c@x.org", {"a@x.org", "b@x.org", "c@x.org"}},
        {"solo@x.org", {"solo@x.org"}},
    };
    for (const auto& [setting, expected] : cases) EXPECT_EQ(SystemWorkflows::recipientsFromSetting(setting), expected) << setting;
}

// For each kind of job the sheet picks its title, default format and resolution, and offers only
// plug-ins that have their own workflow (or are the recording connector) and accept the chosen
// format.
TEST_F(ExportWorkflowTest, TheSheetStartsFromWhatIsExportedAndListsOnlyPluginsThatDeliver) {
    auto document = makeDocument("Three", 3);
    struct Case {
        std::string name;
        std::shared_ptr<ExportContainer> job;
        std::string title;
        ExportFormat format;
        size_t formats;
    };
    auto onePage = ExportContainer::initWithExportables({DocumentPageExportable::initWithPage(document->sortedPages().front())});
    auto twoPages = ExportContainer::initWithExportables(
        {DocumentPageExportable::initWithPage(document->sortedPages()[0]), DocumentPageExportable::initWithPage(document->sortedPages()[1])});
    auto docs = ExportContainer::initWithExportables({DocumentExportable::initWithDocument(document), DocumentExportable::initWithDocument(document),
                                                      DocumentExportable::initWithDocument(document)});
    // A single page is titled plain "Export"; larger jobs name their count and kind. Pages default
    // to JPEG with two formats to choose from, while documents go out as PDF only.
    const std::vector<Case> cases = {
        {"one page", onePage, "Export", ExportFormatJPEG, 2},
        {"two pages", twoPages, "Export 2 pages", ExportFormatJPEG, 2},
        {"three documents", docs, "Export 3 documents", ExportFormatPDF, 1},
    };
    for (const auto& c : cases) {
        auto sheet = StartExportViewController::initWithExportContainer(c.job);
        // Asking for the view loads it; the choices below are read after that.
        sheet->view();
        EXPECT_EQ(sheet->title(), c.title) << c.name;
        EXPECT_EQ(sheet->exportFormat(), c.format) << c.name;
        EXPECT_EQ(sheet->supportedFormats().size(), c.formats) << c.name;
        EXPECT_EQ(sheet->fileResolution(), "PDFSizeActual") << c.name;
        // Even the 60×80 page has more than one resolution offered.
        EXPECT_GT(sheet->supportedResolutions().size(), 1u) << c.name << ": a stored page has smaller sizes";
        const auto& offered = sheet->plugins();
        const auto& info = ExportInfo::sharedExportInfo();
        for (const auto& plugin : offered) {
            // Every offered plug-in passes both checks, with the format check following the job's
            // format.
            EXPECT_TRUE(ExportWorkflow::pluginHasOwnWorkflow(plugin) || plugin == "Recorder") << c.name << " " << plugin;
            EXPECT_TRUE(c.format == ExportFormatJPEG ? info.supportsJpegForPlugin(plugin) : info.supportsPdfForPlugin(plugin));
        }
        // No connector is linked for the shipped connector plug-ins: they are not offered.
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "Dropbox"), 0) << c.name;
        EXPECT_EQ(std::count(offered.begin(), offered.end(), "CameraRoll"), 0) << c.name;
        // Only the three-document job is checked here: mail takes several files, while handing to
        // other applications takes one, so it is left out.
        if (c.job == docs) {
            EXPECT_EQ(std::count(offered.begin(), offered.end(), "Email"), 1);
            EXPECT_EQ(std::count(offered.begin(), offered.end(), "OtherApps"), 0) << "one file at a time";
        }
    }
    // Switching the format of a pages export moves the plug-in rows with it.
    auto sheet = StartExportViewController::initWithExportContainer(onePage);
    sheet->view();
    const auto asJpeg = sheet->plugins();
    // Switching from JPEG gives PDF. The plug-in section (section 1) must then have exactly one
    // row per offered plug-in, so the table is reloaded with the list.
    sheet->changeExportFormat();
    EXPECT_EQ(sheet->exportFormat(), ExportFormatPDF);
    EXPECT_EQ(sheet->tableView()->numberOfRowsInSection(1), static_cast<long>(sheet->plugins().size()));
    sheet->changeExportFormat();
    // A second switch returns to JPEG and to the very same plug-in list, order included.
    EXPECT_EQ(sheet->plugins(), asJpeg);
}

// A stored plug-in order puts its known names first and drops unknown ones. Only a completed
// choice writes a new order and the chosen format; closing the sheet writes neither.
TEST_F(ExportWorkflowTest, TheStoredPluginOrderLeadsAndCancellingStoresNothing) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Stored order is one colon-separated string. "Gone" is not a plug-in, so it must be skipped.
    defaults->setObjectForKey(Value("Recorder:Gone:Email"), StartExportViewController::kPluginOrderKey);
    auto document = makeDocument("One", 1);
    auto job = ExportContainer::initWithExportables({DocumentExportable::initWithDocument(document)});
    auto sheet = StartExportViewController::initWithExportContainer(job);
    auto delegate = std::make_shared<RecordingSheetDelegate>();
    sheet->setDelegate(delegate);
    sheet->view();
    auto order = sheet->pluginOrder();
    // At least three entries are needed for the index checks below.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "Recorder");
    EXPECT_EQ(order[1], "Email");
    EXPECT_EQ(std::count(order.begin(), order.end(), "Gone"), 0);
    // After the stored names, the rest follow the shared plug-in list; its first entry lands in
    // third place here.
    EXPECT_EQ(order[2], ExportInfo::sharedExportInfo().exportPlugins().front());

    // Closing counts as one dismissal and leaves both the stored order and the previous-format
    // setting untouched.
    sheet->close();
    EXPECT_EQ(delegate->dismissed, 1);
    EXPECT_EQ(defaults->stringForKey(StartExportViewController::kPluginOrderKey), "Recorder:Gone:Email");
    EXPECT_FALSE(Settings::sharedSettings().stringForKey("PreviousFileFormat"));

    // Choosing mail reaches the delegate once, sets the job's plug-in, and rewrites the stored
    // order with the choice in front.
    sheet->doneWithPluginName("Email");
    EXPECT_EQ(delegate->chosen, std::vector<std::string>{"Email"});
    EXPECT_EQ(job->plugin(), "Email");
    // The new order starts with "Email:Recorder:" — the chosen name moves ahead of the stored one,
    // and "Gone" no longer appears before it.
    EXPECT_EQ(defaults->stringForKey(StartExportViewController::kPluginOrderKey)->rfind("Email:Recorder:", 0), 0u);
    // The job holds documents, so PDF is the format remembered.
    EXPECT_EQ(Settings::sharedSettings().previousFileFormat(), "PreviousFileFormatPDF");
}

// Empty export form type, registered for the recording plug-in so the workflow has a form to
// present and the test can drive its delegate.
class StubExportForm : public ExportViewController {};

// The Recorder's row with or without an export form to fill in.
void recorderNeedsExportView(bool needs) {
    // Replaces the recording plug-in's entry in the bundled table and installs the result as the
    // shared export info. The entry always claims to need credentials; only the export-view flag
    // changes.
    Value table = ExportInfo::bundledTable();
    table.asDictionary().insert_or_assign(std::string(RecorderEngine::kPluginName),
                                          Value(Value::Dictionary{{"title", Value("Recorder")},
                                                                  {"needsCredentials", Value(true)},
                                                                  {"needsExportView", Value(needs)}}));
    ExportInfo::setSharedExportInfoForTesting(table);
}

// What the recording connector answers decides which path the workflow takes: queue at once,
// refuse with an alert, end with a log line, show a settings form, or show the export form after
// signing in.
TEST_F(ExportWorkflowTest, TheConnectorsAnswerDecidesTheRoad) {
    auto document = makeDocument("Pages", 3);
    // No export form: a signed-in connector leads straight to queuing.
    recorderNeedsExportView(false);
    // Signed in, no export form: queued at once, one part per page in order.
    RecorderEngine::script().signedIn = true;
    start(pagesJob(document, "Recorder"));
    // Three records appear together, one per page, before any send has finished.
    ASSERT_TRUE(pumpUntil([this] { return recordPlugins().size() == 3; }));
    // The export queue delivers one at a time.
    for (size_t sent = 1; sent <= 3; ++sent) {
        // Each send is waited for and then reported successful; the next send appears only after
        // that, so the sends count goes 1, 2, 3.
        ASSERT_TRUE(pumpUntil([sent] { return RecorderEngine::script().sends.size() == sent; }));
        RecorderEngine::script().sends.back().engine->reportSuccess();
    }
    // Page titles count from 0, so the third send belongs to page #2.
    EXPECT_EQ(RecorderEngine::script().sends[2].title, "Pages page #2");
    // Once the last send ends, the screen no longer holds a workflow.
    EXPECT_FALSE(UIViewControllerExport::attachedExportWorkflow(*screen)) << "the ended workflow let go of";

    // A refusal: its alert, nothing queued.
    RecorderEngine::script().refusal = RecorderEngine::error(1, "Too many pages");
    // A refusal's error text becomes the alert title, and nothing new is recorded or sent.
    start(pagesJob(document, "Recorder"));
    ASSERT_TRUE(pumpUntil([] { return !UIAlertView::visibleAlertViews().empty(); }));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Too many pages"});
    UIAlertView::closeAllWithoutNotifying();
    RecorderEngine::script().refusal.reset();

    // Not signed in and no settings form: ended with a log line, never an empty screen.
    RecorderEngine::script().signedIn = false;
    // Needing the export form while signed out, with no settings form registered, gives the
    // workflow no screen to show; it logs and ends.
    recorderNeedsExportView(true);
    start(pagesJob(document, "Recorder"));
    ASSERT_TRUE(pumpUntil([this] { return logged("needs a sign-in but has no settings form"); }));
    EXPECT_FALSE(screen->presentedViewController());

    // A settings form: shown; cancelling it ends the workflow with nothing queued.
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Recorder", [](const std::string& plugin) { return std::make_shared<ExportSettingsViewController>(plugin); });
    // With a settings form registered, the workflow presents it inside a navigation controller.
    start(pagesJob(document, "Recorder"));
    ASSERT_TRUE(pumpUntil([this] { return screen->presentedViewController() != nullptr; }));
    settle();
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto form = std::dynamic_pointer_cast<ExportSettingsViewController>(navigation->topViewController());
    ASSERT_TRUE(form && form->exportSettingsDelegate());
    // Cancelling goes through the form's own delegate, the same path a button would take.
    form->exportSettingsDelegate()->exportSettingsViewControllerDidCancel(*form);
    settle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(UIViewControllerExport::attachedExportWorkflow(*screen));
    // The counts are unchanged from the first run: 3 sends and 3 records.
    EXPECT_EQ(RecorderEngine::script().sends.size(), 3u);
    EXPECT_EQ(recordPlugins().size(), 3u);

    // Signing in, then the export form; sending from it queues the job and closes it.
    ExportViewController::registerExportViewControllerForPlugin<StubExportForm>("Recorder");
    // The settings form comes first again, this time followed by the export form.
    start(pagesJob(document, "Recorder"));
    ASSERT_TRUE(pumpUntil([this] { return screen->presentedViewController() != nullptr; }));
    settle();
    navigation = std::dynamic_pointer_cast<UINavigationController>(screen->presentedViewController());
    form = std::dynamic_pointer_cast<ExportSettingsViewController>(navigation->topViewController());
    ASSERT_TRUE(form);
    // Finishing the settings form stands in for signing in; the workflow then shows the export
    // form in the same navigation controller.
    form->exportSettingsDelegate()->exportSettingsViewControllerDone(*form);
    settle();
    navigation = std::dynamic_pointer_cast<UINavigationController>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto exportForm = std::dynamic_pointer_cast<StubExportForm>(navigation->topViewController());
    ASSERT_TRUE(exportForm && exportForm->delegate());
    // A failure shows the general error alert and keeps the form open.
    exportForm->delegate()->exportViewControllerDidFailWithError(*exportForm, NSError::errorWithDescription("X", 1, "Offline"));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Error while exporting"});
    EXPECT_TRUE(screen->presentedViewController()) << "the form stays for another try";
    UIAlertView::closeAllWithoutNotifying();
    // Success from the form queues the job and dismisses everything.
    exportForm->delegate()->exportViewControllerDidSucceedWithExportContainer(*exportForm, exportForm->exportContainer());
    settle();
    EXPECT_FALSE(screen->presentedViewController());
    // 3 earlier records plus 3 for this job's pages make 6.
    EXPECT_EQ(recordPlugins().size(), 6u);
    // The registries are shared by all tests, so the recording plug-in's settings form is removed
    // again.
    ExportSettingsViewController::unregisterExportSettingsFormForPlugin("Recorder");
    // A factory that returns null is put under this class name, so the form registered above is
    // not handed out in a later test.
    ExportViewController::Registry::shared().registerClass("RecorderExportViewController", [] { return nullptr; });
}

// If any file of a job cannot be built, the whole job fails before delivery: one error alert, no
// mail composer, no record, and no half-built file left behind.
TEST_F(ExportWorkflowTest, AJobWhoseFilesCannotAllBeBuiltQueuesNothing) {
    struct Case {
        std::string name;
        ExportFormat format;
        std::function<void(const DocumentPage&)> damage;
    };
    // Each case damages only the second page, so the first page builds fine and the job must still
    // stop.
    const std::vector<Case> cases = {
        {"page file gone", ExportFormatJPEG,
         [](const DocumentPage& page) {
             // Emptying the page's directory removes its image file altogether.
             for (const auto& entry : fs::directory_iterator(page.directory())) fs::remove(entry.path());
         }},
        // Its header still reads; a PDF at actual size would take its bytes undecoded.
        {"page file cut short", ExportFormatPDF,
         [](const DocumentPage& page) {
             // Dropping the last 16 bytes leaves a readable header but broken image data; the PDF
             // case shows this too is caught.
             const auto file = page.image()->filename();
             fs::resize_file(file, fs::file_size(file) - 16);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = makeDocument("Broken", 2);
        auto job = pagesJob(document, "Email", c.format);
        // Damage is done after the job is built, so the job still refers to the page.
        c.damage(*document->sortedPages()[1]);
        start(job);
        ASSERT_TRUE(pumpUntil([] { return !UIAlertView::visibleAlertViews().empty(); }));
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"Error while exporting"});
        EXPECT_FALSE(screen->presentedViewController()) << "no composer without its attachment";
        EXPECT_TRUE(recordPlugins().empty());
        // The second part's export file must not exist after the failure.
        EXPECT_FALSE(fs::exists(job->exportables()[1]->fileToExport()));
        UIAlertView::closeAllWithoutNotifying();
        settle();
    }
}

// Mailing three pages makes one composer with three attachments and, once sent, one export record
// rather than one per page.
TEST_F(ExportWorkflowTest, AMailOfThreePagesIsOneRecordWithThreeAttachments) {
    auto document = makeDocument("Mailed", 3);
    // The default recipients setting is split like in the recipients test, giving two addresses.
    Settings::sharedSettings().setDefaultEmailTo("a@x.org, b@x.org");
    start(pagesJob(document, "Email"));
    ASSERT_TRUE(pumpUntil([this] { return screen->presentedViewController() != nullptr; }));
    settle();
    auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(screen->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().attachments.size(), 3u);
    EXPECT_EQ(composer->message().to, (std::vector<std::string>{"a@x.org", "b@x.org"}));
    composer->send();
    settle();
    // One record named after the plug-in; the workflow is released after the send.
    EXPECT_EQ(recordPlugins(), std::vector<std::string>{"Email"});
    EXPECT_FALSE(UIViewControllerExport::attachedExportWorkflow(*screen));
}

// Handing to the default application runs the opener found on PATH with one argument, the built
// copy. Only a zero exit status makes an export record; any other status shows the error alert.
TEST_F(ExportWorkflowTest, OpenInHandsACopyToTheDefaultApplication) {
    auto document = makeDocument("Handed", 1);
    struct Case {
        std::string name;
        int status;
        std::vector<std::string> alerts;
    };
    const std::vector<Case> cases = {
        {"the opener takes it", 0, {}},
        {"the opener fails", 3, {"Error while exporting"}},
    };
    for (const auto& c : cases) {
        // The opener is replaced for each case with a fake exiting with that case's status: 0
        // first, then 3.
        const auto log = recordingProgram("xdg-open", c.status);
        auto job = pagesJob(document, "OtherApps");
        start(job);
        ASSERT_TRUE(pumpUntil([] { return !UIActionSheet::visibleActionSheets().empty(); })) << c.name;
        // The hand-off starts from an action sheet; its "Default Application" button leads to the
        // opener.
        ASSERT_TRUE(UITestDriver::tapActionSheetButton("Default Application")) << c.name;
        ASSERT_TRUE(pumpUntil([&log] { return fs::exists(log); })) << c.name;
        settle();
        const auto args = lines(log);
        // Exactly one argument, so the copy path is passed as a single argument, not split.
        ASSERT_EQ(args.size(), 1u) << c.name;
        // The copy is named after the document and page; the file must still exist after the
        // opener returns.
        EXPECT_EQ(fs::path(args[0]).filename(), "Handed page #0.jpg") << c.name;
        EXPECT_TRUE(fs::exists(args[0])) << c.name;
        // Status 3 produces the error alert; status 0 produces none.
        EXPECT_EQ(alertTitles(), c.alerts) << c.name;
        UIAlertView::closeAllWithoutNotifying();
        fs::remove(log);
    }
    // One record only: the failed hand-off made none.
    EXPECT_EQ(recordPlugins(), std::vector<std::string>{"OtherApps"});
    // The built file under its cache name is still there for the next export.
    bool cached = false;
    // The exports directory is found by asking for any file path in it and taking its parent.
    for (const auto& entry : fs::directory_iterator(FileHelpers::filepathForFileInExportsDirectory("x").parent_path()))
        cached = cached || entry.path().filename().string().ends_with("-PDFSizeActual.jpg");
    EXPECT_TRUE(cached);
}

// The cloud drive road presents an export picker for the built copy and copies it into the chosen
// folder under a free name; bad choices are refused and leave the picker open.
TEST_F(ExportWorkflowTest, CloudDriveCopiesIntoThePickedFolderWithoutReplacingAnything) {
    auto document = makeDocument("Filed", 1);
    const fs::path folder = dataRoot() / "Shelf";
    fs::create_directories(folder);
    // A file of the same name is already there: it stays as it is.
    std::ofstream(folder / "Filed page #0.jpg") << "mine";
    // This path is a file, not a directory, so it serves as the "not a folder" case.
    const fs::path notAFolder = folder / "Filed page #0.jpg";

    start(pagesJob(document, "CloudDrive"));
    ASSERT_TRUE(pumpUntil([] { return UIFileChooserController::front() != nullptr; }));
    settle();
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(UIFileChooserController::front());
    ASSERT_TRUE(picker);
    // The picker exports a file to a service rather than opening one, and its URL points at the
    // built copy named after the page.
    EXPECT_EQ(picker->documentPickerMode(), UIDocumentPickerMode::ExportToService);
    ASSERT_TRUE(picker->URL());
    EXPECT_EQ(picker->URL()->filePath().filename(), "Filed page #0.jpg");

    // Each refused target is paired with text its error message must contain: a missing path, a
    // file, and an empty name.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {(dataRoot() / "nowhere").string(), "no such folder"},
        {notAFolder.string(), "not a folder"},
        {"", "no folder named"},
    };
    for (const auto& [target, why] : refused) {
        std::string error;
        // Each refusal returns false and fills the error string.
        EXPECT_FALSE(picker->pickFile(target, &error)) << target;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
    settle();
    // After all three refusals the same picker is still in front, and nothing was recorded.
    EXPECT_EQ(UIFileChooserController::front(), picker) << "the picker stays for another choice";
    EXPECT_TRUE(recordPlugins().empty());

    std::string error;
    // A valid folder is accepted and closes the picker and anything presented.
    ASSERT_TRUE(picker->pickFile(folder.string(), &error)) << error;
    settle();
    EXPECT_FALSE(UIFileChooserController::front());
    EXPECT_FALSE(screen->presentedViewController());
    // The existing file still holds "mine"; the copy goes to "Filed page #0 2.jpg" instead.
    EXPECT_EQ(lines(folder / "Filed page #0.jpg"), std::vector<std::string>{"mine"});
    // The copy's bytes match the built file the picker pointed at.
    const auto copied = NSFileManager::defaultManager().contentsAtPath(folder / "Filed page #0 2.jpg");
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, *NSFileManager::defaultManager().contentsAtPath(picker->URL()->filePath()));
    EXPECT_EQ(recordPlugins(), std::vector<std::string>{"CloudDrive"});
    EXPECT_FALSE(UIViewControllerExport::attachedExportWorkflow(*screen));

    // Cancelled: nothing more.
    start(pagesJob(document, "CloudDrive"));
    ASSERT_TRUE(pumpUntil([] { return UIFileChooserController::front() != nullptr; }));
    settle();
    // Cancelling the picker ends the workflow with no copy and no new record.
    UIFileChooserController::front()->cancel();
    settle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(recordPlugins().size(), 1u);
    // A third name would only appear if the cancelled run had copied anyway.
    EXPECT_FALSE(fs::exists(folder / "Filed page #0 3.jpg"));
}

// Social posting needs a device account for the service: without one, an alert ends the workflow;
// with one, the compose sheet posts the page's picture. Neither case makes an export record.
TEST_F(ExportWorkflowTest, SocialSheetsPostThePicturesOnlyWithAnAccountAndMakeNoRecord) {
    auto document = makeDocument("Shared", 1);
    struct Case {
        std::string plugin;
        std::string_view accountType;
        std::string service;
    };
    // Both services take the same path; only the plug-in name, account type and service label
    // differ.
    for (const auto& c : {Case{"Facebook", ACAccountTypeIdentifierFacebook, "Facebook"}, Case{"Twitter", ACAccountTypeIdentifierTwitter, "Twitter"}}) {
        ACAccountStore::reset();
        SLComposeViewController::resetRecordedPosts();
        start(pagesJob(document, c.plugin));
        ASSERT_TRUE(pumpUntil([] { return !UIAlertView::visibleAlertViews().empty(); })) << c.plugin;
        // The alert title is the plug-in name followed by " Account Not Configured".
        EXPECT_EQ(alertTitles(), std::vector<std::string>{c.plugin + " Account Not Configured"});
        EXPECT_FALSE(screen->presentedViewController());
        EXPECT_FALSE(UIViewControllerExport::attachedExportWorkflow(*screen)) << "no sheet: the workflow ended";
        UIAlertView::closeAllWithoutNotifying();

        // One account, "alice", is enough for the sheet to appear and post as that account.
        ACAccountStore::setDeviceAccounts(c.accountType, {"alice"});
        start(pagesJob(document, c.plugin));
        ASSERT_TRUE(pumpUntil([this] { return screen->presentedViewController() != nullptr; })) << c.plugin;
        settle();
        auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(screen->presentedViewController());
        ASSERT_TRUE(sheet) << c.plugin;
        // A one-page job gives the sheet exactly one image.
        EXPECT_EQ(sheet->images().size(), 1u);
        sheet->setInitialText("Receipt");
        sheet->post();
        settle();
        EXPECT_FALSE(screen->presentedViewController()) << "the finished sheet goes";
        const auto posts = SLComposeViewController::recordedPosts();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].account, "alice");
        ASSERT_EQ(posts[0].images.size(), 1u);
        // The posted image is checked through its header: 60×80 is page 0's size from
        // makeDocument, so the picture itself, not a resized copy, is sent.
        const auto header = UIImageReadFileHeader(posts[0].images[0]);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pixelWidth, 60u) << "the page's own picture";
        EXPECT_EQ(header->pixelHeight, 80u);
        std::ifstream in(posts[0].file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each post is written as a message file in the Outbox folder under the data root, with
        // CRLF-ended header lines naming service and account, the text, and a JPEG part.
        EXPECT_EQ(posts[0].file.parent_path(), dataRoot() / "Outbox");
        EXPECT_NE(text.find("Service: " + c.service + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("Account: alice\r\n"), std::string::npos);
        EXPECT_NE(text.find("Receipt"), std::string::npos);
        EXPECT_NE(text.find("Content-Type: image/jpeg"), std::string::npos);
    }
    EXPECT_TRUE(recordPlugins().empty());

    // A document is no picture: the sheet never gets one.
    auto documentJob = ExportContainer::initWithExportables({DocumentExportable::initWithDocument(document)});
    documentJob->setPlugin("Twitter");
    // A document job has no picture to give, so asking the workflow for its export view throws.
    auto workflow = ExportWorkflow::exportWorkflowForExportContainer(documentJob, screen);
    EXPECT_THROW(workflow->exportViewWithExportContainer(documentJob), NSException);
    ACAccountStore::reset();
}

// Only a data root is needed, since the accounts file lives beneath it.
class SocialAccountsTest : public DataRootTest {};

// Device accounts come from a plain accounts file, one "service name" pair per line; adding checks
// the pair, and reading skips lines that do not parse.
TEST_F(SocialAccountsTest, TheAccountsFileNamesTheDevicesAccounts) {
    ACAccountStore::reset();
    EXPECT_TRUE(ACAccountStore::deviceAccountNames(ACAccountTypeIdentifierFacebook).empty());
    EXPECT_FALSE(SLComposeViewController::isAvailableForServiceType(SLServiceTypeFacebook));
    std::string error;
    // With no accounts the Facebook service is unavailable; after adding one it becomes available.
    EXPECT_TRUE(ACAccountStore::addDeviceAccount("Facebook", "alice", &error)) << error;
    // Service names match without regard to case, and adding an account already present still
    // succeeds.
    EXPECT_TRUE(ACAccountStore::addDeviceAccount("facebook", "alice", &error)) << "already there";
    EXPECT_TRUE(ACAccountStore::addDeviceAccount("twitter", "@bob", &error)) << error;
    // Refused: an unknown service, a name with a space, an empty name and a name with a line
    // break. Each would not survive as one line of two fields.
    for (const auto& [service, name] : std::vector<std::pair<std::string, std::string>>{
             {"myspace", "carol"}, {"twitter", "two words"}, {"twitter", ""}, {"twitter", "line\nbreak"}}) {
        EXPECT_FALSE(ACAccountStore::addDeviceAccount(service, name, &error)) << service << " " << name;
    }
    // Lines a person wrote wrongly are passed over.
    SafeFile::append(ACAccountStore::accountsFile(), "facebook\nlinkedin dan\n  twitter   erin  \n");
    // Of the appended lines, a service with no name and an unknown service are skipped, while
    // extra spaces around a valid pair are trimmed.
    EXPECT_EQ(ACAccountStore::deviceAccountNames(ACAccountTypeIdentifierFacebook), std::vector<std::string>{"alice"});
    // Names come back in file order: "@bob" was added first, "erin" was appended later.
    EXPECT_EQ(ACAccountStore::deviceAccountNames(ACAccountTypeIdentifierTwitter), (std::vector<std::string>{"@bob", "erin"}));
    EXPECT_TRUE(SLComposeViewController::isAvailableForServiceType(SLServiceTypeFacebook));
    EXPECT_TRUE(SLComposeViewController::isAvailableForServiceType(SLServiceTypeTwitter));
}

// Without the fax application, an alert offers it and OK opens its store page. Once its URL scheme
// can be opened, the workflow opens that URL and shows nothing else.
TEST_F(ExportWorkflowTest, WithoutTheFaxApplicationItsStorePageFollowsTheAlert) {
    auto document = makeDocument("Faxed", 1);
    start(pagesJob(document, "DizereVad"));
    ASSERT_TRUE(pumpUntil([] { return !UIAlertView::visibleAlertViews().empty(); }));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Please Install Folivo Fax"});
    // Tapping OK on the alert is what brings up the store page.
    ASSERT_TRUE(UITestDriver::tapAlertButton("OK"));
    settle();
    auto store = std::dynamic_pointer_cast<SKStoreProductViewController>(screen->presentedViewController());
    ASSERT_TRUE(store);
    // The store page is loaded with the workflow's default store identifier.
    EXPECT_EQ(store->loadedParameters().at("id"), Value(DizereVadWorkflow::kDefaultStoreIdentifier));
    ASSERT_TRUE(UITestDriver::tap("Done"));
    settle();
    EXPECT_FALSE(screen->presentedViewController());
    // No URL is opened on the path without the application.
    EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());

    // With it: the URL is opened, nothing else shows, no record.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(Value::Array{Value("dizerevad")}), UIApplication::kOpenableURLSchemesKey);
    start(pagesJob(document, "DizereVad"));
    // Listing the scheme as openable switches the same job to opening a URL directly; no export
    // record is written.
    ASSERT_TRUE(pumpUntil([] { return !UIApplication::sharedApplication().openedURLs().empty(); }));
    settle();
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs().front().scheme(), "dizerevad");
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(recordPlugins().empty());
}

// Printing passes the job's title and the built file to the spooler found on PATH, and makes no
// export record.
TEST_F(ExportWorkflowTest, PrintingRunsTheSpoolerAndMakesNoRecord) {
    auto document = makeDocument("Printed", 1);
    // The fake spooler exits with 0, so no error alert is expected.
    const auto log = recordingProgram("lp", 0);
    start(pagesJob(document, "AirPrint"));
    ASSERT_TRUE(pumpUntil([] { return !UIActionSheet::visibleActionSheets().empty(); }));
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Print"));
    // The wait is for all four argument lines, since the log could be read while the script is
    // still writing.
    ASSERT_TRUE(pumpUntil([&log] { return fs::exists(log) && lines(log).size() == 4; }));
    const auto args = lines(log);
    // "-t" sets the title, and "--" ends the options so the file path that follows is never taken
    // as one.
    EXPECT_EQ(args[0], "-t");
    EXPECT_EQ(args[1], "Printed page #0");
    EXPECT_EQ(args[2], "--");
    EXPECT_TRUE(fs::exists(args[3]));
    settle();
    EXPECT_TRUE(recordPlugins().empty());
    EXPECT_TRUE(alertTitles().empty());
}

// With no spooler or opener on PATH, printing and handing off save the built file under the job's
// title in a folder named for the road, and a repeat gets a new name instead of replacing the
// first.
TEST_F(ExportWorkflowTest, WithoutTheProgramsEachHandedFileIsKeptUnderTheJobsTitle) {
    auto document = makeDocument("Kept", 1);
    // PATH is set to an empty directory, so neither program can be found.
    const fs::path nowhere = dataRoot() / "no-programs";
    fs::create_directories(nowhere);
    ::setenv("PATH", nowhere.c_str(), 1);
    struct Case {
        std::string plugin;
        std::string button;
        std::string folder;
    };
    // Each case is plug-in, action sheet button, and the folder under the data root where the kept
    // copy lands.
    const std::vector<Case> cases = {{"AirPrint", "Print", "Print"}, {"OtherApps", "Outbox", "Outbox"}};
    for (const auto& c : cases) {
        // Two runs per road, so the second must pick a new name.
        for (int run = 0; run < 2; ++run) {
            start(pagesJob(document, c.plugin));
            ASSERT_TRUE(pumpUntil([] { return !UIActionSheet::visibleActionSheets().empty(); })) << c.plugin;
            ASSERT_TRUE(UITestDriver::tapActionSheetButton(c.button)) << c.plugin;
            settle();
            EXPECT_TRUE(alertTitles().empty()) << c.plugin;
        }
        const fs::path folder = dataRoot() / c.folder;
        EXPECT_TRUE(fs::is_regular_file(folder / "Kept page #0.jpg")) << c.plugin;
        // The second run adds " 2" before the extension.
        EXPECT_TRUE(fs::is_regular_file(folder / "Kept page #0 2.jpg")) << c.plugin << ": the second copy replaced the first";
    }
}

// Every handed copy takes its name from the job title cut to fit the file system, with its
// extension kept. Bytes that are not valid text are replaced, and a second copy adds " 2" within
// the same limit.
TEST_F(ExportWorkflowTest, HandedCopiesOfAnyTitleFitTheFileSystemAndKeepTheirExtension) {
    auto document = makeDocument("Named", 1);
    const fs::path nowhere = dataRoot() / "no-programs";
    fs::create_directories(nowhere);
    ::setenv("PATH", nowhere.c_str(), 1);
    std::string euros;
    // 84 three-byte characters give 252 bytes; with "a" before and "bc" after, the title is
    // exactly 255 bytes.
    for (int i = 0; i < 84; ++i) euros += "\xE2\x82\xAC";
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string name;
        std::string title;
        std::string stem;  // of both copies; empty when only the extension is sure
    };
    // 255 bytes is the longest document name the store keeps; 11 bytes stay free for " N".
    const std::vector<Case> cases = {
        {"255 bytes", std::string(255, 'T'), std::string(240, 'T')},
        {"255 bytes of three-byte characters", "a" + euros + "bc", "a" + euros.substr(0, 79 * 3)},
        {"250 bytes", std::string(250, 'W'), std::string(240, 'W')},
        {"NUL and bytes that are not UTF-8", std::string("A\xff\0B\xC3", 5), "A" + replacement + "-B" + replacement},
        {"empty", "", ""},
    };
    // A road is one way a copy leaves the app: two through an action sheet button, the cloud drive
    // through the picker.
    struct Road {
        std::string plugin;
        std::string button;  // on the menu or sheet; none for the picker
        fs::path folder;
    };
    const std::vector<Road> roads = {
        {"AirPrint", "Print", dataRoot() / "Print"},
        {"OtherApps", "Outbox", dataRoot() / "Outbox"},
        {"CloudDrive", "", dataRoot() / "Shelf"},
    };
    // Worked case: 255 'T's are cut to 240, so the stem plus ".pdf" is 244 bytes and " 2" still
    // fits below 255. For the three-byte title, 1 + 80·3 = 241 would pass 240, so 79 characters
    // are kept: 238 bytes.
    for (const auto& c : cases) {
        // With an empty expected stem only the extension is checked, so the file name test is
        // skipped.
        if (!c.stem.empty()) {
            auto job = pagesJob(document, "Recorder", ExportFormatPDF);
            job->setTitle(c.title);
            // The file name is built from the title alone, without any copy number.
            EXPECT_EQ(job->exportable()->exportedFilename(), c.stem + ".pdf") << c.name;
        }
        for (const auto& road : roads) {
            const std::string where = c.name + " by " + road.plugin;
            // Each road's folder is emptied first, so exactly this case's two copies are counted.
            fs::remove_all(road.folder);
            fs::create_directories(road.folder);
            // Two runs per road and title, so both the first name and the " 2" name are checked.
            for (int run = 0; run < 2; ++run) {
                auto job = pagesJob(document, road.plugin, ExportFormatPDF);
                job->setTitle(c.title);
                start(job);
                if (road.button.empty()) {
                    ASSERT_TRUE(pumpUntil([] { return UIFileChooserController::front() != nullptr; })) << where;
                    settle();
                    std::string error;
                    EXPECT_TRUE(UIFileChooserController::front()->pickFile(road.folder.string(), &error)) << where << ": " << error;
                } else {
                    ASSERT_TRUE(pumpUntil([] { return !UIActionSheet::visibleActionSheets().empty(); })) << where;
                    ASSERT_TRUE(UITestDriver::tapActionSheetButton(road.button)) << where;
                }
                settle();
                // A title that is not UTF-8 cannot go into the export record: that alert is not the copy's.
                UIAlertView::closeAllWithoutNotifying();
                // A picker still in front means the pick failed; cancelling it keeps the next run
                // from finding a stale picker.
                if (auto picker = UIFileChooserController::front()) picker->cancel();
                settle();
            }
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(road.folder)) names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            // Exactly two files: neither run may replace the other or leave an extra one.
            ASSERT_EQ(names.size(), 2u) << where;
            // Sorting puts the " 2" name before the plain one, because a space sorts before '.'.
            if (c.stem.empty()) {
                EXPECT_TRUE(names[0].ends_with(".pdf") && names[1].ends_with(".pdf")) << where << ": " << names[0] << ", " << names[1];
            } else {
                EXPECT_EQ(names, (std::vector<std::string>{c.stem + " 2.pdf", c.stem + ".pdf"})) << where;
            }
        }
    }
}

}  // namespace
}  // namespace folivo::test

namespace folivo::test {
namespace {

// The fax URL carries the file as base64 broken into 64-character lines, with the title and format
// percent-encoded as separate query fields.
TEST(FaxURLTest, TheFileIsBase64InLinesAndTheTitleCannotAddAField) {
    // 100 bytes encode to 4·⌈100/3⌉ = 136 base64 characters, which split into lines of 64, 64 and
    // 8.
    const NSData pdf(100, 0xFB);
    const auto url = DizereVadWorkflow::faxURLString(pdf, "Bills &format=x", ".pdf");
    ASSERT_EQ(url.rfind("dizerevad://open?file=", 0), 0u);
    const auto file = url.substr(22, url.find("&title=") - 22);
    std::vector<size_t> lineLengths;
    // Each line break is "%0D%0A", six characters, so the next line starts six past the break. The
    // last piece is whatever follows the final break.
    for (size_t start = 0;;) {
        const auto end = file.find("%0D%0A", start);
        lineLengths.push_back((end == std::string::npos ? file.size() : end) - start);
        if (end == std::string::npos) break;
        start = end + 6;
    }
    EXPECT_EQ(lineLengths, (std::vector<size_t>{64, 64, 8}));
    // The title's '&', '=' and space come out percent-encoded, so "&format=x" stays inside the
    // title. The real format field follows it.
    EXPECT_EQ(url.substr(url.find("&title=")), "&title=Bills%20%26format%3Dx&format=.pdf");
    // The whole string must still parse as a URL.
    EXPECT_TRUE(NSURL::URLWithString(url));
}

}  // namespace
}  // namespace folivo::test
