/*
 * Each test starts from a reset driver and cleared reveal, toggle and window hooks, so a handler
 * one test sets does not reach the next. Teardown closes alerts, releases the window, context and
 * coordinator, then drains the main run loop. Tests call openStore before insertItem, save or
 * itemsByOrder, and show puts a root controller in a new window and pumps once. ItemListController
 * fetches through a supplied function, and it logs appearance, selection, configure and
 * content-change calls into a CallLog that several controllers can share. It registers ItemCell so
 * each row shows an item's name.
 */
#pragma once
// Shared by the screen-kit tests: a clean screen and virtual time for each test, a tiny store of
// named items, a list screen over it, and a controller that writes down its appearance cycle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreData/NSFetchedResultsController.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "support/TempDir.h"
#include "ui/FVTableViewCell.h"
#include "ui/FVTableViewController.h"
#include "ui/UIViewController+FV.h"

using CallLog = std::vector<std::string>;

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        // These hooks are static, so they stay set between tests unless cleared here.
        UIViewControllerFV::revealControllerProvider = nullptr;
        UIViewControllerFV::revealToggleHandler = nullptr;
        UIViewControllerFV::applicationWindowProvider = nullptr;
    }
    void TearDown() override {
        // Alerts close without notifying, so dismissal callbacks that hold a test's objects do not
        // run after the test.
        UIAlertView::closeAllWithoutNotifying();
        UITestDriver::reset();
        // The window holding the screens goes first, then the context, then the coordinator it
        // uses. Work still queued on the main run loop is then drained.
        window.reset();
        context.reset();
        coordinator.reset();
        RunLoop::main().runUntilIdle();
    }

    // Each call makes a new window, replacing the one from any earlier call. The pump lets the
    // first appearance finish before the test goes on.
    std::shared_ptr<UIWindow> show(const std::shared_ptr<UIViewController>& root) {
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        return window;
    }

    // A store of "Item" objects (name, order) on a file of the test's own.
    void openStore() {
        auto model = std::make_shared<NSManagedObjectModel>();
        // An inserted item without an order gets 0.
        model->addEntity("Item").addAttribute("name", NSStringAttributeType).addAttribute("order", NSInteger64AttributeType,
                                                                                         {.defaultValue = 0});
        coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
        NSError error;
        // The store file lives in this test's temporary directory, so each test starts with an
        // empty store.
        ASSERT_TRUE(coordinator->addPersistentStoreWithTypeConfigurationURLOptionsError(
            NSSQLiteStoreType, "", dir.path() / "Items.sqlite", {}, &error));
        context = NSManagedObjectContext::create(NSMainQueueConcurrencyType);
        context->setPersistentStoreCoordinator(coordinator);
    }
    // The item is only inserted in the context. Tests call save() before checking that a change
    // reaches a list.
    std::shared_ptr<NSManagedObject> insertItem(const std::string& name, long order) {
        auto item = context->insertNewObjectForEntityForName("Item");
        item->setValueForKey(name, "name");
        // The order is cast to int64_t to match the 64-bit integer attribute.
        item->setValueForKey(static_cast<int64_t>(order), "order");
        return item;
    }
    // ASSERT in a void helper only returns from the helper, so a failed save is recorded but the
    // calling test keeps running.
    void save() { ASSERT_TRUE(context->save()); }
    // Each call builds a new controller sorted by ascending order and fetches it right away. A
    // failed fetch is recorded, but the controller is still returned.
    std::shared_ptr<NSFetchedResultsController> itemsByOrder() {
        NSFetchRequest request("Item");
        request.setSortDescriptors({NSSortDescriptor("order", true)});
        auto controller = NSFetchedResultsController::create(request, context);
        EXPECT_TRUE(controller->performFetch());
        return controller;
    }

    folivo::test::TempDir dir;
    std::shared_ptr<NSPersistentStoreCoordinator> coordinator;
    std::shared_ptr<NSManagedObjectContext> context;
    std::shared_ptr<UIWindow> window;
};

// Shows an item's name.
class ItemCell : public FVTableViewCell {
public:
    using FVTableViewCell::FVTableViewCell;
    // With no model the cell shows empty text.
    void setModel(const std::shared_ptr<NSManagedObject>& model) override {
        textLabel()->setText(model ? model->stringForKey("name") : "");
    }
};

// A list screen over the items, noting what it hears.
class ItemListController : public FVTableViewController {
public:
    // Without a shared log the controller gets its own, so the default makes logging safe to call.
    ItemListController(std::string name, std::function<std::shared_ptr<NSFetchedResultsController>()> fetch,
                       std::shared_ptr<CallLog> log = std::make_shared<CallLog>())
        : name_(std::move(name)), fetch_(std::move(fetch)), log(std::move(log)) {}

    // The empty message set here is the exact text the tests search for.
    void initialize() override {
        FVTableViewController::initialize();
        setEmptyViewMessage("No items yet");
        setTitle(name_);
    }
    // The supplied function runs each time this is called. An empty function gives no controller.
    std::shared_ptr<NSFetchedResultsController> fetchedResultsController() override { return fetch_ ? fetch_() : nullptr; }
    void viewWillAppear(bool animated) override {
        // Each appearance method logs before calling the base class, so the entry order follows
        // the order of the calls.
        log->push_back(name_ + ".viewWillAppear");
        FVTableViewController::viewWillAppear(animated);
    }
    void viewDidAppear(bool animated) override {
        log->push_back(name_ + ".viewDidAppear");
        FVTableViewController::viewDidAppear(animated);
    }
    void viewWillDisappear(bool animated) override {
        log->push_back(name_ + ".viewWillDisappear");
        FVTableViewController::viewWillDisappear(animated);
    }
    void viewDidDisappear(bool animated) override {
        log->push_back(name_ + ".viewDidDisappear");
        FVTableViewController::viewDidDisappear(animated);
    }
    void tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) override {
        auto table = tableView();
        // The count is read when the screen is told of the selection, so it shows whether earlier
        // rows are still selected.
        log->push_back("select " + item->stringForKey("name") + " (" +
                       std::to_string(table->indexPathsForSelectedRows().size()) + " selected)");
    }
    void tableViewDelegateDidDeselectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) override {
        log->push_back("deselect " + item->stringForKey("name"));
    }
    void tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                    const std::shared_ptr<NSManagedObject>& object) override {
        log->push_back("configure " + object->stringForKey("name"));
        FVTableViewController::tableViewDataSourceConfigureCellWithObject(dataSource, cell, object);
    }
    void tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) override {
        log->push_back("didChangeContent");
        FVTableViewController::tableViewDataSourceDidChangeContent(dataSource);
    }

protected:
    void registerCells(UITableView& table) override {
        // Cells are registered under the data source's identifier, so the rows it dequeues are
        // ItemCells.
        table.registerClassForCellReuseIdentifier<ItemCell>(tableViewDataSource()->cellIdentifier());
    }

private:
    std::string name_;
    std::function<std::shared_ptr<NSFetchedResultsController>()> fetch_;

public:
    // Public so the fixture and several controllers can share one log and check the combined order
    // of calls.
    std::shared_ptr<CallLog> log;
};
