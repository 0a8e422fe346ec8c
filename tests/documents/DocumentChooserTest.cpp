// The chooser as its user meets it: Cancel and a row each tell the delegate once, rows cannot be
// swiped away, and there is no editing or menu.
#include <gtest/gtest.h>

#include "ListTestSupport.h"
#include "UIKit/UINavigationItem.h"
#include "documents/DocumentChooser.h"

namespace folivo::test {
namespace {

// Records each delegate callback as a string in the order it arrives, so one assertion checks both
// which callbacks came and how often.
class RecordingChooserDelegate : public DocumentChooserDelegate {
public:
    void documentChooserDidSelectDocument(DocumentChooser&, const std::shared_ptr<Document>& document) override {
        calls.push_back("select " + document->name());
    }
    void documentChooserDidCancel(DocumentChooser&) override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
};

using DocumentChooserTest = DocumentListTest;

TEST_F(DocumentChooserTest, ItTellsTheChoiceOrTheCancelAndOffersNoEditing) {
    auto source = makeDocument("Source");
    makeDocument("Target");
    save();
    auto chooser = FVTableViewController::create<DocumentChooser>();
    // Excluding Source leaves Target as the only row, so row 0 in the checks below is Target.
    chooser->setDocumentToExclude(source);
    auto delegate = std::make_shared<RecordingChooserDelegate>();
    chooser->setDelegate(delegate);
    showList(chooser);

    EXPECT_EQ(chooser->navigationItem()->title(), "Choose Document");
    EXPECT_EQ(rowNames(chooser->tableViewDataSource()), std::vector<std::string>{"Target"});
    // swipeToDeleteRow returns false when the table offers no deletion for the row.
    EXPECT_FALSE(UITestDriver::swipeToDeleteRow(chooser->tableView(), NSIndexPath::indexPathForRowInSection(0, 0)));
    EXPECT_FALSE(UITestDriver::findBarButtonItem("Edit"));
    EXPECT_FALSE(UITestDriver::findBarButtonItem("Menu"));
    auto cell = chooser->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
    EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryType::None);

    // Selecting a row and then tapping Cancel must each reach the delegate once; a repeated or
    // missing callback would show in the recorded list.
    ASSERT_TRUE(UITestDriver::selectRow(chooser->tableView(), NSIndexPath::indexPathForRowInSection(0, 0)));
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"select Target", "cancel"}));
    // The recording delegate never dismisses anything, so the chooser still being on top shows it
    // does not close itself after either callback.
    EXPECT_EQ(UITestDriver::topViewController(), chooser) << "the delegate closes the chooser, not the chooser itself";
}

}  // namespace
}  // namespace folivo::test
