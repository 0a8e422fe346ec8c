/*
 * Each test gets its own store through the base data root. SetUp replaces time, logging and the
 * shared singletons, and TearDown undoes them in reverse order: screens first, then pending work,
 * then the store. Tests make documents with makeDocument and tagNamed, commit them with save, and
 * show a list with showList, which keeps the navigation controller and window in fields.
 * startAfresh lets one test run several cases by dropping those screens and every document. Checks
 * read rows from the fetched results controller and messages from the collecting sink.
 */
#pragma once
// A document store of its own per test, the virtual clock, a phone unless a test says otherwise,
// and helpers to fill the store and show a list in a navigation controller in a key window.

#include <memory>
#include <string>
#include <vector>

#include "Analytics/UsageAnalytics.h"
#include "CoreData/NSManagedObjectContext.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSDate.h"
#include "Logging/Logging.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "export/AutoUploaderController.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/FVEnvironment.h"
#include "store/Tag.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/Images.h"
#include "ui/FVTableViewController.h"
#include "ui/UIViewController+FV.h"

namespace folivo::test {

class DocumentListTest : public DataRootTest {
protected:
    // The singletons are reset only after the base class has prepared the data root, and virtual
    // time is switched on before any of them can schedule work.
    void SetUp() override {
        DataRootTest::SetUp();
        DispatchClock::useVirtualTime();
        DocumentManager::resetSharedManagerForTesting();
        FVEnvironment::resetForTesting();
        UITestDriver::reset();
        UsageAnalytics::sharedAnalytics().reset();
        AutoUploaderController::sharedAutoUploader().reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Phone);
        UIDevice::currentDevice().setSystemVersion("8.0.2");
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
        // The overlays go on the list's window, as on the app's.
        UIViewControllerFV::applicationWindowProvider = [this] { return window; };
        NSDateHelpers::setFixedDateForTesting(*NSDateHelpers::dateWithISO8601String("2015-03-03T09:05:00Z"));
    }
    void TearDown() override {
        UITestDriver::reset();
        UIViewControllerFV::applicationWindowProvider = nullptr;
        window.reset();
        // The loop is idled after the window goes, and again after background work ends in case
        // that work posted more to the main loop. Only then is the store reset.
        RunLoop::main().runUntilIdle();
        RunLoop::main().runUntilBackgroundWorkEnds();
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        FVEnvironment::resetForTesting();
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Phone);
        UIDevice::currentDevice().setSystemVersion("8.0.2");
        DispatchClock::useRealTime();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    // Always asks the shared manager, so after resetSharedManagerForTesting it gives the new
    // manager's context.
    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    // A document with one small page per count, the tags given (made when new), and its dates.
    std::shared_ptr<Document> makeDocument(const std::string& name, const std::vector<std::string>& tags = {}, int pages = 1) {
        auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
        document->setName(name);
        // Every page is the same 8 x 8 solid image, and a count of zero or less adds no pages.
        for (int i = 0; i < pages; ++i) document->addPageWithImage(solidImage(8, 8, cv::Vec4b(200, 100, 50, 255)));
        for (const auto& tagName : tags) document->addTagsObject(tagNamed(tagName));
        return document;
    }
    // Tags made earlier in the same test are reused by name, so asking for a name twice gives the
    // same Tag object.
    std::shared_ptr<Tag> tagNamed(const std::string& name) {
        for (const auto& tag : madeTags)
            if (tag->name() == name) return tag;
        auto tag = Tag::createTagWithNameInManagedObjectContext(name, context());
        madeTags.push_back(tag);
        return tag;
    }
    // A failing ASSERT here ends only this helper, not the test. The loop is idled so fetched
    // results see the save before rows are read.
    void save() {
        ASSERT_TRUE(DocumentManager::sharedManager().save());
        RunLoop::main().runUntilIdle();
    }

    // A fresh start inside one test: the screens go, the store is emptied.
    void startAfresh() {
        UITestDriver::reset();
        window.reset();
        RunLoop::main().runUntilIdle();
        // Only Document objects are fetched and deleted, so tags and madeTags stay.
        auto all = context()->executeFetchRequestError(NSFetchRequest("Document"));
        for (const auto& object : *all) context()->deleteObject(object);
        save();
    }

    // Each call replaces navigation and window, which releases the previous window. The pump lets
    // the view load before the list is returned.
    template <class List>
    std::shared_ptr<List> showList(std::shared_ptr<List> list = FVTableViewController::create<List>()) {
        navigation = UINavigationController::initWithRootViewController(list);
        window = std::make_shared<UIWindow>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        return list;
    }

    // The names of a table's rows, top to bottom.
    static std::vector<std::string> rowNames(const std::shared_ptr<FVTableViewDataSource>& dataSource) {
        std::vector<std::string> names;
        const auto& controller = dataSource->fetchedResultsController();
        // With no fetched results controller the answer is an empty list, and objects that are not
        // Documents are skipped.
        if (!controller) return names;
        for (const auto& object : controller->fetchedObjects())
            if (auto document = std::dynamic_pointer_cast<Document>(object)) names.push_back(document->name());
        return names;
    }

    std::vector<std::string> events() const { return UsageAnalytics::sharedAnalytics().loggedEvents(); }
    // Flushes first so messages still waiting in Logging reach the sink before the search.
    bool logged(const std::string& text) {
        Logging::flush();
        return sink->contains(text);
    }

    std::shared_ptr<CollectingSink> sink;
    std::vector<std::shared_ptr<Tag>> madeTags;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<UIWindow> window;
};

}  // namespace folivo::test
