// The export and settings forms, the folder picker and the choice list, over the recording
// connector: the forms' layouts, what Send writes, the settings form's sign-in states, the picker's
// pick levels and its failures, the list's choices on the caller's set.
#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "export/ExportContainer.h"
#include "export/ExportDirectoryPickerViewController.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportUserDefaults.h"
#include "export/ExportViewController.h"
#include "export/Exportable.h"
#include "export/MultiSelectTableViewController.h"
#include "store/Settings.h"
#include "support/DataRoot.h"
#include "support/RecordingEngine.h"

namespace folivo::test {
namespace {

// A connector whose listings never answer.
class SilentEngine : public RecorderEngine {
public:
    // Counts each listing request and never answers it, so a picker over this engine waits until
    // its time limit ends the listing.
    void loadContent(const std::shared_ptr<ExportDirectoryItem>&) override { ++listings(); }
    // A function-local static, so every SilentEngine shares one count; SetUp sets it back to zero.
    static int& listings() {
        static int count = 0;
        return count;
    }
};

// Registered for the "Recorder" plugin in SetUp, so the export form built for a Recorder job is
// this type. validate counts its calls and returns accepts, which lets a test make Send stop.
class RecorderExportForm : public ExportViewController {
public:
    bool validate() override {
        ++validations;
        return accepts;
    }
    bool accepts = true;
    int validations = 0;
};

// Records what the forms and pickers report: a count of sends and of cancels, and the title of
// each picked folder, with "(none)" for a null one.
class RecordingFormDelegate : public ExportViewControllerDelegate, public ExportDirectoryPickerViewControllerDelegate {
public:
    void exportViewControllerDidSucceedWithExportContainer(ExportViewController&, const std::shared_ptr<ExportContainer>&) override {
        ++sent;
    }
    void exportViewControllerDidFailWithError(ExportViewController&, const NSError&) override {}
    void exportViewControllerDidCancel(ExportViewController&) override { ++cancelled; }
    void exportDirectoryPickerDidPickDirectory(ExportDirectoryPickerViewController&,
                                               const std::shared_ptr<ExportDirectoryItem>& directory) override {
        picked.push_back(directory ? directory->displayTitle() : "(none)");
    }
    void exportDirectoryPickerDidCancel(ExportDirectoryPickerViewController&) override {}
    int sent = 0;
    int cancelled = 0;
    std::vector<std::string> picked;
};

class ExportFormsTest : public DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // The recording engine is installed and the test's forms are registered before any form is
        // made. SilentEngine is registered by name so a picker can build it.
        RecorderEngine::install();
        Engine::registerEngineClass<SilentEngine>("SilentEngine");
        ExportViewController::registerExportViewControllerForPlugin<RecorderExportForm>("Recorder");
        ExportSettingsViewController::registerExportSettingsFormForPlugin(
            "Recorder", [](const std::string& plugin) { return std::make_shared<ExportSettingsViewController>(plugin); });
        registerExportForms();
        // An empty change set gives each test the default Recorder row: credentials needed, folder
        // required, auto-upload supported.
        setRecorderRow({});
        SilentEngine::listings() = 0;
        auto& script = RecorderEngine::script();
        // The root lists two folders and one file, three entries in all, which the picker tests
        // wait for. "Work" holds one folder, "2026", and "2026" and "Home" are empty.
        script.folders["/"] = {RecorderEngine::folder("Work", "/Work"), RecorderEngine::folder("Home", "/Home"),
                               ExportDirectoryItem::fileWithDisplayTitleEngineObject("notes.txt", Value("/notes.txt"))};
        script.folders["/Work"] = {RecorderEngine::folder("2026", "/Work/2026")};
        script.folders["/Work/2026"] = {};
        script.folders["/Home"] = {};
        // A key window with a plain root controller gives the forms something to be presented
        // from.
        window = std::make_shared<UIWindow>();
        window->setRootViewController(std::make_shared<UIViewController>());
        window->makeKeyAndVisible();
        UITestDriver::pump();
    }
    void TearDown() override {
        // Alerts are closed without notifying first, so no alert calls back into a form while the
        // window is being torn down.
        UIAlertView::closeAllWithoutNotifying();
        window.reset();
        UITestDriver::reset();
        RunLoop::main().reset();
        ExportSettingsViewController::unregisterExportSettingsFormForPlugin("Recorder");
        // The registry entry is replaced with a factory that returns null, so a later test cannot
        // get this file's form type by that name.
        ExportViewController::Registry::shared().registerClass("RecorderExportViewController", [] { return nullptr; });
        RecorderEngine::uninstall();
        DataRootTest::TearDown();
    }

