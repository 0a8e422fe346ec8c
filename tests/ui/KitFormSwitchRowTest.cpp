/*
 * Checks that tapping a row's title through the test driver flips the switch of a boolean row, and
 * that the switch reports each new value to its value-changed callback. It also checks that a
 * plain label row in the same section is still handled as a selection.
 */
#include "Forms/FormBooleanElement.h"
#include "KitTestSupport.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISwitch.h"
#include "ui/FVFormViewController.h"

namespace {

class FormSwitchRowTest : public KitTest {};

// The console works a switch by the title of its row, as a person reads it.
TEST_F(FormSwitchRowTest, TappingASwitchRowsTitleFlipsItsSwitch) {
    auto root = std::make_shared<FormRootElement>("Names");
    auto section = std::make_shared<FormSection>();
    auto toggle = std::make_shared<FormBooleanElement>("Smart Document Names", false);
    std::vector<bool> heard;
    // The callback gets the generic element, so it casts it back to read the switch state at the
    // moment of each change.
    toggle->setOnValueChanged([&heard](FormElement& element) { heard.push_back(static_cast<FormBooleanElement&>(element).boolValue()); });
    section->addElement(toggle);
    auto plain = std::make_shared<FormLabelElement>("About", "");
    int selected = 0;
    plain->setOnSelected([&selected](FormElement&) { ++selected; });
    section->addElement(plain);
    root->addSection(section);
    show(UINavigationController::initWithRootViewController(std::make_shared<FVFormViewController>(root)));

    ASSERT_TRUE(UITestDriver::tap("Smart Document Names"));
    ASSERT_TRUE(UITestDriver::tap("Smart Document Names"));
    // The switch starts false, so the first tap reports true and the second reports false.
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    ASSERT_TRUE(UITestDriver::tap("About"));
    EXPECT_EQ(selected, 1) << "a row without a switch is selected as before";
}

}  // namespace
