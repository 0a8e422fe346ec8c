// The menu's rows over a store: the fixed screens, a row per tag with its document count, the
// failed-upload badge, the "No tags" row, and a store that cannot be read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "Console/Console.h"
#include "MenuTestSupport.h"
#include "UIKit/UIScreen.h"
#include "documents/DocumentViewController.h"
#include "menu/MenuConsoleCommands.h"

namespace folivo::test {
namespace {

using Rows = std::vector<std::string>;

// Returns true only when a badge colour is set and equals the system orange. An unset colour
// counts as not orange.
bool menuBadgeIsOrange(const std::shared_ptr<MenuCell>& cell) {
    auto color = cell->badgeView()->badgeColor();
    return color && *color == *UIColor::orangeColor();
}

// Three documents carry Home, one carries Work and Attic has none, giving Home 3, Work 1 and Attic
// 0. The rows are ordered by name, not by count.
TEST_F(MenuTest, RowsShowTheScreensTheTagsWithTheirCountsAndTheFailedUploads) {
    makeDocument("Invoice", {"Work", "Home"});
    makeDocument("Recipe", {"Home"});
    makeDocument("Lease", {"Home"});
    tagNamed("Attic");
    // Three of these five exports are Failed, so the Uploads badge reads 3. The Succeeded and
    // Waiting exports are not counted.
    for (auto status : {ExportStatusFailed, ExportStatusFailed, ExportStatusSucceeded, ExportStatusFailed, ExportStatusWaiting})
        addExport(status);
    save();
    showRoot();
    openMenu();

    EXPECT_EQ(rowsOf(MenuViewController::kMainSection), (Rows{"Documents", "Uploads 3", "Wi-Fi Sharing"}));
    EXPECT_EQ(rowsOf(MenuViewController::kTagsSection), (Rows{"Attic 0", "Home 3", "Work 1"}));
    EXPECT_EQ(rowsOf(MenuViewController::kAboutSection), (Rows{"Help", "About"}));
    // Row 1 of the main section is Uploads, whose failure badge is orange. A tag row's count badge
    // is not orange.
    EXPECT_TRUE(menuBadgeIsOrange(cellAt(1, MenuViewController::kMainSection)));
    EXPECT_FALSE(menuBadgeIsOrange(cellAt(1, MenuViewController::kTagsSection)));
    // A tag row shows its caret. The Documents row has no count, so its badge view is hidden, not
    // merely empty.
    EXPECT_FALSE(cellAt(0, MenuViewController::kTagsSection)->caretView()->isHidden());
    EXPECT_TRUE(cellAt(0, MenuViewController::kMainSection)->badgeView()->isHidden());

    // The screen dump reads the open menu with its counts and badge.
    const std::string dump = UITestDriver::screenDump();
    // Each fragment only has to appear somewhere in the dump. On a miss the whole dump is printed
    // to show what was drawn instead.
    for (const char* line : {"MenuCell \"Uploads\"", "BadgeView \"3\"", "MenuCell \"Home\"", "Section \"Tags\"", "Section \"About\""})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// A tag row reads, as drawn: its caret, then its whole name, cut at its end with an ellipsis only
// when the name is wider than its place before the badge.
TEST_F(MenuTest, ATagRowShowsItsCaretAndItsNameCutOnlyAtItsEndWhenTooLong) {
    // One name that fits beside its badge and one that cannot, both placed on the same document.
    const std::string fits = "household bills", tooLong = "receipts for the accountant, tax year 2024";
    makeDocument("Invoice", {fits, tooLong});
    save();
    showRoot();
    openMenu();
    using Lines = std::vector<std::string>;
    // Both tags hang on the single document, so the tags section holds exactly these two rows.
    for (long row = 0; row < 2; ++row) {
        auto cell = cellAt(row, MenuViewController::kTagsSection);
        ASSERT_TRUE(cell);
        const std::string name = cell->textLabel()->text();
        SCOPED_TRACE(name);
        auto caret = std::dynamic_pointer_cast<UILabel>(cell->caretView());
        ASSERT_TRUE(caret);
        EXPECT_EQ(caret->displayedLines(), Lines{"\u203A"});
        // The caret must end at or before the point where the title begins, so the two never
        // overlap.
        EXPECT_LE(CGRectGetMaxX(caret->frame()), cell->textLabel()->frame().origin.x);
        const auto title = cell->textLabel()->displayedLines();
        ASSERT_EQ(title.size(), 1u);
        if (name == fits) {
            EXPECT_EQ(title.front(), fits);
        } else {
            const std::string ellipsis = "\u2026";
            // The title must keep more than ten characters besides the ellipsis. This rules out a
            // title cut down to almost nothing.
            ASSERT_GT(title.front().size(), ellipsis.size() + 10);
            // The ellipsis is three bytes in UTF-8 and size() counts bytes, so kept is the drawn
            // title minus those trailing bytes.
            const std::string kept = title.front().substr(0, title.front().size() - ellipsis.size());
            EXPECT_EQ(title.front().substr(kept.size()), ellipsis);
            // The kept part must match the start of the name exactly, which shows the cut was made
            // only at the end.
            EXPECT_EQ(tooLong.substr(0, kept.size()), kept) << "the name's start, whole";
        }
        // Whatever is drawn fits the label's width, whether the name is whole or cut.
        EXPECT_LE(cell->textLabel()->font()->widthOfText(title.front()), cell->textLabel()->bounds().size.width);
    }
}

// The menu must read the store again each time it opens, not only when it is first built.
TEST_F(MenuTest, CountsAreReadAgainWhenTheMenuOpens) {
    auto document = makeDocument("Invoice", {"Work"});
    save();
    showRoot();
    openMenu();
    // With no failed export the badge text is empty, so rowsOf gives the bare title.
    EXPECT_EQ(rowsOf(MenuViewController::kMainSection)[1], "Uploads");
    // The menu is closed before the store changes, so the next openMenu is a real reopening.
    reveal->showFrontViewControllerAnimated(true);
    UITestDriver::wait(1);

    makeDocument("Memo", {"Work"});
    addExport(ExportStatusFailed);
    save();
    openMenu();
    // One failed export and a second Work document both show after the reopening.
    EXPECT_EQ(rowsOf(MenuViewController::kMainSection)[1], "Uploads 1");
    EXPECT_EQ(rowsOf(MenuViewController::kTagsSection), (Rows{"Work 2"}));
}

// The status column is rewritten straight in the SQLite file, so the menu meets raw stored values
// that the model would not write itself.
TEST_F(MenuTest, TheBadgeCountsEveryStatusThatIsNotAKnownUnfailedOne) {
    addExport(ExportStatusCreated);
    save();
    showRoot();
    // As the store file holds them: values no version writes, none at all, and a text.
    const struct {
        const char* stored;
        bool counts;
    } cases[] = {{"4", true}, {"3", true},  {"65536", true}, {"NULL", true}, {"''", true},
                 {"0", false}, {"1", false}, {"2", false},    {"5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        sqlite3* database = nullptr;
        // Each UPDATE runs on its own connection, which is closed before the menu opens. All rows
        // of Export are changed, and the setup makes only one.
        ASSERT_EQ(sqlite3_open((dataRoot() / "Documents" / "Archive.sqlite").c_str(), &database), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, (std::string("UPDATE Export SET status = ") + c.stored).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(database);
        // The menu opens to read the new value and closes again afterwards, so the next case
        // reopens it.
        openMenu();
        EXPECT_EQ(rowsOf(MenuViewController::kMainSection)[1], c.counts ? "Uploads 1" : "Uploads");
        reveal->showFrontViewControllerAnimated(true);
        UITestDriver::wait(1);
    }
}

// With no tags the section holds a single placeholder row instead of being empty.
TEST_F(MenuTest, WithoutTagsOneNoTagsRowThatOpensNothing) {
    showRoot();
    openMenu();
    EXPECT_EQ(rowsOf(MenuViewController::kTagsSection), (Rows{"No tags"}));
    auto placeholder = cellAt(0, MenuViewController::kTagsSection);
    // The cell tag constant is what sets the placeholder apart from a real tag row, whose cell tag
    // is 0.
    EXPECT_EQ(placeholder->tag(), MenuViewController::kPlaceholderCellTag);
    EXPECT_TRUE(placeholder->caretView()->isHidden());

    auto front = std::dynamic_pointer_cast<UINavigationController>(reveal->frontViewController());
    const auto before = front->viewControllers();
    ASSERT_TRUE(UITestDriver::selectRow(table(), NSIndexPath::indexPathForRowInSection(0, MenuViewController::kTagsSection)));
    UITestDriver::wait(1);
    // Choosing the placeholder leaves the front stack as it was, keeps the menu open and leaves no
    // row selected.
    EXPECT_EQ(front->viewControllers(), before);
    EXPECT_TRUE(reveal->isLeftViewShown());
    EXPECT_FALSE(table()->indexPathForSelectedRow());
}

// Tags made and deleted elsewhere while the menu shows; the "No tags" row turns into the first tag
// and back, however many change at once and whether or not its row is on screen.
TEST_F(MenuTest, TheNoTagsRowBecomesTheFirstTagAndComesBackAfterTheLast) {
    struct Case {
        std::string name;
        std::vector<std::string> before;
        std::vector<std::string> added;
        std::vector<std::string> deleted;
        bool tagsOffScreen;
        Rows after;
    };
    // Each case lists the tags present before the menu opens, those added and deleted while it
    // shows, whether the tags section is scrolled out of view, and the rows expected afterwards.
    const std::vector<Case> cases = {
        {"first tag", {}, {"Work"}, {}, false, {"Work 0"}},
        {"first tag, its row off screen", {}, {"Work"}, {}, true, {"Work 0"}},
        {"two first tags at once", {}, {"Work", "Home"}, {}, false, {"Home 0", "Work 0"}},
        {"a second tag", {"Work"}, {"Home"}, {}, false, {"Home 0", "Work 0"}},
        {"last tag", {"Work"}, {}, {"Work"}, false, {"No tags"}},
        {"last tag, its row off screen", {"Work"}, {}, {"Work"}, true, {"No tags"}},
        {"the last two tags at once", {"Work", "Home"}, {}, {"Work", "Home"}, false, {"No tags"}},
        {"one of two tags", {"Work", "Home"}, {}, {"Home"}, false, {"Work 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh root. Tags left in the shared context by the previous case
        // are deleted first, so only this case's tags exist.
        UITestDriver::reset();
        window.reset();
        madeTags.clear();
        const auto leftover = context()->executeFetchRequestError(Tag::fetchRequest());
        for (const auto& tag : leftover.value_or(NSManagedObjectSet())) context()->deleteObject(tag);
        for (const auto& name : c.before) tagNamed(name);
        save();
        showRoot();
        openMenu();
        // A short table whose tags section lies below its bottom.
        if (c.tagsOffScreen) table()->setFrame(CGRectMake(0, 0, MenuViewController::kMenuWidth, 100));

        // Tags change only after the menu is open, so the menu must update the rows it shows from
        // the saved change, not from a reopening.
        for (const auto& name : c.added) tagNamed(name);
        for (const auto& name : c.deleted) context()->deleteObject(tagNamed(name));
        // The save triggers the menu's row updates, and it must not throw in any case.
        EXPECT_NO_THROW(save());

        // Restoring the full height and pumping the run loop gives the off-screen rows cells
        // before they are read.
        table()->setFrame(menu->view()->bounds());
        UITestDriver::pump();
        EXPECT_EQ(rowsOf(MenuViewController::kTagsSection), c.after);
        const bool placeholder = c.after == Rows{"No tags"};
        // A real tag row must carry cell tag 0, so a reused placeholder cell that kept its tag
        // would fail here.
        EXPECT_EQ(cellAt(0, MenuViewController::kTagsSection)->tag(), placeholder ? MenuViewController::kPlaceholderCellTag : 0);
    }
}

// A directory placed where the SQLite file belongs makes the store impossible to open.
TEST_F(MenuTest, AStoreThatCannotBeReadLeavesTheTagsEmptyAndNoBadgeAndTheMenuWorks) {
    std::filesystem::create_directories(dataRoot() / "Documents" / "Archive.sqlite");
    showRoot();
    openMenu();
    // The failure is logged, and the menu still appears.
    EXPECT_TRUE(logged("Unresolved error"));
    // Not even the "No tags" row is shown, since the tags could not be read at all.
    EXPECT_EQ(table()->numberOfRowsInSection(MenuViewController::kTagsSection), 0);
    auto uploads = cellAt(1, MenuViewController::kMainSection);
    ASSERT_TRUE(uploads);
    EXPECT_EQ(uploads->textLabel()->text(), "Uploads");
    EXPECT_TRUE(uploads->badgeView()->badgeText().empty());
    EXPECT_FALSE(menuBadgeIsOrange(uploads));

    // The rest of the menu still works: Help still opens its screen.
    ASSERT_TRUE(UITestDriver::tap("Help"));
    UITestDriver::wait(1);
    EXPECT_EQ(UITestDriver::topViewController()->className(), "HelpViewController");
}

// registerCommands adds "menu", "help" and "about". They are unregistered at the end, so later
// tests start without them.
TEST_F(MenuTest, TheConsoleMenuCommandOpensAndClosesTheMenu) {
    MenuConsoleCommands::registerCommands();
    makeDocument("Invoice", {"Work"});
    save();
    showRoot();
    std::ostringstream out;
    // "menu" toggles the side menu open or closed and writes nothing to the stream.
    ASSERT_TRUE(Console::executeCommand("menu", out));
    UITestDriver::pump();
    EXPECT_TRUE(reveal->isLeftViewShown());
    EXPECT_NE(UITestDriver::screenDump().find("MenuCell \"Work\""), std::string::npos);
    // "tap" taps the labelled view and echoes the label it tapped.
    ASSERT_TRUE(Console::executeCommand("tap Work", out));
    UITestDriver::wait(1);
    EXPECT_FALSE(reveal->isLeftViewShown());
    EXPECT_EQ(UITestDriver::topViewController()->className(), "TagDocumentListController");
    // Two toggles in a row open the menu over the tag list and close it again.
    ASSERT_TRUE(Console::executeCommand("menu", out));
    ASSERT_TRUE(Console::executeCommand("menu", out));
    UITestDriver::pump();
    EXPECT_FALSE(reveal->isLeftViewShown());
    // With the menu closed, no menu cell remains in the screen dump.
    EXPECT_EQ(UITestDriver::screenDump().find("MenuCell"), std::string::npos);
    EXPECT_EQ(out.str(), "tap: Work\n") << "only the tap answers";
    for (const char* command : {"menu", "help", "about"}) Console::unregisterCommand(command);
}

// "help" and "about" open their screens as their menu rows do, in front on a phone.
TEST_F(MenuTest, TheConsoleHelpAndAboutCommandsShowTheirScreensAsTheirRowsDo) {
    MenuConsoleCommands::registerCommands();
    showRoot();
    std::ostringstream out;
    ASSERT_TRUE(Console::executeCommand("help", out));
    UITestDriver::wait(1);
    EXPECT_EQ(UITestDriver::topViewController()->className(), "HelpViewController");
    // "about" replaces the help screen in front, just as choosing its row would.
    ASSERT_TRUE(Console::executeCommand("about", out));
    UITestDriver::wait(1);
    EXPECT_EQ(UITestDriver::topViewController()->className(), "AboutViewController");
    EXPECT_EQ(out.str(), "");
    for (const char* command : {"menu", "help", "about"}) Console::unregisterCommand(command);
}

// On a tablet the list stays in reach beside the open menu; the console's rows are the menu's.
TEST_F(MenuTest, OnATabletTheConsoleRowsAreTheOpenMenusRows) {
    // The tablet idiom and screen size are set before showRoot, so the front is a split view.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
    makeDocument("Invoice");
    save();
    showRoot();
    openMenu();
    auto split = std::dynamic_pointer_cast<FVSplitViewController>(reveal->frontViewController());
    const auto listBefore = split->documentListController();
    std::ostringstream out;
    // "row 0" acts on the open menu's first row, Documents, not on a row of the document list
    // beside it.
    ASSERT_TRUE(Console::executeCommand("row 0", out));
    UITestDriver::wait(1);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(reveal->isLeftViewShown());
    // A new list controller shows that the Documents row was chosen. An empty document view shows
    // that no list row was opened by mistake.
    EXPECT_NE(split->documentListController(), listBefore) << "a fresh all-documents list";
    EXPECT_FALSE(split->documentViewController() && split->documentViewController()->document()) << "no document opened";
}

}  // namespace
}  // namespace folivo::test
