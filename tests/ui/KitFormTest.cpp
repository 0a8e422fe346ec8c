/*
 * Checks the app's form screens built from a form tree: capitalised section titles and the app
 * look, radio lists that open as the same screen class, and entry, switch, date and picker rows
 * that store what the user does. The fixture helper builds the screen through the
 * controller-for-root lookup and keeps the navigation controller. Tests can then push, pop and
 * read the top screen.
 */
#include "Forms/FormBooleanElement.h"
#include "Forms/FormDateElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormPickerElement.h"
#include "Forms/FormRadioElement.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISwitch.h"
#include "KitTestSupport.h"
#include "ui/FVFormAppearance.h"
#include "ui/FVFormViewController.h"

namespace {

class FormTest : public KitTest {
protected:
    // Naming the app form class on the root makes controllerForRoot build an FVFormViewController,
    // and the cast checks it. Tests must call this before they use navigation.
    std::shared_ptr<FVFormViewController> showForm(const std::shared_ptr<FormRootElement>& root) {
        root->setControllerName(FVFormViewController::kClassName);
        auto form = std::dynamic_pointer_cast<FVFormViewController>(FormViewController::controllerForRoot(root));
        EXPECT_TRUE(form);
        navigation = UINavigationController::initWithRootViewController(form);
        show(navigation);
        return form;
    }
    std::shared_ptr<UINavigationController> navigation;
};

// The section title is given as "Image Processing" and read back as "IMAGE PROCESSING", while an
// empty title stays empty.
TEST_F(FormTest, SectionTitlesShowInCapitalsWithTheAppsLookAtEveryAppearance) {
    auto root = std::make_shared<FormRootElement>("Settings");
    root->setGrouped(true);
    root->addSection(std::make_shared<FormSection>("Image Processing"));
    root->addSection(std::make_shared<FormSection>(""));
    auto form = showForm(root);
    EXPECT_EQ(root->sections()[0]->title(), "IMAGE PROCESSING");
    EXPECT_EQ(root->sections()[1]->title(), "");
    auto look = std::dynamic_pointer_cast<FVFormAppearance>(root->ownAppearance());
    ASSERT_TRUE(look);
    EXPECT_EQ(*look->valueColorEnabled, *UIColor::blackColor());
    EXPECT_EQ(look->buttonAlignment, NSTextAlignment::Center);

    // A push and pop makes the form appear a second time. The title must still read in capitals
    // and the table must stay grouped, as set on the root.
    navigation->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
    navigation->popViewControllerAnimated(false);
    UITestDriver::pump();
    EXPECT_EQ(root->sections()[0]->title(), "IMAGE PROCESSING");
    EXPECT_EQ(form->tableView()->style(), UITableViewStyle::Grouped);
}

TEST_F(FormTest, AChoiceOpensItsListInTheSameScreenClassAndStoresTheChosenValue) {
    auto root = std::make_shared<FormRootElement>("Settings");
    auto section = std::make_shared<FormSection>("Image Processing");
    root->addSection(section);
    auto radio = std::make_shared<FormRadioElement>(std::vector<std::string>{"Auto", "None", "Black and White"}, 0,
                                                    "Default enhancement");
    // Each value pairs by position with a label, so choosing "Black and White" (index 2) stores
    // the third string.
    radio->setValues({"DefaultEnhacementAuto", "DefaultEnhancementNone", "DefaultEnhancementBlackAndWhite"});
    radio->setControllerName(FVFormViewController::kClassName);
    std::vector<std::string> stored;
    // The callback is stored on the radio element itself, so capturing it weakly keeps the element
    // from owning itself through a shared_ptr cycle.
    std::weak_ptr<FormRadioElement> weakRadio = radio;
    radio->setOnSelected([&stored, weakRadio](FormElement&) { stored.push_back(weakRadio.lock()->selectedValue().asString()); });
    section->addElement(radio);
    auto form = showForm(root);
    EXPECT_NE(UITestDriver::screenDump().find("Auto"), std::string::npos);

    ASSERT_TRUE(UITestDriver::selectRow(0));
    UITestDriver::pump();
    auto list = std::dynamic_pointer_cast<FVFormViewController>(navigation->topViewController());
    ASSERT_TRUE(list) << "the list is an app form screen too";
    // Row 0 is checked because the radio was built with index 0 selected.
    auto checked = list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
    EXPECT_EQ(checked->accessoryType(), UITableViewCellAccessoryType::Checkmark);
    EXPECT_TRUE(stored.empty()) << "opening the list chooses nothing";

    // Picking row 2 stores the matching value, closes the list back to the form and shows the
    // chosen label as the row's detail text.
    ASSERT_TRUE(UITestDriver::selectRow(2));
    UITestDriver::pump();
    EXPECT_EQ(stored, (std::vector<std::string>{"DefaultEnhancementBlackAndWhite"}));
    EXPECT_EQ(navigation->topViewController(), form);
    EXPECT_EQ(form->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0))->detailTextLabel()->text(),
              "Black and White");

    // Index -1 means no choice, and the selected value is then null.
    radio->setSelected(-1);
    EXPECT_TRUE(radio->selectedValue().isNull());
}