    // The Recorder's row (folders, auto-upload) with these entries changed, and the Silent row.
    void setRecorderRow(const Value::Dictionary& changes) {
        // Each call starts again from the bundled table, so a change made for one case does not
        // carry over into the next.
        Value table = ExportInfo::bundledTable();
        Value::Dictionary row{{"title", Value("Recorder")},
                              {"needsCredentials", Value(true)},
                              {"requiresFolder", Value(true)},
                              {"supportsAutoUpload", Value(true)}};
        // insert_or_assign lets a change replace a default or add a new key such as
        // "hierarchyLevel".
        for (const auto& [key, value] : changes) row.insert_or_assign(key, value);
        table.asDictionary().insert_or_assign("Recorder", Value(row));
        // The "Silent" row requires a folder but asks for no credentials.
        table.asDictionary().insert_or_assign("Silent", Value(Value::Dictionary{{"title", Value("Silent")}, {"requiresFolder", Value(true)}}));
        ExportInfo::setSharedExportInfoForTesting(table);
    }

    // The exportables are titled "Scan 1", "Scan 2" and so on, with uids counting up from "uid0".
    // The job is sent to the Recorder plugin unless another is named.
    static std::shared_ptr<ExportContainer> job(int exportables, const std::string& plugin = "Recorder") {
        std::vector<std::shared_ptr<Exportable>> items;
        for (int i = 0; i < exportables; ++i)
            items.push_back(Exportable::initWithTitleTypeUID("Scan " + std::to_string(i + 1), "Document", "uid" + std::to_string(i)));
        auto container = ExportContainer::initWithExportables(std::move(items));
        container->setPlugin(plugin);
        return container;
    }

    // Shows the controller as the root of a navigation stack presented full screen.
    std::shared_ptr<UINavigationController> present(const std::shared_ptr<UIViewController>& controller) {
        // The pump afterwards lets the presentation finish, so the form's table and navigation
        // items can be read at once.
        auto navigation = std::make_shared<UINavigationController>();
        navigation->pushViewControllerAnimated(controller, false);
        window->rootViewController()->presentViewControllerAnimatedCompletion(navigation, false);
        UITestDriver::pump();
        return navigation;
    }

    std::shared_ptr<RecorderExportForm> exportForm(const std::shared_ptr<ExportContainer>& container) {
        // The cast gives null if the registry built another form type; EXPECT records that failure
        // without stopping the test.
        auto form = std::dynamic_pointer_cast<RecorderExportForm>(ExportViewController::exportViewControllerForExportContainer(container));
        EXPECT_TRUE(form);
        if (form) form->setDelegate(delegate);
        return form;
    }

    // Collects the title of every row, section by section, in table order.
    static std::vector<std::string> rowTitles(const std::shared_ptr<FormViewController>& form) {
        std::vector<std::string> titles;
        auto table = form->tableView();
        for (long s = 0; s < table->numberOfSections(); ++s)
            for (long r = 0; r < table->numberOfRowsInSection(s); ++r)
                titles.push_back(form->elementAtIndexPath(NSIndexPath::indexPathForRowInSection(r, s))->title());
        return titles;
    }

