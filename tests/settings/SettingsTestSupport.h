#pragma once
// A data root and document store of the test's own, a clean headless screen on virtual time, a
// fixed "now", the location simulation at rest, and the log lines collected.

#include <functional>
#include <memory>
#include <string>

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSDate.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/Tag.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"

namespace folivo::test {

class SettingsScreenTest : public DataRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<NSManagedObjectContext> mainContext() { return DocumentManager::sharedManager().managedObjectContext(); }
    std::shared_ptr<Document> makeDocument(const std::string& name);
    std::shared_ptr<Tag> makeTag(const std::string& name);
    // Shows the controller in a key window (as root of a navigation controller when asked).
    std::shared_ptr<UINavigationController> showInNavigation(const std::shared_ptr<UIViewController>& controller);
    void showRoot(const std::shared_ptr<UIViewController>& controller);
    // Another writer changes the stored object behind the main context's back, so that the main
    // context's next save of that object fails as a conflict.
    void changeBehindTheScreen(const NSManagedObjectID& objectID, const std::function<void(NSManagedObject&)>& change);
    // The stored row as a fresh context reads it.
    std::shared_ptr<NSManagedObject> storedObject(const NSManagedObjectID& objectID);
    std::shared_ptr<NSManagedObjectContext> freshContext();
    void setNow(const std::string& iso8601);
    bool logged(const std::string& text);
    static std::shared_ptr<UITableViewCell> cellAt(const std::shared_ptr<UITableView>& table, long row, long section);
    static std::string detailAt(const std::shared_ptr<UITableView>& table, long row, long section);
    static std::string textAt(const std::shared_ptr<UITableView>& table, long row, long section);

    std::shared_ptr<CollectingSink> sink_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<NSManagedObjectContext> otherContext_;
};

}  // namespace folivo::test