TEST_F(FormTest, EntrySwitchDateAndPickerRowsStoreWhatTheUserDoes) {
    auto root = std::make_shared<FormRootElement>("Tag");
    auto section = std::make_shared<FormSection>();
    root->addSection(section);
    auto entry = std::make_shared<FormEntryElement>("Tag", "", "eg. expenses");
    entry->setKey("tagName");
    int changes = 0;
    entry->setOnValueChanged([&](FormElement&) { ++changes; });
    auto toggle = std::make_shared<FormBooleanElement>("Smart names", false);
    toggle->setKey("smart");
    auto date = std::make_shared<FormDateElement>("Date", NSDate{});
    auto picker = std::make_shared<FormPickerElement>("Size", std::vector<std::vector<std::string>>{{"A4", "Letter"}, {"Portrait", "Landscape"}});
    for (auto e : std::vector<std::shared_ptr<FormElement>>{entry, toggle, date, picker}) section->addElement(e);
    showForm(root);

    ASSERT_TRUE(UITestDriver::tap("eg. expenses"));
    ASSERT_TRUE(UITestDriver::typeText("receipts"));
    EXPECT_EQ(entry->textValue(), "receipts");
    // Typing "receipts" fires the value-changed callback once per character: 8 characters, 8
    // calls.
    EXPECT_EQ(changes, 8);
    UITestDriver::pressReturn();
    auto form = std::dynamic_pointer_cast<FormViewController>(navigation->topViewController());
    // The switch is the cell's accessory view, so the test taps that view rather than the row.
    ASSERT_TRUE(UITestDriver::tapView(form->cellForElement(toggle)->accessoryView()));
    EXPECT_TRUE(toggle->boolValue());
    Value::Dictionary values;
    // Values are stored under each element's key ("tagName", "smart"); the date and picker rows
    // set no key.
    root->fetchValueIntoObject(values);
    EXPECT_EQ(values["tagName"].asString(), "receipts");
    EXPECT_TRUE(values["smart"].boolValue());

    ASSERT_TRUE(UITestDriver::selectRow(2));
    UITestDriver::pump();
    auto dateScreen = std::dynamic_pointer_cast<FormDatePickerViewController>(navigation->topViewController());
    ASSERT_TRUE(dateScreen);
    // The picked date is 400 days after the default date the row started with, so a stored value
    // is told apart from the initial one.
    const NSDate picked = NSDate{} + std::chrono::hours(24 * 400);
    dateScreen->datePicker()->userPickDate(picked);
    EXPECT_EQ(date->dateValue(), picked);
    ASSERT_TRUE(UITestDriver::tapBackButton());
    UITestDriver::pump();

    ASSERT_TRUE(UITestDriver::selectRow(3));
    UITestDriver::pump();
    auto pickerScreen = std::dynamic_pointer_cast<FormPickerViewController>(navigation->topViewController());
    ASSERT_TRUE(pickerScreen);
    // This picks row 1 of component 1 ("Landscape") while component 0 stays on row 0 ("A4"). The
    // display value joins the choices with a space: "A4 Landscape".
    ASSERT_TRUE(pickerScreen->pickerView()->userSelectRowInComponent(1, 1));
    EXPECT_EQ(picker->displayValue(), "A4 Landscape");
}

}  // namespace
