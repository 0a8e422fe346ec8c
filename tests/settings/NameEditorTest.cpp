/*
 * Drives the smart document name editor through its screen and checks three things: the example
 * label, the component rows in section 2, and the components the generator stores. Every test gets
 * a fresh fixture, so stored settings and documents start empty and the clock reads 2015-03-03
 * 09:05 unless a test moves it. The helpers keep the editor and its navigation controller in
 * fields, so showEditor must run before example, rowTitles or choose are used.
 */
#include "CoreLocation/CLLocationManager.h"
#include "Foundation/NSData.h"
#include "SettingsTestSupport.h"
#include "settings/FVDocumentNameViewController.h"
#include "store/FVDocumentNameGenerator.h"
#include "store/Settings.h"

namespace folivo::test {
namespace {

class NameEditor : public SettingsScreenTest {
protected:
    // The editor and navigation controller are stored in the fields that the other helpers read.
    // The pump lets the pushed view load before a test looks at its elements.
    std::shared_ptr<FVDocumentNameViewController> showEditor() {
        editor = FVDocumentNameViewController::create();
        navigation = showInNavigation(editor);
        UITestDriver::pump();
        return editor;
    }
    // The example is read from the label element's title, not from a table cell. It therefore
    // works even when that row is scrolled away.
    std::string example() { return editor->exampleLabel()->title(); }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        for (const auto& row : editor->componentsSection()->elements()) titles.push_back(row->title());
        return titles;
    }
    // A new generator reads the persisted components, so this shows what was saved rather than
    // what the screen holds. It returns an empty vector when nothing loads.
    std::vector<std::string> storedTexts() {
        std::vector<std::string> texts;
        if (auto stored = FVDocumentNameGenerator().loadComponents())
            for (const auto& component : *stored) texts.push_back(component->stringValue());
        return texts;
    }
    // Opens the catalogue of the item row and picks the entry of the group.
    void choose(long row, const std::string& group, const std::string& entry) {
        // Component rows live in section 2. The final assert requires that picking an entry pops
        // both catalogue levels back to the editor.
        ASSERT_TRUE(UITestDriver::selectRow(row, 2));
        UITestDriver::wait(1);
        ASSERT_TRUE(UITestDriver::tap(group)) << group;
        UITestDriver::wait(1);
        ASSERT_TRUE(UITestDriver::tap(entry)) << entry;
        UITestDriver::wait(1);
        ASSERT_EQ(navigation->topViewController(), editor);
    }
    void addItem() {
        ASSERT_TRUE(UITestDriver::tap("Add item..."));
        UITestDriver::pump();
    }
    std::shared_ptr<FVDocumentNameViewController> editor;
    std::shared_ptr<UINavigationController> navigation;
};

TEST_F(NameEditor, WithSmartNamesOffOnlyTheSwitchAndTheDateExampleShow) {
    // The answer is set before the screen appears. The authorization request that the screen makes
    // on appearing then resolves to this status, which the last expectation reads back.
    CLLocationManager::setAnswerToAuthorizationRequest(kCLAuthorizationStatusAuthorizedWhenInUse);
    showEditor();
    EXPECT_EQ(editor->root()->visibleSections().size(), 2u);
    // Without components the example is the date name, built from the fixed now of 09:05 that
    // SetUp sets.
    EXPECT_EQ(example(), "2015-03-03 09:05");
    const auto& footer = editor->exampleSection()->footer();
    EXPECT_NE(footer.find("By default, your documents are named based on the current date."), std::string::npos);
    EXPECT_NE(footer.find("To avoid duplicates"), std::string::npos);
    EXPECT_FALSE(editor->editButtonItem()->isEnabled());
    EXPECT_EQ(CLLocationManager::authorizationStatus(), kCLAuthorizationStatusAuthorizedWhenInUse)
        << "the screen asks for the location once it is on screen";
}

TEST_F(NameEditor, ReorderingAndSwitchingOffChangeTheExample) {
    // A document named "Invoice-" exists so that the reordered name below collides with it.
    makeDocument("Invoice-");
    showEditor();
    ASSERT_TRUE(UITestDriver::tap("Smart Document Names"));
    UITestDriver::pump();
    EXPECT_TRUE(FVDocumentNameGenerator().isSmartDocumentNameEnabled());
    // With the switch on, the screen grows from 2 to 4 visible sections.
    EXPECT_EQ(editor->root()->visibleSections().size(), 4u);

    // A new item starts as a Dash, so its detail and the whole example are "-".
    addItem();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Dash"}));
    EXPECT_EQ(detailAt(editor->tableView(), 0, 2), "-");
    EXPECT_EQ(example(), "-");
    addItem();
    choose(1, "Text", "Invoice");
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Dash", "Invoice"}));
    EXPECT_EQ(example(), "-Invoice");

    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // Moving row 1 above row 0 turns "-Invoice" into "Invoice-". That name is taken by the
    // document made above, so the example becomes "Invoice- 1" and the new order is stored at
    // once.
    ASSERT_TRUE(UITestDriver::moveRow(editor->tableView(), NSIndexPath::indexPathForRowInSection(1, 2),
                                      NSIndexPath::indexPathForRowInSection(0, 2)));
    EXPECT_EQ(example(), "Invoice- 1") << "at once, made unique among the documents";
    EXPECT_EQ(storedTexts(), (std::vector<std::string>{"Invoice", "-"}));
    EXPECT_TRUE(editor->isEditing());

    // While the rows are being edited the switch is put away, as the editing accessory is none.
    ASSERT_TRUE(UITestDriver::tap("Done"));
    UITestDriver::wait(1);
    // Turning the switch off drops every component row and brings the date example back.
    ASSERT_TRUE(UITestDriver::tap("Smart Document Names"));
    UITestDriver::wait(1);
    EXPECT_TRUE(rowTitles().empty());
    EXPECT_EQ(example(), "2015-03-03 09:05");
    EXPECT_FALSE(FVDocumentNameGenerator().isSmartDocumentNameEnabled());
    ASSERT_TRUE(UITestDriver::tap("Smart Document Names"));
    UITestDriver::pump();
    // Components removed by switching off are not restored when it is turned on again.
    EXPECT_TRUE(rowTitles().empty()) << "switching on again starts from nothing";
}

TEST_F(NameEditor, ADeletionChangesTheExampleHalfASecondLater) {
    // Two string components are stored before the screen opens, so it starts from the example
    // "AB".
    FVDocumentNameGenerator().setSmartDocumentNameEnabled(true);
    auto a = std::make_shared<FVDocumentNameStringComponent>();
    a->setString("A");
    a->setTitle("A");
    auto b = std::make_shared<FVDocumentNameStringComponent>();
    b->setString("B");
    b->setTitle("B");
    FVDocumentNameGenerator().storeComponents({a, b});
    showEditor();
    EXPECT_EQ(example(), "AB");
    ASSERT_TRUE(UITestDriver::swipeToDeleteRow(editor->tableView(), NSIndexPath::indexPathForRowInSection(0, 2)));
    ASSERT_TRUE(UITestDriver::confirmDeletion(editor->tableView()));
    // The example lags the deletion. At 0.4 s it still reads "AB", and by 0.6 s it reads "B". The
    // stored list holds only "B" by the end, and the table stays in editing mode.
    UITestDriver::wait(0.4);
    EXPECT_EQ(example(), "AB");
    UITestDriver::wait(0.2);
    EXPECT_EQ(example(), "B");
    EXPECT_TRUE(editor->isEditing());
    EXPECT_EQ(storedTexts(), (std::vector<std::string>{"B"}));
}

TEST_F(NameEditor, TypedTextUpdatesTheRowAndExampleAtEveryKeystroke) {
    FVDocumentNameGenerator().setSmartDocumentNameEnabled(true);
    showEditor();
    addItem();
    ASSERT_TRUE(UITestDriver::selectRow(0, 2));
    UITestDriver::wait(1);
    ASSERT_TRUE(UITestDriver::tap("Text"));
    UITestDriver::wait(1);
    ASSERT_TRUE(UITestDriver::tap("Custom text"));
    // Each typed character updates the example before Return is pressed: "Q", then "Q3". The row
    // title stays "Custom text"; only the row's detail takes the typed text.
    ASSERT_TRUE(UITestDriver::typeText("Q"));
    EXPECT_EQ(example(), "Q");
    ASSERT_TRUE(UITestDriver::typeText("3"));
    EXPECT_EQ(example(), "Q3");
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Custom text"}));
    ASSERT_TRUE(UITestDriver::pressReturn());
    UITestDriver::wait(1);
    EXPECT_EQ(navigation->topViewController(), editor);
    EXPECT_EQ(detailAt(editor->tableView(), 0, 2), "Q3");
}

TEST_F(NameEditor, TheExampleFollowsTheClockOnlyWhileTheScreenIsShown) {
    FVDocumentNameGenerator().setSmartDocumentNameEnabled(true);
    auto time = std::make_shared<FVDocumentNameDateComponent>();
    time->setFormatString("HH:mm");
    time->setTitle("Time");
    FVDocumentNameGenerator().storeComponents({time});
    showEditor();
    EXPECT_EQ(example(), "09:05");
    // Moving the fixed clock from 09:05 to 09:06 and waiting one second lets the screen's timer
    // refresh both the label and row 0 of section 1.
    setNow("2015-03-03T09:06:00Z");
    UITestDriver::wait(1);
    EXPECT_EQ(example(), "09:06");
    EXPECT_EQ(textAt(editor->tableView(), 0, 1), "09:06");

    ASSERT_TRUE(UITestDriver::selectRow(0, 2));
    UITestDriver::wait(1);
    ASSERT_NE(navigation->topViewController(), editor);
    // While another screen is pushed on top, the editor has no timer. A clock change to 09:07 then
    // leaves the example at 09:06 until the back button returns to the editor.
    EXPECT_FALSE(editor->timer());
    setNow("2015-03-03T09:07:00Z");
    UITestDriver::wait(2);
    EXPECT_EQ(example(), "09:06");
    ASSERT_TRUE(UITestDriver::tapBackButton());
    UITestDriver::wait(2);
    EXPECT_EQ(example(), "09:07");
}

TEST_F(NameEditor, AStoredComponentOfAnUnknownKindGetsNoRowAndTheOthersStay) {
    FVDocumentNameGenerator().setSmartDocumentNameEnabled(true);
    // The encoded settings are written directly. The middle entry names a component class the
    // decoder does not know, so that entry is skipped and logged while "A" and "B" keep their
    // rows.
    Settings::sharedSettings().setEncodedDocumentNameComponents(NSDataFromString(
        R"({"version":1,"components":[)"
        R"({"class":"FVDocumentNameStringComponent","title":"A","string":"A"},)"
        R"({"class":"FVDocumentNameWeatherComponent","title":"Weather"},)"
        R"({"class":"FVDocumentNameStringComponent","title":"B","string":"B"}]})"));
    showEditor();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(example(), "AB");
    EXPECT_TRUE(logged("unknown kind"));
}

}  // namespace
}  // namespace folivo::test
