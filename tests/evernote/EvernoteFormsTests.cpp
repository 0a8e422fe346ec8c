// The note service's settings and export forms: their rows, what they store and what they put
// into the job, and the connection's failure prompts.

#include "NotesTestSupport.h"
#include "Forms/FormBooleanElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormLabelElement.h"
#include "Forms/FormMultilineElement.h"
#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "plugins/evernote/EvernoteEngine.h"
#include "plugins/evernote/EvernoteForms.h"

namespace {

// An exportable whose keywords() are a fixed set, so each test decides which tags a file brings to
// the form. The title is "Scan", the type is "document" and there is no UID.
class TaggedExportable : public Exportable {
public:
    TaggedExportable(std::set<std::string> tags) : Exportable("Scan", "document", std::nullopt), tags_(std::move(tags)) {}
    std::set<std::string> keywords() const override { return tags_; }

private:
    std::set<std::string> tags_;
};

// Counts cancels and ignores success and failure, so the prompt test can tell whether answering an
// alert ended the export as a cancel.
struct FormDelegate : ExportViewControllerDelegate {
    int cancels = 0;
    void exportViewControllerDidSucceedWithExportContainer(ExportViewController&, const std::shared_ptr<ExportContainer>&) override {}
    void exportViewControllerDidFailWithError(ExportViewController&, const NSError&) override {}
    void exportViewControllerDidCancel(ExportViewController&) override { ++cancels; }
};

class EvernoteFormsTest : public folivo::test::DataRootTest {
protected:
    // Alerts are closed without notifying, so an alert left over from one test cannot call its
    // delegate once that test has ended. The UI driver is reset before the data root is torn down.
    void TearDown() override {
        UIAlertView::closeAllWithoutNotifying();
        UITestDriver::reset();
        folivo::test::DataRootTest::TearDown();
    }
    // Makes one TaggedExportable per entry, so exportForm({{}, {}}) gives two files with no tags.
    // The container gets an empty options dictionary, which preparing for sending and location
    // updates then write into. view() is called so the rows exist before tests read them.
    std::shared_ptr<EvernoteExportViewController> exportForm(std::vector<std::set<std::string>> tagsPerFile) {
        std::vector<std::shared_ptr<Exportable>> exportables;
        for (auto& tags : tagsPerFile) exportables.push_back(std::make_shared<TaggedExportable>(tags));
        auto container = ExportContainer::initWithExportables(exportables);
        container->setPlugin("Evernote");
        container->setPluginOptions(std::make_shared<Value::Dictionary>());
        auto form = std::make_shared<EvernoteExportViewController>();
        form->setExportContainer(container);
        form->view();  // loads it
        return form;
    }
};

TEST_F(EvernoteFormsTest, SettingsShowMiscAndStoreWhateverClosedThem) {
    EvernoteEngine().setDefaultTags("scan, inbox");
    auto form = std::make_shared<EvernoteExportSettingsViewController>();
    form->view();
    // The Misc section is taken as the last one, whatever sections come before it.
    auto misc = form->root()->sectionWithIndex(form->root()->sections().size() - 1);
    EXPECT_EQ(misc->title(), "Misc");
    ASSERT_EQ(misc->elements().size(), 2u);
    EXPECT_EQ(form->defaultTagsElement()->title(), "Default tags");
    EXPECT_EQ(form->defaultTagsElement()->textValue(), "scan, inbox");
    EXPECT_EQ(form->defaultTagsElement()->placeholder(), "Comma-separated tags");
    EXPECT_EQ(form->locationElement()->title(), "Add location");
    EXPECT_FALSE(form->locationElement()->boolValue());

    form->defaultTagsElement()->setTextValue(" receipts ,tax");
    form->locationElement()->setBoolValue(true);
    // Only viewWillDisappear is checked for writing the rows to the user defaults. The text is
    // stored with its spaces, untrimmed.
    form->viewWillDisappear(false);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("EvernoteDefaultTags"), " receipts ,tax") << "kept as typed";
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey("EvernoteShareLocation"));
}

