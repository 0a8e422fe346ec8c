/*
 * Drives the tag screens: the tag list presented for one document, where rows are ticked, and the
 * manager opened without a document, where rows open the tag editor. The tests check name cleaning
 * and refusal in the editor and when ticks are written. They also check deletion with
 * confirmation, and the undo and alert when a save conflicts with a change that another context
 * has already stored. The fixture keeps the presenting controller and the navigation controller in
 * fields; other tests read stored state through the support's second context.
 */
#include <algorithm>

#include "SettingsTestSupport.h"
#include "UIKit/UIAlertView.h"
#include "settings/EditTagViewController.h"
#include "settings/TagsViewController.h"

namespace folivo::test {
namespace {

class TagsScreens : public SettingsScreenTest {
protected:
    // A plain controller becomes the window's root and presents the tags screen for the document.
    // The wait lets the presentation finish before the screen is used.
    std::shared_ptr<TagsViewController> presentFor(const std::shared_ptr<Document>& document) {
        presenter = std::make_shared<UIViewController>();
        showRoot(presenter);
        auto screen = TagsViewController::presentTagsForDocumentFromViewController(document, presenter);
        UITestDriver::wait(1);
        return screen;
    }
    std::shared_ptr<TagsViewController> showManager() {
        // A null document opens the screen as the manager. It starts in editing mode, has no Edit
        // button and ticks nothing.
        auto screen = TagsViewController::initWithDocument(nullptr);
        navigation = showInNavigation(screen);
        return screen;
    }
    static std::vector<std::string> tagNames(const std::vector<std::shared_ptr<Tag>>& tags) {
        // The names are sorted so that comparisons do not depend on fetch order. Duplicates are
        // kept, which the rename test relies on.
        std::vector<std::string> names;
        for (const auto& tag : tags) names.push_back(tag->name());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> allTagNames() {
        auto tags = Tag::registeredTags();
        // A failed fetch shows up as "<fetch failed>", so it cannot pass as an empty tag list.
        return tags ? tagNames(*tags) : std::vector<std::string>{"<fetch failed>"};
    }
    void typeIntoEditor(const std::string& text) {
        // Selecting row 0 of section 0 focuses the name field. Any existing text is deleted before
        // typing, so the field ends up holding exactly the given text.
        ASSERT_TRUE(UITestDriver::selectRow(0, 0));
        auto field = UITestDriver::focusedTextField();
        ASSERT_TRUE(field);
        if (!field->text().empty()) {
            ASSERT_TRUE(UITestDriver::deleteBackward(field->text().size()));
        }
        if (!text.empty()) {
            ASSERT_TRUE(UITestDriver::typeText(text));
        }
    }
    std::string openAlertTitle() {
        auto alerts = UIAlertView::visibleAlertViews();
        // Only the front alert's title is returned, or an empty string when no alert is open.
        return alerts.empty() ? "" : alerts.front()->title();
    }
    std::shared_ptr<UIViewController> presenter;
    std::shared_ptr<UINavigationController> navigation;
};

TEST_F(TagsScreens, TheEditorTrimsRefusesCommasAndBlanksAndTakesAnExistingName) {
    struct Case {
        std::string existing;  // tags already stored, comma-free names joined by '|'
        std::string typed;
        std::string alert;  // empty: saved, and the tag named `ticked` comes back ticked
        std::vector<std::string> tagsAfter;
        std::string ticked;
    };
    // Tracing the cases: "  Work\t " is trimmed to "Work". An exact existing name is reused, but
    // "work" differs in case and makes a second tag. ESC, BEL and U+0085 are dropped and the 0xFF
    // byte becomes U+FFFD. Text made only of such characters counts as empty. 300 't' bytes are
    // cut to 255.
    const std::vector<Case> cases = {
        {"", "  Work\t ", "", {"Work"}, "Work"},
        {"Work", "Work", "", {"Work"}, "Work"},
        {"Work", "work", "", {"Work", "work"}, "work"},
        {"", "a,b", "A tag cannot contain a comma", {}, ""},
        {"", " \t ", "A tag cannot be empty!", {}, ""},
        {"", "", "A tag cannot be empty!", {}, ""},
        // What no name keeps: control characters, bytes that are not UTF-8, more than 255 bytes.
        {"", "\x1b[31mWork\x07\u0085 \xff", "", {"[31mWork \uFFFD"}, "[31mWork \uFFFD"},
        {"", "\x1b\x07", "A tag cannot be empty!", {}, ""},
        {"", std::string(300, 't'), "", {std::string(255, 't')}, std::string(255, 't')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\" with \"" + c.existing + "\"");
        // The whole string is given to makeTag as a single name; every case here names at most one
        // existing tag.
        if (!c.existing.empty()) makeTag(c.existing);
        auto document = makeDocument("Doc");
        auto screen = presentFor(document);
        ASSERT_TRUE(UITestDriver::tap("Add Tag"));
        UITestDriver::wait(1);
        auto editor = std::dynamic_pointer_cast<EditTagViewController>(screen->navigationController()->topViewController());
        ASSERT_TRUE(editor);
        typeIntoEditor(c.typed);
        ASSERT_TRUE(UITestDriver::tap("Save"));
        UITestDriver::wait(1);
        EXPECT_EQ(openAlertTitle(), c.alert);
        EXPECT_EQ(allTagNames(), c.tagsAfter);
        if (c.alert.empty()) {
            EXPECT_EQ(screen->navigationController()->topViewController(), screen);
            ASSERT_EQ(screen->selectedChoices().size(), 1u) << "a tag made or found here comes back ticked";
            EXPECT_EQ(screen->selectedChoices()[0]->name(), c.ticked);
        } else {
            // A refused name leaves the editor on top with its field row still titled "Tag", and
            // no tag is stored.
            EXPECT_EQ(screen->navigationController()->topViewController(), editor) << "the editor stays";
            EXPECT_EQ(editor->root()->sections()[0]->elements()[0]->title(), "Tag");
        }
        // Alerts, the driver and all tags are cleared after each case, so the next case starts
        // with no stored tags.
        UIAlertView::closeAllWithoutNotifying();
        UITestDriver::reset();
        const auto tags = Tag::registeredTags();
        for (const auto& tag : *tags) mainContext()->deleteObject(tag);
        ASSERT_TRUE(mainContext()->save());
    }
}

TEST_F(TagsScreens, RenamingToAnotherTagsNameLeavesTwoTagsOfThatName) {
    makeTag("Home");
    auto office = makeTag("Office");
    auto screen = showManager();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem()) << "the manager has no Edit button";
    ASSERT_TRUE(UITestDriver::tap("Office"));
    UITestDriver::wait(1);
    auto editor = std::dynamic_pointer_cast<EditTagViewController>(navigation->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->tag(), office);
    typeIntoEditor("Home");
    ASSERT_TRUE(UITestDriver::tap("Save"));
    UITestDriver::wait(1);
    EXPECT_EQ(navigation->topViewController(), screen);
    // Renaming onto an existing name is not refused, so two tags named "Home" remain. The manager
    // ticks neither of them.
    EXPECT_EQ(allTagNames(), (std::vector<std::string>{"Home", "Home"}));
    EXPECT_TRUE(screen->selectedChoices().empty()) << "the manager ticks nothing";
    EXPECT_EQ(textAt(screen->tableView(), 1, TagsViewController::kTagsSection), "Home");
}

TEST_F(TagsScreens, TickingTwoTagsStoresExactlyThoseTwo) {
    std::vector<std::shared_ptr<Tag>> tags;
    for (const char* name : {"Bills", "Home", "Travel", "Work"}) tags.push_back(makeTag(name));
    auto document = makeDocument("Doc");
    document->addTagsObject(tags[2]);
    ASSERT_TRUE(mainContext()->save());
    auto screen = presentFor(document);
    auto table = screen->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(TagsViewController::kTagsSection), 4);
    // The rows are sorted by name, so row 2 of section 1 is Travel, the tag the document already
    // has.
    EXPECT_EQ(cellAt(table, 2, 1)->accessoryType(), UITableViewCellAccessoryType::Checkmark);