    static std::vector<std::string> alertBodies() {
        std::vector<std::string> bodies;
        // Each visible alert is written as "title: message", the form the error tests compare
        // against.
        for (const auto& alert : UIAlertView::visibleAlertViews()) bodies.push_back(alert->title() + ": " + alert->message());
        return bodies;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<RecordingFormDelegate> delegate = std::make_shared<RecordingFormDelegate>();
};

TEST_F(ExportFormsTest, TheExportFormShowsTitleAndFolderRowsAsTheJobAndThePluginAsk) {
    struct Case {
        int exportables;
        bool requiresFolder;
        bool alone;
        std::vector<std::string> rows;
    };
    // The Title row shows only for a single exportable, and the Folder row only when the plugin
    // requires a folder. "alone" decides whether the form is the root of its stack: for example,
    // two exportables with no folder give no rows at all.
    const Case cases[] = {
        {1, true, true, {"Title", "Folder"}},   {1, false, true, {"Title"}},  {2, true, true, {"Folder"}},
        {2, false, false, {}},                  {1, true, false, {"Title", "Folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.exportables) + (c.requiresFolder ? " folder" : " no folder") + (c.alone ? " alone" : " pushed"));
        // The Recorder row is set before the form is made, so each case's form reads that case's
        // requiresFolder.
        setRecorderRow({{"requiresFolder", Value(c.requiresFolder)}});
        auto form = exportForm(job(c.exportables));
        std::shared_ptr<UINavigationController> navigation;
        if (c.alone) {
            navigation = present(form);
        } else {
            // The form is pushed above another screen, so it is not the stack's only screen and
            // gets no Cancel button.
            navigation = present(std::make_shared<UIViewController>());
            navigation->pushViewControllerAnimated(form, false);
            UITestDriver::pump();
        }
        EXPECT_EQ(rowTitles(form), c.rows);
        EXPECT_EQ(form->title(), "Recorder");
        // titleEntry is present exactly when the job has one exportable.
        EXPECT_EQ(static_cast<bool>(form->titleEntry()), c.exportables == 1);
        auto item = form->navigationItem();
        ASSERT_TRUE(item->rightBarButtonItem());
        EXPECT_EQ(item->rightBarButtonItem()->title(), "Send");
        EXPECT_EQ(static_cast<bool>(item->leftBarButtonItem()), c.alone) << "Cancel only as the stack's only screen";
        // The form is dismissed so the next case presents onto an empty root.
        window->rootViewController()->dismissViewControllerAnimatedCompletion(false);
        UITestDriver::pump();
    }
}

TEST_F(ExportFormsTest, SendTrimsBlanksKeepsABlankTitlesJobTitleAndRemembersTheFolderOnlyOnSend) {
    struct Case {
        std::string typed;
        std::string sent;
    };
    // Only spaces are trimmed, and from both ends: " x " is sent as "x", but a tab or newline at
    // an end is kept. An empty or all-space title is replaced by the job's own title, "Scan 1".
    const Case cases[] = {{" x ", "x"}, {"\tx ", "\tx"}, {"x\n", "x\n"}, {"", "Scan 1"}, {"   ", "Scan 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        auto container = job(1);
        auto form = exportForm(container);
        present(form);
        form->titleEntry()->setTextValue(c.typed);
        form->send();
        EXPECT_EQ(container->title(), c.sent);
        window->rootViewController()->dismissViewControllerAnimatedCompletion(false);
        UITestDriver::pump();
    }
    // Each of the five sends reached the delegate.
    EXPECT_EQ(delegate->sent, 5);

    // A picked folder is the destination, remembered only once the user sends.
    auto defaults = ExportUserDefaults::defaultsForPlugin("Recorder");
    auto container = job(1);
    auto form = exportForm(container);
    present(form);
    // Before anything is remembered, the folder label shows the plugin's root title.
    EXPECT_EQ(form->directoryLabel()->value(), "Recorder") << "the root folder before anything is remembered";
    form->setDirectory(RecorderEngine::folder("Work", "/Work"));
    // Choosing a folder on the form stores nothing yet; the stored default is still the root.
    EXPECT_EQ(defaults->directoryForType(ExportUserDefaults::DefaultDirectory)->displayTitle(), "Recorder");
    form->accepts = false;
    // With validate refusing, Send calls validate once and reports nothing to the delegate.
    form->send();
    EXPECT_EQ(form->validations, 1);
    EXPECT_EQ(delegate->sent, 5) << "a refusing validate stops the send";
    form->accepts = true;
    form->send();
    EXPECT_EQ(delegate->sent, 6);
    // The destination is the picked folder's engine path, and it is remembered only after this
    // accepted send.
    EXPECT_EQ(container->destinationID(), "/Work");
    EXPECT_EQ(defaults->directoryForType(ExportUserDefaults::DefaultDirectory)->displayTitle(), "Work");
    window->rootViewController()->dismissViewControllerAnimatedCompletion(false);
    UITestDriver::pump();

    // Several exportables keep their title; without a folder row the remembered folder goes.
    setRecorderRow({{"requiresFolder", Value(false)}});
    container = job(2);
    // With two exportables there is no Title row, so the job's own title must come through Send
    // unchanged.
    const std::string title = container->title();
    form = exportForm(container);
    present(form);
    form->send();
    EXPECT_EQ(container->title(), title);
    EXPECT_FALSE(container->destinationID());
    EXPECT_EQ(defaults->directoryForType(ExportUserDefaults::DefaultDirectory)->displayTitle(), "Recorder");
}

TEST_F(ExportFormsTest, TheFolderRowOpensThePickerAndAPickedFolderComesBackToTheForm) {
    auto container = job(1);
    auto form = exportForm(container);
    auto navigation = present(form);
    // The picker opens on the root. Select picks the folder shown, so the form gets the root back,
    // labelled "Recorder".
    form->chooseDirectory();
    UITestDriver::pump();
    auto picker = std::dynamic_pointer_cast<ExportDirectoryPickerViewController>(navigation->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return picker->content().size() == 3; }));
    ASSERT_TRUE(UITestDriver::tap("Select"));
    UITestDriver::pump();
    EXPECT_EQ(navigation->topViewController(), form);
    EXPECT_EQ(form->directoryLabel()->value(), "Recorder");
}

TEST_F(ExportFormsTest, CancellingTheSettingsOpenedFromTheExportFormCancelsTheExport) {
    auto form = exportForm(job(1));
    present(form);
    form->showSettings();
    UITestDriver::pump();
    // The settings open in their own navigation stack presented over the export form.
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(form->presentedViewController());
    ASSERT_TRUE(navigation);
    auto settings = std::dynamic_pointer_cast<ExportSettingsViewController>(navigation->topViewController());
    ASSERT_TRUE(settings);
    // Cancelling the settings ends the whole export: the delegate is told it was cancelled, the
    // settings are dismissed and nothing is sent.
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->cancelled == 1; }));
    EXPECT_FALSE(form->presentedViewController());
    EXPECT_EQ(delegate->sent, 0);
}

