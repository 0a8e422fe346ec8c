/*
 * Drives the document properties sheet through the UI test driver: present() shows it over a bare
 * view controller, and choose(), retitle() and close() act as a user would. The tests check that a
 * picker choice reaches the document at once while everything is stored when Done is tapped, how a
 * typed title is cleaned, how an unset or unknown page size is treated, and that a save refused by
 * a conflicting change is rolled back and reported. The documents, stored copies and background
 * changes come from the SettingsScreenTest fixture.
 */
#include "SettingsTestSupport.h"
#include "UIKit/UIAlertView.h"
#include "settings/DocumentSettingsViewController.h"
#include "store/Settings.h"

namespace folivo::test {
namespace {

class DocumentProperties : public SettingsScreenTest {
protected:
    std::shared_ptr<DocumentSettingsViewController> present(const std::shared_ptr<Document>& document) {
        presenter = std::make_shared<UIViewController>();
        showRoot(presenter);
        auto form = DocumentSettingsViewController::presentSettingsForDocumentFromViewController(document, presenter);
        // Waiting one unit lets the presentation finish before the test touches the sheet.
        UITestDriver::wait(1);
        return form;
    }
    // A failing ASSERT in a helper returns from the helper only; the test carries on and still
    // fails.
    void choose(const std::string& picker, const std::string& item) {
        ASSERT_TRUE(UITestDriver::tap(picker)) << picker;
        UITestDriver::wait(1);
        ASSERT_TRUE(UITestDriver::tap(item)) << item;
        UITestDriver::wait(1);
    }
    // Row 0 of section 0 is the title entry. Its current text is deleted before typing, and an
    // empty title leaves it empty.
    void retitle(const std::string& title) {
        ASSERT_TRUE(UITestDriver::selectRow(0, 0));
        auto field = UITestDriver::focusedTextField();
        ASSERT_TRUE(field);
        ASSERT_TRUE(UITestDriver::deleteBackward(field->text().size()));
        if (!title.empty()) {
            ASSERT_TRUE(UITestDriver::typeText(title));
        }
    }
    void close() {
        ASSERT_TRUE(UITestDriver::tap("Done"));
        UITestDriver::wait(1);
    }
    std::shared_ptr<UIViewController> presenter;
};

TEST_F(DocumentProperties, TitleSizeAndOrientationAreStoredWhenTheSheetCloses) {
    auto document = makeDocument("Invoice March");
    auto form = present(document);
    EXPECT_EQ(form->title(), "Properties");
    EXPECT_EQ(form->contentSizeForViewInPopover().width, 320);
    EXPECT_EQ(form->titleEntry()->textValue(), "Invoice March");

    retitle("Invoice April");
    choose("Page Dimension", "Legal");
    // A picker choice is set on the document before the sheet closes.
    EXPECT_EQ(document->pageSize(), "PageSizeLegal") << "a choice is set on the document at once";
    choose("Page Orientation", "Landscape");
    close();
    EXPECT_FALSE(presenter->presentedViewController());

    auto stored = storedObject(document->objectID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->stringForKey("name"), "Invoice April");
    EXPECT_EQ(stored->stringForKey("pageSize"), "PageSizeLegal");
    EXPECT_EQ(stored->stringForKey("pageOrientation"), "PageOrientationLandscape");
}

// A typed title is held to what every name is: no control characters, UTF-8, at most 255 bytes.
TEST_F(DocumentProperties, ATypedTitleKeepsNoControlsBrokenBytesOrExcessLength) {
    // The typed title mixes an escape sequence, BEL, a C1 control, an invalid byte and 300
    // letters.
    auto document = makeDocument("Invoice March");
    present(document);
    retitle("Tax\x1b[2J\x07\u009b 2014\xff" + std::string(300, 'x'));
    close();
    // The controls are removed and the invalid byte becomes U+FFFD, which is three bytes; the
    // prefix is 14 bytes.
    const std::string start = "Tax[2J 2014\uFFFD";
    // The title is cut at 255 bytes, so 241 letters follow the 14-byte prefix.
    EXPECT_EQ(storedObject(document->objectID())->stringForKey("name"), start + std::string(255 - start.size(), 'x'));
}

TEST_F(DocumentProperties, AnUnsetSizeShowsTheDefaultAndAnUnknownOneIsDropped) {
    // The app-wide default size is what an unset document shows, and it is stored on close.
    Settings::sharedSettings().setPdfPageSize("PageSizeA4");
    auto unset = makeDocument("Unset");
    auto form = present(unset);
    EXPECT_EQ(form->pageDimension()->selectedString(), "PageSizeA4");
    close();
    EXPECT_EQ(storedObject(unset->objectID())->stringForKey("pageSize"), "PageSizeA4");

    auto odd = makeDocument("Odd");
    // Tabloid is not among the sheet's choices, so no row is selected (-1) and the stored size is
    // cleared.
    odd->setPageSize("PageSizeTabloid");
    ASSERT_TRUE(mainContext()->save());
    form = present(odd);
    EXPECT_EQ(form->pageDimension()->selected(), -1);
    retitle("");
    close();
    auto stored = storedObject(odd->objectID());
    EXPECT_TRUE(stored->valueForKey("pageSize").isNull() || stored->stringForKey("pageSize").empty());
    EXPECT_EQ(stored->stringForKey("name"), "");
    // With its size cleared, the document reads back the default size.
    EXPECT_EQ(odd->pageSize(), "PageSizeA4");
}

TEST_F(DocumentProperties, AFailedSaveIsUndoneAndTheUserToldWhileTheAppGoesOn) {
    auto document = makeDocument("Original");
    auto keptTag = makeTag("Kept");
    const std::string orientationBefore = storedObject(document->objectID())->stringForKey("pageOrientation");
    auto form = present(document);
    // Renaming the document in another context makes the sheet's save conflict when Done is
    // tapped.
    changeBehindTheScreen(document->objectID(), [](NSManagedObject& other) { other.setValueForKey(Value("Renamed elsewhere"), "name"); });

    retitle("Mine");
    // Choosing row 1 sets landscape.
    form->pageOrientation()->choose(1, nullptr);
    EXPECT_EQ(document->pageOrientation(), "PageOrientationLandscape");
    close();

    // A failed save is logged and reported with one alert, which must be dismissed.
    EXPECT_TRUE(logged("Unresolved error while saving changed document"));
    ASSERT_EQ(UIAlertView::visibleAlertViews().size(), 1u);
    EXPECT_EQ(UIAlertView::visibleAlertViews().front()->title(), "Changes Not Saved");
    ASSERT_TRUE(UITestDriver::tapAlertButton("OK"));

    // Both the rename and the orientation change are undone; the other context's name and the
    // earlier orientation remain.
    auto stored = storedObject(document->objectID());
    EXPECT_EQ(stored->stringForKey("name"), "Renamed elsewhere");
    EXPECT_EQ(stored->stringForKey("pageOrientation"), orientationBefore);
    EXPECT_EQ(document->stringForKey("pageOrientation"), orientationBefore) << "the screen's document shows what is stored";
    // The rolled-back context holds no pending changes, so a later save is not blocked by the
    // refused one.
    EXPECT_FALSE(mainContext()->hasChanges()) << "the refused change does not linger in the context";
    EXPECT_EQ(document->storedName(), "Renamed elsewhere");

    // The store goes on working: a later edit is saved.
    document->setName("Later");
    // The context keeps working after the rollback.
    EXPECT_TRUE(mainContext()->save());
    EXPECT_EQ(storedObject(document->objectID())->stringForKey("name"), "Later");
    // The rollback did not discard unrelated objects such as the tag.
    EXPECT_TRUE(storedObject(keptTag->objectID()));
}

}  // namespace
}  // namespace folivo::test
