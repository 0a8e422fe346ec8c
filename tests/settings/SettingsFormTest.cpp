/*
 * Checks the settings form: choice rows reading stored values back, choices stored as soon as they
 * are picked, the export plugin rows, and the route to the name editor. It also checks the export
 * info table's sorting and title fallback, and the radio list's reporting of values and its
 * argument checks. The fixture keeps the navigation controller of the last shown screen in a
 * field, so the tests can see what was pushed or popped.
 */
#include <gmock/gmock.h>

#include "Foundation/NSException.h"
#include "SettingsTestSupport.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UINavigationItem.h"
#include "export/ExportInfo.h"
#include "export/ExportSettingsViewController.h"
#include "settings/FVDocumentNameViewController.h"
#include "ui/FVRadioViewController.h"
#include "settings/SettingsViewController.h"
#include "store/Settings.h"

namespace folivo::test {
namespace {

class SettingsForm : public SettingsScreenTest {
protected:
    // Each call builds a new screen in a new window. Settings changed before the call are read
    // when the form is built.
    std::shared_ptr<SettingsViewController> showSettings() {
        auto settings = SettingsViewController::create();
        navigation = showInNavigation(settings);
        return settings;
    }
    // The cast yields null for rows that are not choice elements, and at() throws for a section or
    // row that does not exist.
    std::shared_ptr<FVChoiceElement> picker(const std::shared_ptr<SettingsViewController>& settings, std::size_t section,
                                            std::size_t row) {
        return std::dynamic_pointer_cast<FVChoiceElement>(settings->root()->sections().at(section)->elements().at(row));
    }
    std::shared_ptr<UINavigationController> navigation;
};

// Counts how often the settings screen reports that it closed, so a test can require exactly one
// report.
class ClosingDelegate : public SettingsViewControllerDelegate {
public:
    void settingsViewControllerDidClose(SettingsViewController&) override { ++closed; }
    int closed = 0;
};

TEST_F(SettingsForm, EveryStoredValueReadsBackAsTheChosenItem) {
    struct Case {
        // The setter is held as a member function pointer, so one table covers all three settings.
        void (Settings::*store)(const std::string&);
        std::size_t section, row;
        std::string stored, shown;
    };
    const std::vector<Case> cases = {
        {&Settings::setDefaultEnhancement, 0, 0, "DefaultEnhacementAuto", "Auto"},
        {&Settings::setDefaultEnhancement, 0, 0, "DefaultEnhancementNone", "None"},
        {&Settings::setDefaultEnhancement, 0, 0, "DefaultEnhancementBlackAndWhite", "Black and White"},
        {&Settings::setDefaultEnhancement, 0, 0, "DefaultEnhancementColor", "Color"},
        {&Settings::setPdfPageSize, 1, 0, "PageSizeLetter", "Letter"},
        {&Settings::setPdfPageSize, 1, 0, "PageSizeA4", "A4"},
        {&Settings::setPdfPageSize, 1, 0, "PageSizeLegal", "Legal"},
        {&Settings::setPdfPageSize, 1, 0, "PageSizeBusinessCard", "Business Card"},
        {&Settings::setPdfPageSize, 1, 0, "PageSizeFit", "Fit to image"},
        {&Settings::setPdfPageOrientation, 1, 1, "PageOrientationPortrait", "Portrait"},
        {&Settings::setPdfPageOrientation, 1, 1, "PageOrientationLandscape", "Landscape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        (Settings::sharedSettings().*c.store)(c.stored);
        auto settings = showSettings();
        auto element = picker(settings, c.section, c.row);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->selectedString(), c.stored);
        // detailAt takes the row before the section, so the case's section and row are passed in
        // swapped order.
        EXPECT_EQ(detailAt(settings->tableView(), static_cast<long>(c.row), static_cast<long>(c.section)), c.shown);
    }
}

TEST_F(SettingsForm, AValueThePickerDoesNotKnowLeavesNothingChosen) {
    // The stored value is one this picker has no entry for. The result is index -1, a null value
    // and an empty string, rather than a fallback to the first entry.
    Settings::sharedSettings().setDefaultEnhancement("DefaultEnhancementSepia");
    auto element = DefaultEnhancementController::initWithDefaultEnhancement(Settings::sharedSettings().defaultEnhancement());
    EXPECT_EQ(element->selected(), -1);
    EXPECT_TRUE(element->selectedValue().isNull());
    EXPECT_EQ(element->selectedString(), "");
}

TEST_F(SettingsForm, WithNothingStoredTheDefaultsShowAndAChoiceIsStoredAtOnce) {
    auto settings = showSettings();
    auto table = settings->tableView();
    // With nothing stored the defaults show as Auto, Fit to image and Portrait. Note that
    // detailAt(table, 0, 1) is row 0 of section 1, the page size.
    EXPECT_EQ(detailAt(table, 0, 0), "Auto");
    EXPECT_EQ(detailAt(table, 0, 1), "Fit to image");
    EXPECT_EQ(detailAt(table, 1, 1), "Portrait");
    EXPECT_EQ(settings->root()->sections()[0]->title(), "IMAGE PROCESSING");

    ASSERT_TRUE(UITestDriver::tap("Default enhancement"));
    UITestDriver::pump();
    // Tapping a choice row pushes its picker. Tapping an entry stores the value and pops back to
    // the form.
    ASSERT_NE(navigation->topViewController(), settings);
    ASSERT_TRUE(UITestDriver::tap("Black and White"));
    UITestDriver::wait(1);
    EXPECT_EQ(Settings::sharedSettings().defaultEnhancement(), "DefaultEnhancementBlackAndWhite");
    EXPECT_EQ(navigation->topViewController(), settings);

    ASSERT_TRUE(UITestDriver::tap("Page Dimension"));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tap("A4"));
    UITestDriver::wait(1);
    ASSERT_TRUE(UITestDriver::tap("Page Orientation"));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tap("Landscape"));
    UITestDriver::wait(1);
    EXPECT_EQ(Settings::sharedSettings().pdfPageSize(), "PageSizeA4");
    EXPECT_EQ(Settings::sharedSettings().pdfPageOrientation(), "PageOrientationLandscape");
    // After the pickers close, the page size row's detail shows the new choice without the form
    // being rebuilt.
    EXPECT_EQ(detailAt(settings->tableView(), 0, 1), "A4");