TEST_F(ExportFormsTest, TheSettingsFormFollowsSignInFailureAndSignOut) {
    auto defaults = ExportUserDefaults::defaultsForPlugin("Recorder");
    auto settings = ExportSettingsViewController::exportSettingsViewControllerForPlugin("Recorder");
    present(settings);
    auto done = settings->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    // Builds one line from the login button title, the login footer, the auto-upload switch's
    // value and whether it is enabled, whether the folder label is shown, and whether Done is
    // enabled.
    auto state = [&] {
        return settings->loginButton()->title() + " | " + settings->loginSection()->footer() + " | switch " +
               (settings->autoUploadEnabledElement()->boolValue() ? "on" : "off") +
               (settings->autoUploadEnabledElement()->isEnabled() ? "" : " disabled") + " | folder " +
               (settings->directoryLabel()->isHidden() ? "hidden" : "shown") + " | Done " + (done->isEnabled() ? "on" : "off");
    };
    EXPECT_EQ(state(), "Login |  | switch off disabled | folder hidden | Done off");
    // The scripted failure makes the next sign-in fail. The form then marks the credentials as
    // incorrect and shows the failure footer, while the switch and Done stay off.
    RecorderEngine::script().loginFailure = std::optional<NSError>(RecorderEngine::error(401, "Wrong password"));
    ASSERT_TRUE(UITestDriver::tap("Login"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return settings->incorrectCredentials(); }));
    EXPECT_EQ(state(), "Login | Failed to login into Recorder. | switch off disabled | folder hidden | Done off");

    UITestDriver::pump();
    // Tapping Login a second time ends with the script signed in, and the button becomes "Clear
    // login".
    ASSERT_TRUE(UITestDriver::tap("Login"));
    ASSERT_TRUE(RunLoop::main().runUntil([] { return RecorderEngine::script().signedIn; }));
    UITestDriver::pump();
    EXPECT_EQ(state(), "Clear login | Recorder login info is saved. | switch off | folder hidden | Done on");

    // Turning auto-upload on stores it in the plugin defaults at once and shows the folder label,
    // which starts at the root.
    ASSERT_TRUE(UITestDriver::tap("Automatically upload"));
    UITestDriver::pump();
    EXPECT_TRUE(defaults->isAutoUploadEnabled());
    EXPECT_EQ(state(), "Clear login | Recorder login info is saved. | switch on | folder shown | Done on");
    EXPECT_EQ(settings->directoryLabel()->value(), "Recorder");

    UITestDriver::pump();
    // Signing out calls logout once and turns auto-upload off. The form goes back to its
    // signed-out look, with the failure footer.
    ASSERT_TRUE(UITestDriver::tap("Clear login"));
    UITestDriver::pump();
    EXPECT_EQ(RecorderEngine::script().logouts, 1);
    EXPECT_FALSE(defaults->isAutoUploadEnabled());
    EXPECT_EQ(state(), "Login | Failed to login into Recorder. | switch off disabled | folder hidden | Done off");

    // Signed in elsewhere while the app was away: becoming active shows it.
    RecorderEngine::script().signedIn = true;
    // The form reads the sign-in state again when the application becomes active, so a sign-in
    // made elsewhere shows without any tap.
    NSNotificationCenter::defaultCenter().postNotificationNameObject(std::string(UIApplicationDidBecomeActiveNotification), nullptr);
    EXPECT_EQ(state(), "Clear login | Recorder login info is saved. | switch off | folder hidden | Done on");
}