// The second case shows that duplicates stay in the row text ("tax, tax, inbox") but are sent only
// once. The third shows that empty defaults leave just the document's tags, with no stray
// separator.
TEST_F(EvernoteFormsTest, TheTagRowJoinsTheDocumentsTagsAndTheDefaultTags) {
    const struct {
        std::string defaults;
        std::set<std::string> documentTags;
        std::string row;
        std::vector<std::string> sent;
    } cases[] = {
        {"scan, inbox", {"work", "tax"}, "scan, inbox, tax, work", {"inbox", "scan", "tax", "work"}},
        {"tax, inbox", {"tax"}, "tax, tax, inbox", {"inbox", "tax"}},
        {"", {"work"}, "work", {"work"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EvernoteEngine().setDefaultTags(c.defaults);
        auto form = exportForm({c.documentTags});
        EXPECT_EQ(form->tags(), c.row);
        // The row is given the joined text before sending, as the chooser would leave it.
        form->tagLabel()->setValue(form->tags());
        form->prepareExportDataForSending();
        std::vector<std::string> sent;
        for (const auto& tag : form->exportContainer()->pluginOptions()->at(std::string(EvernotePluginOptionTagNames)).asArray())
            sent.push_back(*tag.stringValue());
        // Sorted, because only which names are sent is checked, not their order.
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(EvernoteFormsTest, TheDescriptionIsWrittenOnlyWhenThereIsOneAndTheChooserKeepsOrReplacesTheRow) {
    auto form = exportForm({{"work"}});
    EXPECT_EQ(form->titleForDirectoryLabel(), "Notebook");
    EXPECT_EQ(form->tagLabel()->title(), "Tags");
    EXPECT_EQ(form->descriptionMultiline()->title(), "Description");
    // With an empty description, preparing adds no description key at all rather than an empty
    // string.
    form->prepareExportDataForSending();
    EXPECT_FALSE(form->exportContainer()->pluginOptions()->count(std::string(EvernotePluginOptionDescription)));
    form->descriptionMultiline()->setTextValue("Tax & receipts");
    form->prepareExportDataForSending();
    EXPECT_EQ(form->exportContainer()->pluginOptions()->at(std::string(EvernotePluginOptionDescription)).stringValue(), "Tax & receipts");

}

TEST_F(EvernoteFormsTest, TheTagChooserKeepsTheRowOnCancelAndReplacesItOnDone) {
    auto form = exportForm({{"work"}});
    auto navigation = UINavigationController::initWithRootViewController(form);
    // Fires the tag row's onSelected handler, which is expected to push the chooser onto the
    // navigation controller. It returns null when the top controller is not a chooser, so the
    // ASSERT below reports that, and view() loads the chooser's table.
    auto openChooser = [&] {
        form->tagLabel()->onSelected()(*form->tagLabel());
        auto chooser = std::dynamic_pointer_cast<EvernoteMultiSelectTableViewController>(navigation->topViewController());
        if (!chooser) return chooser;
        chooser->view();
        return chooser;
    };

    auto chooser = openChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->title(), "Evernote Tags");
    EXPECT_FALSE(chooser->exclusiveSelection());
    EXPECT_EQ(*chooser->selectedChoices(), std::set<std::string>{"work"}) << "starts from the row";
    EXPECT_EQ(chooser->tableView()->dataSource()->tableViewTitleForHeaderInSection(*chooser->tableView(), 0), "Evernote Tags");
    chooser->selectedChoices()->insert("tax");
    // Cancel pops the chooser and drops the added "tax", so the row still reads "work".
    chooser->navigationItem()->leftBarButtonItem()->performTap();  // Cancel
    EXPECT_EQ(navigation->topViewController(), form);
    EXPECT_EQ(form->tagLabel()->value(), "work");

    chooser = openChooser();
    ASSERT_TRUE(chooser);
    chooser->selectedChoices()->erase("work");
    chooser->selectedChoices()->insert("tax");
    chooser->selectedChoices()->insert("Receipts");
    // Done writes the selection back in set order, joined by ", ". "Receipts" comes before "tax"
    // because uppercase letters sort before lowercase ones.
    chooser->navigationItem()->rightBarButtonItem()->performTap();  // Done
    EXPECT_EQ(navigation->topViewController(), form);
    EXPECT_EQ(form->tagLabel()->value(), "Receipts, tax");
}

TEST_F(EvernoteFormsTest, LocationGoesIntoTheJobOnlyWhileSharing) {
    auto form = exportForm({{}});
    // Before sharing is turned on, a location update writes nothing into the options.
    form->locationManagerDidUpdateLocations({CLLocation(48.5, -2.25)});
    EXPECT_FALSE(form->exportContainer()->pluginOptions()->count(std::string(EvernotePluginOptionLatitude)));
    EvernoteEngine().setIsSharingLocation(true);
    // With two locations, the last one (48.5, -2.25) is written, not the first (1, 2).
    form->locationManagerDidUpdateLocations({CLLocation(1, 2), CLLocation(48.5, -2.25)});
    EXPECT_EQ(form->exportContainer()->pluginOptions()->at(std::string(EvernotePluginOptionLatitude)).doubleValue(), 48.5);
    EXPECT_EQ(form->exportContainer()->pluginOptions()->at(std::string(EvernotePluginOptionLongitude)).doubleValue(), -2.25);
}

TEST_F(EvernoteFormsTest, SeveralFilesAlwaysValidate) {
    // Two untagged files validate without raising any alert.
    EXPECT_TRUE(exportForm({{}, {}})->validate());
    EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
}

TEST_F(EvernoteFormsTest, AnAuthenticationFailureAsksForCredentialsOtherFailuresCancel) {
    // An empty memory keychain holds no token, so connect fails as not signed in.
    KeychainStore::setDefaultStoreForTesting(std::make_shared<MemoryKeychainStore>());
    auto delegate = std::make_shared<FormDelegate>();
    auto form = exportForm({{}});
    form->setDelegate(delegate);
    form->connect();  // not signed in: an authentication failure
    // The alert comes up asynchronously, so the run loop is spun until one is visible.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !UIAlertView::visibleAlertViews().empty(); }));
    auto alert = UIAlertView::visibleAlertViews().back();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Login or password incorrect. Do you want to edit your connection credentials?");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "NO");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), "YES");
    // Answering NO counts as exactly one cancel on the delegate.
    alert->userTapButtonAtIndex(alert->cancelButtonIndex());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->cancels, 1);

    // Another failure (no usable service address): an alert and the export cancelled at once.
    KeychainStore::defaultStore()->setPasswordForService("token", "Evernote", "authenticationToken");
    // The stored token gets connect past the sign-in check, so the failure now comes from the
    // stored address. The earlier alert is closed so that back() finds the new one.
    KeychainStore::defaultStore()->setPasswordForService("ftp://elsewhere/", "Evernote", "noteStoreUrl");
    UIAlertView::closeAllWithoutNotifying();
    form->connect();
    // This time the cancel arrives without any tap, and the alert offers only OK.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->cancels == 2; }));
    ASSERT_FALSE(UIAlertView::visibleAlertViews().empty());
    EXPECT_EQ(UIAlertView::visibleAlertViews().back()->buttonTitleAtIndex(0), "OK");
    // Restores the default keychain so later tests do not share this memory store.
    KeychainStore::setDefaultStoreForTesting(nullptr);
}

}  // namespace
