// A small list screen built on the kit, driven end to end as a user would: add an item through a
// form sheet, see it listed, delete it after a confirmation.

#include "Forms/FormButtonElement.h"
#include "Forms/FormEntryElement.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "KitTestSupport.h"
#include "ui/FVFormViewController.h"
#include "ui/UIAlertView+Helpers.h"

namespace {

// A form sheet with one name entry and a Save button. Save passes the typed name to the callback
// given at construction.
class NewItemForm : public FVFormViewController {
public:
    explicit NewItemForm(std::function<void(const std::string&)> onSave) : onSave_(std::move(onSave)) {}
    // The form is built here rather than in the constructor because shared_from_this only works
    // once the controller is owned by a shared_ptr.
    void viewDidLoad() override {
        FVFormViewController::viewDidLoad();
        auto root = std::make_shared<FormRootElement>("New Item");
        root->setGrouped(true);
        auto section = std::make_shared<FormSection>("Name");
        root->addSection(section);
        name_ = std::make_shared<FormEntryElement>("", "", "Item name");
        section->addElement(name_);
        auto save = std::make_shared<FormButtonElement>("Save");
        // The Save element lives in this controller's form tree, so the callback holds the
        // controller weakly. If the controller is gone, Save does nothing.
        std::weak_ptr<NewItemForm> weakSelf = std::static_pointer_cast<NewItemForm>(shared_from_this());
        save->setOnSelected([weakSelf](FormElement&) {
            // The name is read when Save is tapped, not when the form is built.
            if (auto self = weakSelf.lock()) self->onSave_(self->name_->textValue());
        });
        section->addElement(save);
        setRoot(root);
    }

private:
    std::function<void(const std::string&)> onSave_;
    std::shared_ptr<FormEntryElement> name_;
};

// A list screen over the test store. Its Add button presents NewItemForm as a sheet, and selecting
// a row asks before deleting that item.
class SampleList : public ItemListController {
public:
    using ItemListController::ItemListController;
    // This must be set before add() or a row selection, because both use it without a null check.
    std::shared_ptr<NSManagedObjectContext> context;

    void viewDidLoad() override {
        ItemListController::viewDidLoad();
        std::weak_ptr<SampleList> weakSelf = std::static_pointer_cast<SampleList>(shared_from_this());
        navigationItem()->setRightBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
            UIBarButtonSystemItem::Add, [weakSelf](UIBarButtonItem&) {
                if (auto self = weakSelf.lock()) self->add();
            }));
    }
    // Each call builds a new form and sheet. The save callback inserts an Item with the typed
    // name, saves it, then dismisses the sheet from this list, which presented it.
    void add() {
        std::weak_ptr<SampleList> weakSelf = std::static_pointer_cast<SampleList>(shared_from_this());
        auto form = std::make_shared<NewItemForm>([weakSelf](const std::string& name) {
            auto self = weakSelf.lock();
            if (!self) return;
            auto item = self->context->insertNewObjectForEntityForName("Item");
            item->setValueForKey(name, "name");
            self->context->save();
            UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*self, true, [] {});
        });
        auto sheet = UINavigationController::initWithRootViewController(form);
        sheet->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
        presentViewControllerAnimatedCompletion(sheet, true);
    }
    // The base class call comes first so the base selection handling still runs before the
    // confirmation alert.
    void tableViewDelegateDidSelectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override {
        ItemListController::tableViewDelegateDidSelectItem(delegate, item);
        // The item is held weakly, so if it is deleted before the answer, nothing happens. The
        // context is copied so the callback does not need the list.
        std::weak_ptr<NSManagedObject> weakItem = item;
        auto ctx = context;
        UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
            "Delete " + item->stringForKey("name") + "?", "", "No", {"Yes"},
            [weakItem, ctx](long) {
                if (auto doomed = weakItem.lock()) {
                    ctx->deleteObject(doomed);
                    ctx->save();
                }
            },
            nullptr);
    }
};

using SampleScreenTest = KitTest;

TEST_F(SampleScreenTest, AddAnItemThroughAFormThenDeleteItAfterConfirming) {
    openStore();
    // The fetch function runs against the fixture's context, and the list's own context is set
    // before the view loads.
    auto list = FVTableViewController::create<SampleList>("Items", [this] { return itemsByOrder(); });
    list->context = context;
    list->view();
    // With deselect-on-select the row is not left selected, so the second tap on "Invoice" counts
    // as a fresh selection and opens the alert again.
    list->tableViewDelegate()->setDeselectOnSelect(true);
    show(UINavigationController::initWithRootViewController(list));
    EXPECT_NE(UITestDriver::screenDump().find("No items yet"), std::string::npos);

    ASSERT_TRUE(UITestDriver::tap("Add"));
    UITestDriver::pump();
    // The form is shown as a modal sheet over the list.
    ASSERT_TRUE(UIViewControllerFV::isModal(*UITestDriver::topViewController()));
    // The section named "Name" appears in capitals, as form section titles do.
    EXPECT_NE(UITestDriver::screenDump().find("NAME"), std::string::npos);
    ASSERT_TRUE(UITestDriver::tap("Item name"));
    ASSERT_TRUE(UITestDriver::typeText("Invoice"));
    ASSERT_TRUE(UITestDriver::tap("Save"));
    // Two pumps are needed before the sheet is gone, as with the dismissal in the table-screen
    // tests.
    UITestDriver::pump();
    UITestDriver::pump();
    EXPECT_EQ(UITestDriver::topViewController(), list);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    // Once the saved item reaches the list, the empty-state text must no longer show.
    EXPECT_EQ(UITestDriver::screenDump().find("No items yet"), std::string::npos) << "the empty-state text must go";
    EXPECT_NE(UITestDriver::screenDump().find("Invoice"), std::string::npos);

    // The first tap answers "No", so the row count stays at 1.
    ASSERT_TRUE(UITestDriver::tap("Invoice"));
    ASSERT_TRUE(UITestDriver::tapAlertButton("No"));
    UITestDriver::pump();
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);

    // The second tap answers "Yes". The item is deleted and saved, the table drops to zero rows
    // and the empty text returns.
    ASSERT_TRUE(UITestDriver::tap("Invoice"));
    ASSERT_TRUE(UITestDriver::tapAlertButton("Yes"));
    UITestDriver::pump();
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_NE(UITestDriver::screenDump().find("No items yet"), std::string::npos);
}

}  // namespace