TEST_F(ExportFormsTest, AnAutoUploadFolderPickedInTheSettingsIsRememberedAtOnce) {
    RecorderEngine::script().signedIn = true;
    auto defaults = ExportUserDefaults::defaultsForPlugin("Recorder");
    defaults->setAutoUploadEnabled(true);
    auto settings = ExportSettingsViewController::exportSettingsViewControllerForPlugin("Recorder");
    auto navigation = present(settings);
    // The script is already signed in and auto-upload is on, so the form can open the auto-upload
    // folder picker.
    settings->chooseAutoUploadFolder();
    UITestDriver::pump();
    auto picker = std::dynamic_pointer_cast<ExportDirectoryPickerViewController>(navigation->topViewController());
    ASSERT_TRUE(picker && RunLoop::main().runUntil([&] { return picker->content().size() == 3; }));
    // Row 1 of the root listing is "Home". Since Home is empty, the test waits for its one listing
    // request and for the overlay to go, rather than for any row count.
    ASSERT_TRUE(UITestDriver::selectRow(1));
    UITestDriver::pump();
    picker = std::dynamic_pointer_cast<ExportDirectoryPickerViewController>(navigation->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), "Home");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return picker->loadRequests() == 1 && !UITestDriver::findView("Loading"); }));
    ASSERT_TRUE(UITestDriver::tap("Select"));
    UITestDriver::pump();
    EXPECT_EQ(navigation->topViewController(), settings);
    // Unlike the export form's folder, the auto-upload folder is stored as soon as it is picked,
    // with no Send.
    EXPECT_EQ(defaults->directoryForType(ExportUserDefaults::AutoUploadDirectory)->displayTitle(), "Home");
    EXPECT_EQ(settings->directoryLabel()->value(), "Home");
}

