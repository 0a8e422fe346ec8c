/*
 * Gives each page-screen test a fresh store, virtual dispatch time and a key window, and tears
 * them down again, with helpers that read back what the store and the page folder hold. SetUp
 * resets the shared singletons before building the window, so each test starts from empty state.
 * Banners posted under FVNotificationName are collected into banners until TearDown removes the
 * observer. storedDocuments and pageWidths read the store; pageFileCount counts files on disk.
 */
#include "PagesTestSupport.h"

#include "CoreData/NSFetchRequest.h"
#include "RatingPrompt/AppRatingPrompt.h"
#include "UIKit/UIActionSheet.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVEnvironment.h"
#include "store/Tag.h"
#include "support/Images.h"
#include "ui/TQNotification.h"
#include "ui/UIViewController+FV.h"

namespace folivo::test {

void PagesTest::SetUp() {
    DataRootTest::SetUp();
    DispatchClock::useVirtualTime();
    DocumentManager::resetSharedManagerForTesting();
    FVEnvironment::resetForTesting();
    AppRatingPrompt::sharedPrompt().reset();
    UITestDriver::reset();
    root = std::make_shared<UIViewController>();
    window = std::make_shared<UIWindow>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Screens that ask for the app's reveal controller get this test's root, so they present over
    // the window built here.
    UIViewControllerFV::revealControllerProvider = [this] { return root; };
    bannerToken_ = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
        std::string(FVNotificationName), nullptr, nullptr, [this](const NSNotification& notification) {
            // Notifications without a TQNotification under FVNotificationKey are ignored rather
            // than recorded as banners.
            if (auto request = notification.userInfoValue<std::shared_ptr<TQNotification>>(std::string(FVNotificationKey)))
                banners.push_back({(*request)->type(), (*request)->text()});
        });
    UITestDriver::pump();
}

void PagesTest::TearDown() {
    // Pending work runs out first, so a banner or save posted late still lands while the observer
    // and window exist.
    settle();
    NSNotificationCenter::defaultCenter().removeObserver(bannerToken_);
    UIViewControllerFV::revealControllerProvider = nullptr;
    UIActionSheet::closeAllWithoutNotifying();
    window.reset();
    root.reset();
    UITestDriver::reset();
    // A second settle lets work started by closing sheets and releasing the window finish before
    // the shared manager is reset.
    settle();
    DocumentManager::resetSharedManagerForTesting();
    FVEnvironment::resetForTesting();
    RunLoop::main().reset();
    DataRootTest::TearDown();
}

void PagesTest::settle() {
    // Five rounds, each draining background work and then a virtual second, cover work that
    // schedules further work a few times over.
    for (int i = 0; i < 5; ++i) {
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::wait(1);
    }
}

std::vector<StoredDocument> PagesTest::storedDocuments() {
    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    std::vector<StoredDocument> documents;
    context->performBlockAndWait([&] {
        auto request = Document::fetchRequest();
        request.setSortDescriptors({NSSortDescriptor("date", true)});
        NSError error;
        auto found = context->executeFetchRequestError(request, &error);
        // A failed fetch reads as no documents rather than failing the test here.
        for (const auto& object : found.value_or(NSManagedObjectSet{}))
            if (auto document = std::dynamic_pointer_cast<Document>(object)) {
                const auto tagNames = document->tagStrs();
                std::vector<std::string> tags(tagNames.begin(), tagNames.end());
                documents.push_back({document->storedName(), pageWidths(document), tags});
            }
    });
    return documents;
}

std::shared_ptr<Document> PagesTest::makeDocument(const std::string& name, const std::vector<int>& widths) {
    auto& manager = DocumentManager::sharedManager();
    auto document = manager.createDocumentInManagedObjectContext(manager.managedObjectContext());
    document->setName(name);
    for (int width : widths) document->addPageWithImage(solidImage(width, 10, cv::Vec4b(200, 100, 50, 255)));
    EXPECT_TRUE(manager.save());
    return document;
}

std::vector<int> PagesTest::pageWidths(const std::shared_ptr<Document>& document) {
    std::vector<int> widths;
    for (const auto& page : document->sortedPages()) {
        auto picture = page->createLargeImage();
        // A page whose large image cannot be made shows up as width -1, so tests can see it rather
        // than lose it.
        widths.push_back(picture ? picture->pixels().cols : -1);
    }
    return widths;
}

size_t PagesTest::pageFileCount() const {
    size_t count = 0;
    std::error_code ec;
    // A missing page folder, or one replaced by a plain file, counts as zero page files.
    if (!std::filesystem::is_directory(pageFolder(), ec)) return 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pageFolder(), ec))
        if (entry.path().string().ends_with("-page.jpg")) ++count;
    return count;
}

}  // namespace folivo::test
