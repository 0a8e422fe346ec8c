#pragma once
// The app's root as start-up builds it — the side menu in its navigation controller behind the
// front container (phone navigation stack or tablet split view) — over a store of the test's own.

#include <memory>
#include <string>
#include <vector>

#include "Reveal/RevealViewController.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITableView.h"
#include "documents/FVNavigationController.h"
#include "documents/FVSplitViewController.h"
#include "documents/ListTestSupport.h"
#include "export/Export.h"
#include "menu/MenuViewController.h"
#include "ui/MenuCell.h"

namespace folivo::test {

class MenuTest : public DocumentListTest {
protected:
    void TearDown() override {
        UIViewControllerFV::revealControllerProvider = nullptr;
        UIViewControllerFV::revealToggleHandler = nullptr;
        reveal.reset();
        menu.reset();
        DocumentListTest::TearDown();
    }

    // The root on the device idiom set, shown in a key window; the menu stays closed.
    void showRoot() {
        menu = std::make_shared<MenuViewController>();
        std::shared_ptr<UIViewController> front;
        if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad) front = FVSplitViewController::splitViewControllerWithDocumentListController();
        else front = FVNavigationController::navigationControllerWithDocumentListController();
        reveal = std::make_shared<RevealViewController>(front, UINavigationController::initWithRootViewController(menu));
        reveal->setDelegate(std::static_pointer_cast<RevealViewControllerDelegate>(menu));
        std::weak_ptr<RevealViewController> weak = reveal;
        UIViewControllerFV::revealControllerProvider = [weak]() -> std::shared_ptr<UIViewController> { return weak.lock(); };
        UIViewControllerFV::revealToggleHandler = [](UIViewController& candidate) {
            auto* container = dynamic_cast<RevealViewController*>(&candidate);
            if (container) container->toggleLeftViewAnimated(true);
            return container != nullptr;
        };
        window = std::make_shared<UIWindow>();
        window->setRootViewController(reveal);
        window->makeKeyAndVisible();
        UITestDriver::wait(1);
    }
    void openMenu() {
        reveal->showLeftViewAnimated(true);
        UITestDriver::wait(1);
    }

    void addExport(ExportStatus status) {
        // A plain record: the menu only counts them.
        auto record = context()->insertNewObjectForEntityForName(Export::entityName());
        ASSERT_TRUE(record);
        record->setValueForKey(Value("Dropbox"), "name");
        record->setValueForKey(Value(int64_t(status)), "status");
    }

    std::shared_ptr<UITableView> table() { return menu->tableView(); }
    std::shared_ptr<MenuCell> cellAt(long row, long section) {
        return std::dynamic_pointer_cast<MenuCell>(table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, section)));
    }
    // The titles of a section's rows with their badges: "Uploads 3", "Work 2", "Help".
    std::vector<std::string> rowsOf(long section) {
        std::vector<std::string> rows;
        for (long row = 0; row < table()->numberOfRowsInSection(section); ++row) {
            auto cell = cellAt(row, section);
            if (!cell) {
                rows.push_back("(off screen)");
                continue;
            }
            std::string text = cell->textLabel()->text();
            if (const auto& badge = cell->badgeView()->badgeText(); !badge.empty()) text += " " + badge;
            rows.push_back(text);
        }
        return rows;
    }

    std::shared_ptr<MenuViewController> menu;
    std::shared_ptr<RevealViewController> reveal;
};

}  // namespace folivo::test