TEST_F(ExportFormsTest, TheEmailFormStoresWhatWasTypedAsItWasTyped) {
    Settings::sharedSettings().setDefaultEmailTo("old@example.com");
    auto form = std::dynamic_pointer_cast<EmailExportSettingsViewController>(
        ExportSettingsViewController::exportSettingsViewControllerForPlugin("Email"));
    ASSERT_TRUE(form);
    auto navigation = present(form);
    auto done = form->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    // The email form has no connector, so Done is enabled without any sign-in.
    EXPECT_TRUE(done->isEnabled()) << "no connector: nothing to sign in to";
    EXPECT_EQ(rowTitles(form), (std::vector<std::string>{"To", "Cc", "Bcc", "Customize signature"}));
    EXPECT_EQ(form->toEntry()->textValue(), "old@example.com");
    form->toEntry()->setTextValue(" a@example.com; b@example.com ");
    form->bccEntry()->setTextValue("not an address");
    form->signatureMultiline()->setTextValue("Best,\nAnn");
    // The fields are checked only after the form is dismissed. They are expected exactly as typed:
    // spaces kept, and no check that an entry is an address. The untouched Cc is expected empty.
    window->rootViewController()->dismissViewControllerAnimatedCompletion(false);
    UITestDriver::pump();
    auto& settings = Settings::sharedSettings();
    EXPECT_EQ(settings.defaultEmailTo(), " a@example.com; b@example.com ");
    EXPECT_EQ(settings.defaultEmailCc(), "");
    EXPECT_EQ(settings.defaultEmailBcc(), "not an address");
    EXPECT_EQ(settings.defaultEmailSignature(), "Best,\nAnn");

    auto twitter = ExportSettingsViewController::exportSettingsViewControllerForPlugin("Twitter");
    present(twitter);
    // This form has a single section, whose footer sends the user to the system settings.
    ASSERT_EQ(twitter->root()->sections().size(), 1u);
    EXPECT_EQ(twitter->root()->sections()[0]->footer(), "Please go to the iOS settings to change your Twitter account.");
    EXPECT_NE(UITestDriver::screenDump().find("Footer \"Please go to the iOS settings to change your Twitter account.\""), std::string::npos)
        << UITestDriver::screenDump();
    // Only the forms registered here exist. A connector without a registered settings form reports
    // none.
    EXPECT_FALSE(ExportSettingsViewController::pluginHasSettingsController("Dropbox")) << "a connector registers its own";
}

// ---------------------------------------------------------------------------------------------
// The folder picker

TEST_F(ExportFormsTest, ThePickLevelDecidesWhetherATapOpensOrPicks) {
    // The hierarchyLevel key sets the pick level. With no level, taps open folders and Select
    // picks the one shown. At level 0, tapping a root row picks it. At level 1, tapping "Work"
    // opens it, and tapping "2026" there picks it.
    struct Case {
        std::optional<int> level;
        // The folder picked by: tap "Work" in the first picker, then "2026" in the second, then Select.
        std::vector<std::string> picked;
        bool selectButton;
    };
    const Case cases[] = {{std::nullopt, {"2026"}, true}, {0, {"Work"}, false}, {1, {"2026"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level ? "level " + std::to_string(*c.level) : std::string("no level"));
        // The level is written as a 64-bit integer under "hierarchyLevel". With no level the row
        // is left at its defaults.
        setRecorderRow(c.level ? Value::Dictionary{{"hierarchyLevel", Value(static_cast<int64_t>(*c.level))}} : Value::Dictionary{});
        delegate->picked.clear();
        // Each case gets its own engine and its own first picker, so no listing is carried over
        // from an earlier case.
        RecorderEngine engine;
        auto first = ExportDirectoryPickerViewController::initWithEngineClass(engine);
        first->setDelegate(delegate);
        auto navigation = present(first);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->content().size() == 3; }));
        EXPECT_EQ(static_cast<bool>(first->navigationItem()->rightBarButtonItem()), c.selectButton);
        auto table = first->tableView();
        auto cell = [&](long row) { return table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)); };
        // A folder row shows a disclosure arrow only when tapping it opens a further picker, which
        // it does not at level 0.
        EXPECT_EQ(cell(0)->accessoryType(), c.level == 0 ? UITableViewCellAccessoryType::None : UITableViewCellAccessoryType::DisclosureIndicator);
        EXPECT_FALSE(cell(2)->textLabel()->isEnabled()) << "a file is greyed";
        EXPECT_EQ(cell(2)->accessoryType(), UITableViewCellAccessoryType::None);
        // The file row is greyed, has no accessory and cannot be selected.
        EXPECT_FALSE(UITestDriver::selectRow(2)) << "a file cannot be chosen";
        EXPECT_NE(UITestDriver::screenDump().find("Row 0.2 \"notes.txt\" (disabled)"), std::string::npos) << UITestDriver::screenDump();

        ASSERT_TRUE(UITestDriver::selectRow(0));
        UITestDriver::pump();
        auto second = std::dynamic_pointer_cast<ExportDirectoryPickerViewController>(navigation->topViewController());
        // At level 0 the tap picks "Work" where it stands, so no new picker is pushed.
        if (c.level == 0) {
            EXPECT_EQ(second, first);
        } else {
            ASSERT_TRUE(second && second != first);
            EXPECT_EQ(second->title(), "Work");
            EXPECT_EQ(second->currentHierarchyLevel(), 1u);
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return second->content().size() == 1; }));
            ASSERT_TRUE(UITestDriver::selectRow(0));
            UITestDriver::pump();
            // With no level, tapping "2026" opens a third picker. That folder is empty, so the
            // choice is made with Select.
            if (!c.level) {
                auto third = std::dynamic_pointer_cast<ExportDirectoryPickerViewController>(navigation->topViewController());
                ASSERT_TRUE(third && third != second);
                ASSERT_TRUE(RunLoop::main().runUntil([&] { return third->loadRequests() == 1 && !UITestDriver::findView("Loading"); }));
                EXPECT_EQ(third->tableView()->numberOfRowsInSection(0), 0) << "an empty folder lists nothing";
                ASSERT_TRUE(UITestDriver::tap("Select"));
            }
        }
        EXPECT_EQ(delegate->picked, c.picked);
        // Coming back does not list the folder again.
        ASSERT_TRUE(UITestDriver::tapBackButton() || c.level == 0);
        UITestDriver::pump();
        // Going back shows the first picker's earlier listing; it never asked the engine a second
        // time.
        EXPECT_EQ(first->loadRequests(), 1);
        window->rootViewController()->dismissViewControllerAnimatedCompletion(false);
        UITestDriver::pump();
    }
}