    // Travel is unticked and Bills and Work are ticked. Until Done, the ticks live only on the
    // screen and the document keeps Travel.
    for (const char* name : {"Travel", "Bills", "Work"}) ASSERT_TRUE(UITestDriver::tap(name)) << name;
    EXPECT_EQ(cellAt(table, 0, 1)->accessoryType(), UITableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(cellAt(table, 2, 1)->accessoryType(), UITableViewCellAccessoryType::None);
    EXPECT_EQ(tagNames(document->tags()), (std::vector<std::string>{"Travel"})) << "nothing is written before the screen goes";

    ASSERT_TRUE(UITestDriver::tap("Done"));
    UITestDriver::wait(1);
    EXPECT_FALSE(presenter->presentedViewController());
    // The document is read through a fresh context, so the check sees what Done saved rather than
    // the main context's objects.
    auto stored = std::dynamic_pointer_cast<Document>(storedObject(document->objectID()));
    ASSERT_TRUE(stored);
    std::vector<std::string> names;
    otherContext_->performBlockAndWait([&] { names = tagNames(stored->tags()); });
    EXPECT_EQ(names, (std::vector<std::string>{"Bills", "Work"}));
}

TEST_F(TagsScreens, DeletingATagAsksFirstAndRemovesItFromItsDocuments) {
    auto tag = makeTag("Old");
    auto document = makeDocument("Doc");
    document->addTagsObject(tag);
    ASSERT_TRUE(mainContext()->save());
    auto screen = presentFor(document);
    auto table = screen->tableView();
    const auto row = NSIndexPath::indexPathForRowInSection(0, TagsViewController::kTagsSection);
    EXPECT_EQ(screen->selectedChoices().size(), 1u);
    // Confirming a swipe delete opens an alert first. Cancel leaves the tag, and only OK deletes
    // it, after which it is gone from the rows, from the document and from the ticks.
    ASSERT_TRUE(UITestDriver::swipeToDeleteRow(table, row));
    ASSERT_TRUE(UITestDriver::confirmDeletion(table));
    EXPECT_EQ(openAlertTitle(), "Delete Tag?");
    ASSERT_TRUE(UITestDriver::tapAlertButton("Cancel"));
    EXPECT_EQ(allTagNames(), (std::vector<std::string>{"Old"}));

    ASSERT_TRUE(UITestDriver::swipeToDeleteRow(table, row));
    ASSERT_TRUE(UITestDriver::confirmDeletion(table));
    ASSERT_TRUE(UITestDriver::tapAlertButton("OK"));
    UITestDriver::wait(1);
    EXPECT_TRUE(allTagNames().empty());
    EXPECT_FALSE(screen->tagForDeletion());
    EXPECT_EQ(table->numberOfRowsInSection(TagsViewController::kTagsSection), 0);
    EXPECT_TRUE(document->tags().empty());
    EXPECT_TRUE(screen->selectedChoices().empty());
}

TEST_F(TagsScreens, ARefusedSaveOfTheTicksIsUndoneAndTheAppGoesOn) {
    makeTag("Home");
    makeTag("Work");
    auto document = makeDocument("Doc");
    auto screen = presentFor(document);
    // Another context renames the document and saves first. The save at Done then conflicts.
    changeBehindTheScreen(document->objectID(), [](NSManagedObject& other) { other.setValueForKey(Value("Elsewhere"), "name"); });
    ASSERT_TRUE(UITestDriver::tap("Home"));
    ASSERT_TRUE(UITestDriver::tap("Done"));
    UITestDriver::wait(1);

    // On the conflict the error is logged, an alert appears and the ticks are rolled back, leaving
    // no unsaved changes. The other writer's name "Elsewhere" stays stored.
    EXPECT_TRUE(logged("Unresolved error while saving changed document"));
    EXPECT_EQ(openAlertTitle(), "Changes Not Saved");
    EXPECT_TRUE(document->tags().empty());
    EXPECT_FALSE(mainContext()->hasChanges());
    EXPECT_EQ(allTagNames(), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(storedObject(document->objectID())->stringForKey("name"), "Elsewhere");
}

TEST_F(TagsScreens, ARefusedRenameKeepsTheEditorOpenAndTheOldName) {
    auto tag = makeTag("Draft");
    auto screen = showManager();
    ASSERT_TRUE(UITestDriver::tap("Draft"));
    UITestDriver::wait(1);
    auto editor = navigation->topViewController();
    // The other context renames the tag to "Final" before the editor saves "Mine". The refused
    // save keeps the editor open, and the stored name stays "Final".
    changeBehindTheScreen(tag->objectID(), [](NSManagedObject& other) { other.setValueForKey(Value("Final"), "name"); });
    typeIntoEditor("Mine");
    ASSERT_TRUE(UITestDriver::tap("Save"));
    UITestDriver::wait(1);

    EXPECT_EQ(openAlertTitle(), "Changes Not Saved");
    EXPECT_EQ(navigation->topViewController(), editor);
    EXPECT_EQ(allTagNames(), (std::vector<std::string>{"Final"}));
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(TagsScreens, PushingTheEditorFromADocumentsScreenAlreadySavesTheTicks) {
    makeTag("Home");
    auto document = makeDocument("Doc");
    auto screen = presentFor(document);
    ASSERT_TRUE(UITestDriver::tap("Home"));
    // Pushing the tag editor saves the ticks made so far, before any Done. The fresh context
    // therefore already reads "Home".
    ASSERT_TRUE(UITestDriver::tap("Add Tag"));
    UITestDriver::wait(1);
    auto stored = std::dynamic_pointer_cast<Document>(storedObject(document->objectID()));
    std::vector<std::string> names;
    otherContext_->performBlockAndWait([&] { names = tagNames(stored->tags()); });
    EXPECT_EQ(names, (std::vector<std::string>{"Home"}));
}

}  // namespace
}  // namespace folivo::test
