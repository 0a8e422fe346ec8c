/*
 * Implements the shared fixture for the settings screen tests. SetUp gives each test its own data
 * root, a virtual clock, a reset UI driver and document store, location and geocoder simulations
 * at rest, a fresh log sink and a fixed now. TearDown undoes this in an order that lets queued
 * main-loop work finish before the stores are reset. The helpers build documents and tags in the
 * main context, show controllers in a key window, and reach the stored data through a second
 * private-queue context. They also read table cells by row and section.
 */
#include "SettingsTestSupport.h"

#include "CoreLocation/CLGeocoder.h"
#include "CoreLocation/CLLocationManager.h"
#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "UIKit/UIAlertView.h"
#include "store/FVEnvironment.h"

namespace folivo::test {

void SettingsScreenTest::SetUp() {
    DataRootTest::SetUp();
    // Virtual time is switched on before anything can schedule work, so a test's wait calls
    // advance the clock deterministically.
    DispatchClock::useVirtualTime();
    UITestDriver::reset();
    DocumentManager::resetSharedManagerForTesting();
    FVEnvironment::resetForTesting();
    CLLocationManager::resetSimulation();
    CLGeocoder::resetSimulation();
    // All earlier sinks are removed, so logged() only sees lines written during this test.
    sink_ = std::make_shared<CollectingSink>();
    Logging::removeAllSinks();
    Logging::addSink(sink_);
    // The fixed now comes last. Every test starts at 2015-03-03 09:05 UTC, the time the name
    // editor tests expect.
    setNow("2015-03-03T09:05:00Z");
}

void SettingsScreenTest::TearDown() {
    // Alerts are closed without calling their delegates, so no screen code runs against a store
    // that is about to be reset.
    UIAlertView::closeAllWithoutNotifying();
    UITestDriver::reset();
    // The window and the second context are dropped first. Running the main loop until idle then
    // lets the work they queued finish before the document manager and environment are reset.
    window_.reset();
    otherContext_.reset();
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();
    FVEnvironment::resetForTesting();
    RunLoop::main().reset();
    Logging::flush();
    Logging::removeAllSinks();
    DataRootTest::TearDown();
}

std::shared_ptr<Document> SettingsScreenTest::makeDocument(const std::string& name) {
    auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(mainContext());
    document->setName(name);
    // The save happens at once, so a fresh context reading the store finds the document.
    EXPECT_TRUE(mainContext()->save());
    return document;
}

std::shared_ptr<Tag> SettingsScreenTest::makeTag(const std::string& name) {
    auto tag = Tag::createTagWithNameInManagedObjectContext(name, mainContext());
    EXPECT_TRUE(mainContext()->save());
    return tag;
}

std::shared_ptr<UINavigationController> SettingsScreenTest::showInNavigation(const std::shared_ptr<UIViewController>& controller) {
    auto navigation = UINavigationController::initWithRootViewController(controller);
    showRoot(navigation);
    return navigation;
}

// Each call replaces window_, so the previously shown window and its controllers are released.
void SettingsScreenTest::showRoot(const std::shared_ptr<UIViewController>& controller) {
    window_ = std::make_shared<UIWindow>();
    window_->setRootViewController(controller);
    window_->makeKeyAndVisible();
    UITestDriver::pump();
}

std::shared_ptr<NSManagedObjectContext> SettingsScreenTest::freshContext() {
    // The context shares the main store's coordinator but has its own queue. It therefore sees
    // saved data and none of the main context's unsaved changes.
    auto context = NSManagedObjectContext::create(NSPrivateQueueConcurrencyType);
    context->setPersistentStoreCoordinator(DocumentManager::sharedManager().persistentStoreCoordinator());
    return context;
}

void SettingsScreenTest::changeBehindTheScreen(const NSManagedObjectID& objectID,
                                               const std::function<void(NSManagedObject&)>& change) {
    // The context is kept in a field rather than a local, so it stays alive after this returns.
    // Its save makes the object stored in the store differ from the main context's copy.
    otherContext_ = freshContext();
    otherContext_->performBlockAndWait([&] {
        auto object = otherContext_->existingObjectWithIDError(objectID);
        // An ASSERT inside the block only leaves the block, but its failure still fails the test.
        ASSERT_TRUE(object);
        change(*object);
        ASSERT_TRUE(otherContext_->save());
    });
}

std::shared_ptr<NSManagedObject> SettingsScreenTest::storedObject(const NSManagedObjectID& objectID) {
    // The returned object belongs to otherContext_, so callers must read it inside that context's
    // performBlockAndWait.
    otherContext_ = freshContext();
    std::shared_ptr<NSManagedObject> object;
    otherContext_->performBlockAndWait([&] { object = otherContext_->existingObjectWithIDError(objectID); });
    return object;
}

void SettingsScreenTest::setNow(const std::string& iso8601) {
    // The parsed date is dereferenced, so the argument must be a valid ISO 8601 string.
    NSDateHelpers::setFixedDateForTesting(*NSDateHelpers::dateWithISO8601String(iso8601));
}

bool SettingsScreenTest::logged(const std::string& text) {
    // Flushing first makes lines still queued in the logger reach the sink before it is searched.
    Logging::flush();
    return sink_->contains(text);
}

std::shared_ptr<UITableViewCell> SettingsScreenTest::cellAt(const std::shared_ptr<UITableView>& table, long row, long section) {
    const auto indexPath = NSIndexPath::indexPathForRowInSection(row, section);
    // Scrolling and laying out first make the table create the cell, so rows outside the visible
    // area can be read too.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(indexPath, UITableViewScrollPosition::None, false);
    table->layoutIfNeeded();
    return table->cellForRowAtIndexPath(indexPath);
}

std::string SettingsScreenTest::detailAt(const std::shared_ptr<UITableView>& table, long row, long section) {
    auto cell = cellAt(table, row, section);
    // A missing cell or detail label yields "<no cell>", so the test reports a mismatch instead of
    // dereferencing null.
    return cell && cell->detailTextLabel() ? cell->detailTextLabel()->text() : "<no cell>";
}

std::string SettingsScreenTest::textAt(const std::shared_ptr<UITableView>& table, long row, long section) {
    auto cell = cellAt(table, row, section);
    return cell ? cell->textLabel()->text() : "<no cell>";
}

}  // namespace folivo::test