TEST_F(ExportFormsTest, AListingErrorIsToldAndThePickerStays) {
    // Removing the "/Work" listing makes opening that folder fail.
    RecorderEngine::script().folders.erase("/Work");
    RecorderEngine engine;
    auto first = ExportDirectoryPickerViewController::initWithEngineClass(engine);
    first->setDelegate(delegate);
    auto navigation = present(first);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return first->content().size() == 3; }));
    ASSERT_TRUE(UITestDriver::selectRow(0));
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !UIAlertView::visibleAlertViews().empty(); }));
    EXPECT_EQ(alertBodies(), std::vector<std::string>{"Error: No such folder: /Work"});
    EXPECT_FALSE(UITestDriver::findView("Loading")) << "the overlay is gone";
    UIAlertView::closeAllWithoutNotifying();
    // After the error the pushed picker stays on the stack, and going back shows the root listing
    // still holding its three entries.
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    ASSERT_TRUE(UITestDriver::tapBackButton());
    UITestDriver::pump();
    EXPECT_EQ(navigation->topViewController(), first);
    EXPECT_EQ(first->content().size(), 3u);
}

TEST_F(ExportFormsTest, AListingThatNeverAnswersEndsAfterTheTimeLimitAndALateAnswerIsIgnored) {
    // Virtual time lets the time limit pass without a real wait. Real time is set back at the end
    // of the test.
    DispatchClock::useVirtualTime();
    SilentEngine engine;
    auto picker = ExportDirectoryPickerViewController::initWithEngineClass(engine);
    present(picker);
    // Presenting the picker asks for exactly one listing, and the loading overlay stays up while
    // it waits.
    ASSERT_EQ(SilentEngine::listings(), 1);
    EXPECT_TRUE(UITestDriver::findView("Loading"));
    // One unit short of the limit no alert is shown yet; two units later the limit has passed and
    // the timeout alert is up.
    RunLoop::main().runFor(ExportDirectoryPickerViewController::kDefaultTimeLimit - 1);
    EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
    RunLoop::main().runFor(2);
    UITestDriver::pump();
    EXPECT_EQ(alertBodies(), std::vector<std::string>{"Error: The folder list did not arrive in time."});
    EXPECT_FALSE(UITestDriver::findView("Loading"));
    // An answer delivered after the timeout is ignored, so the content stays empty.
    picker->engineDidLoadContentForDirectory(*picker->engine(), {RecorderEngine::folder("Late", "/Late")}, picker->currentDirectory());
    EXPECT_TRUE(picker->content().empty()) << "a late answer is ignored";
    DispatchClock::useRealTime();
}