    auto delegate = std::make_shared<ClosingDelegate>();
    settings->setDelegate(delegate);
    ASSERT_TRUE(UITestDriver::tap("Done"));
    // Done reports closing to the delegate once, and the choices made earlier are still stored.
    EXPECT_EQ(delegate->closed, 1);
    EXPECT_EQ(Settings::sharedSettings().defaultEnhancement(), "DefaultEnhancementBlackAndWhite");
}

TEST_F(SettingsForm, PluginRowsAreThoseWithARegisteredFormInTheOrderOfTheirNames) {
    // Only forms registered here get a row in section 3, sorted by name.
    registerExportForms();
    auto settings = showSettings();
    auto section = settings->root()->sections().at(3);
    std::vector<std::string> titles;
    for (const auto& row : section->elements()) titles.push_back(row->title());
    // Only registered forms have a row: the connectors register theirs when they are linked.
    EXPECT_EQ(titles, (std::vector<std::string>{"Email", "Twitter"}));
    EXPECT_FALSE(ExportSettingsViewController::pluginHasSettingsController("AirPrint"));
    // A name with a path part finds no form, just as an unregistered plugin finds none.
    EXPECT_FALSE(ExportSettingsViewController::exportSettingsViewControllerForPlugin("../Email"));

    ASSERT_TRUE(UITestDriver::tap("Email"));
    UITestDriver::wait(1);
    auto form = std::dynamic_pointer_cast<EmailExportSettingsViewController>(navigation->topViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->pluginName(), "Email");
    // The form is pushed, not presented, so it has no right bar button of its own.
    EXPECT_FALSE(form->navigationItem()->rightBarButtonItem()) << "pushed: the back button only";
}

TEST_F(SettingsForm, TheNamesRowOpensTheNameEditor) {
    auto settings = showSettings();
    ASSERT_TRUE(UITestDriver::tap("Smart Document Names"));
    UITestDriver::wait(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<FVDocumentNameViewController>(navigation->topViewController()));
}

TEST(ExportInfoTable, NamesSortWithoutRegardToCaseAndTitlesFallBackToTheName) {
    ExportInfo info(Value(Value::Dictionary{
        {"box", Value(Value::Dictionary{{"title", Value("Box")}})},
        {"Alpha", Value(Value::Dictionary{})},
        {"Camera", Value(Value::Dictionary{{"title", Value("Camera Roll")}})},
    }));
    // Names sort without regard to case, so "box" falls between "Alpha" and "Camera". A missing
    // title falls back to the plugin name, and a table that is not a dictionary yields no plugins.
    EXPECT_EQ(info.exportPlugins(), (std::vector<std::string>{"Alpha", "box", "Camera"}));
    EXPECT_EQ(info.localizedTitleForPlugin("Camera"), "Camera Roll");
    EXPECT_EQ(info.localizedTitleForPlugin("Alpha"), "Alpha");
    EXPECT_TRUE(ExportInfo(Value("not a table")).exportPlugins().empty());
}

// Records every value the radio list reports, in order.
class RecordingRadioDelegate : public FVRadioViewControllerDelegate {
public:
    void radioViewControllerDidSelectValue(FVRadioViewController&, const Value& value) override { values.push_back(value); }
    std::vector<Value> values;
};

TEST_F(SettingsForm, TheRadioListReportsTheValueOfTheChosenRow) {
    auto radio = FVRadioViewController::initWithTitlesSubtitlesValues({"PDF", "JPEG", "TIFF"}, {},
                                                                      {Value(0), Value(1), Value(7)});
    auto delegate = std::make_shared<RecordingRadioDelegate>();
    radio->setDelegate(delegate);
    showInNavigation(radio);
    auto table = radio->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    // With no subtitles given, every row's detail is empty.
    for (long row = 0; row < 3; ++row) EXPECT_EQ(detailAt(table, row, 0), "");
    ASSERT_TRUE(UITestDriver::selectRow(1));
    ASSERT_EQ(delegate->values.size(), 1u);
    EXPECT_EQ(delegate->values[0].integerValue(), 1);
    EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath::indexPathForRowInSection(1, 0));

    // The constructor throws when the values, or a non-empty subtitle list, do not match the
    // number of titles. An empty subtitle list is allowed.
    EXPECT_THROW(FVRadioViewController({"a", "b"}, {}, {Value(1)}), NSException);
    EXPECT_THROW(FVRadioViewController({"a", "b"}, {"only one"}, {Value(1), Value(2)}), NSException);
    auto withSubtitles = FVRadioViewController::initWithTitlesSubtitlesValues({"a"}, {"detail"}, {Value(1)});
    EXPECT_EQ(detailAt(withSubtitles->tableView(), 0, 0), "detail");
}

}  // namespace
}  // namespace folivo::test