// ---------------------------------------------------------------------------------------------
// The choice list

TEST(ChoiceList, TheCodecSortsJoinsTrimsAndSplits) {
    using Set = std::set<std::string>;
    // Choices are joined with ", " in the set's byte order, which puts "Alpha" before "beta". An
    // empty set gives an empty string.
    EXPECT_EQ(MultiSelectTableViewController::stringFromChoices(Set{"beta", "Alpha", "gamma"}), "Alpha, beta, gamma");
    EXPECT_EQ(MultiSelectTableViewController::stringFromChoices(Set{}), "");
    struct Case {
        std::string text;
        Set choices;
    };
    // Splitting on commas trims each piece and drops empty ones. Case is kept, so "Tax" and "tax"
    // stay two choices. Unicode space and line-break characters are trimmed from a piece's ends
    // but kept inside it, and a piece holding only such a character gives no choice.
    const Case cases[] = {
        {" a , b,, c ,", {"a", "b", "c"}},
        {"Tax, tax", {"Tax", "tax"}},
        {"", {}},
        {"\u00a0Home\u00a0,\u3000Work\u2028", {"Home", "Work"}},
        {"\u2029x\u0085, \u2003y\u200a", {"x", "y"}},
        {"\u00a0", {}},
        {"in\u00a0side", {"in\u00a0side"}},
    };
    for (const auto& c : cases) EXPECT_EQ(MultiSelectTableViewController::choicesFromString(c.text), c.choices) << c.text;
}

// Counts each call to selectedChoicesUpdated, so the test can check how many taps reported a
// change.
class CountingList : public MultiSelectTableViewController {
public:
    using MultiSelectTableViewController::MultiSelectTableViewController;
    void selectedChoicesUpdated() override { ++updates; }
    int updates = 0;
};

TEST_F(ExportFormsTest, TheChoiceListChangesTheCallersSetAtOnce) {
    // The list is given the caller's own set, so the test checks the set itself after each tap
    // rather than reading the list.
    auto chosen = std::make_shared<std::set<std::string>>(std::set<std::string>{"b"});
    auto list = std::make_shared<CountingList>(std::vector<std::string>{"a", "b", "c"},
                                               std::vector<std::string>{"Alpha", "Beta", "Gamma"}, chosen);
    present(list);
    auto checked = [&] {
        std::string marks;
        auto table = list->tableView();
        for (long r = 0; r < 3; ++r) {
            auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(r, 0));
            marks += cell->accessoryType() == UITableViewCellAccessoryType::Checkmark ? "x" : "-";
        }
        return marks;
    };
    EXPECT_EQ(checked(), "-x-");
    EXPECT_TRUE(UITestDriver::findView("Beta")) << "the rows show the titles";
    // Without exclusive selection a tap toggles one choice: tapping "a" adds it, and tapping "b"
    // removes it.
    ASSERT_TRUE(UITestDriver::selectRow(0));
    EXPECT_EQ(*chosen, (std::set<std::string>{"a", "b"}));
    ASSERT_TRUE(UITestDriver::selectRow(1));
    EXPECT_EQ(*chosen, (std::set<std::string>{"a"}));
    EXPECT_EQ(checked(), "x--");

    list->setExclusiveSelection(true);
    // With exclusive selection a tap replaces the whole set with the tapped choice. Tapping the
    // only chosen row again leaves it chosen.
    ASSERT_TRUE(UITestDriver::selectRow(2));
    EXPECT_EQ(*chosen, (std::set<std::string>{"c"}));
    EXPECT_EQ(checked(), "--x");
    ASSERT_TRUE(UITestDriver::selectRow(2));
    EXPECT_EQ(*chosen, (std::set<std::string>{"c"})) << "the one choice stays";
    EXPECT_EQ(checked(), "--x");
    // Four taps are expected to give three updates.
    EXPECT_EQ(list->updates, 3);
}

}  // namespace
}  // namespace folivo::test
