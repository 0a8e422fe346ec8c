/*
 * Gives each import test a fresh fixture: ImportTest resets the shared document manager,
 * environment, UI test driver and alert views, sends log output only to its own CollectingSink,
 * and shows a key window. TearDown first waits for the environment's operation queue and
 * background work to finish, then resets the same singletons, so no queued work runs against a
 * store being reset. Helpers write files into the app inbox, read back stored documents by date
 * with their page JPEGs decoded, count entries in the documents folder and filter logged lines.
 * isDark and isWhite judge single pixels with margins wide enough for JPEG noise.
 */
#pragma once
// A document store of its own per test, with a window for the progress overlay, the log lines
// collected, and the stored documents read back as their pages' pictures.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreData/NSSortDescriptor.h"
#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVEnvironment.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/TempDir.h"
#include "tests/import/MinimalPDF.h"

namespace folivo::test {

// A plain snapshot built inside the context's block, so tests can inspect names and pages after
// the block returns without touching managed objects.
struct StoredDocument {
    std::string name;
    std::vector<UIImagePtr> pages;  // decoded from the stored JPEG bytes, in page order
};

class ImportTest : public DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DispatchClock::useVirtualTime();
        DocumentManager::resetSharedManagerForTesting();
        FVEnvironment::resetForTesting();
        UITestDriver::reset();
        UIAlertView::closeAllWithoutNotifying();
        // The sink is created anew in each test and becomes the only sink, so
        // loggedLinesContaining sees only this test's lines.
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
        window = std::make_shared<UIWindow>();
        window->setRootViewController(std::make_shared<UIViewController>());
        window->makeKeyAndVisible();
        // One pump puts the window and its root controller in place before a test starts an
        // import.
        UITestDriver::pump();
    }

    void TearDown() override {
        // Queued operations are waited for first, so they finish against the store they started
        // with, before the manager and environment are reset below.
        RunLoop::main().runUntil([] { return FVEnvironment::sharedFVEnvironment().operationQueue()->operationCount() == 0; });
        RunLoop::main().runUntilBackgroundWorkEnds();
        UIAlertView::closeAllWithoutNotifying();
        UITestDriver::reset();
        window.reset();
        DocumentManager::resetSharedManagerForTesting();
        FVEnvironment::resetForTesting();
        RunLoop::main().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DispatchClock::useRealTime();
        DataRootTest::TearDown();
    }

    // A file handed over by another app: its copy in the inbox.
    std::filesystem::path inInbox(const std::string& name, const std::string& bytes) {
        const auto path = UIApplication::inboxDirectory() / name;
        MinimalPDF::write(path, bytes);
        return path;
    }

    // Every stored document, oldest first, read afresh from the store.
    static std::vector<StoredDocument> storedDocuments() {
        auto context = DocumentManager::sharedManager().privateManagedObjectContext();
        std::vector<StoredDocument> documents;
        // The fetch and every access to the fetched objects stay inside the private context's
        // block.
        context->performBlockAndWait([&] {
            auto request = Document::fetchRequest();
            request.setSortDescriptors({NSSortDescriptor("date", true)});
            // A failed fetch gives an empty set, so a store that cannot be read shows as no
            // documents rather than an error.
            for (const auto& object : context->executeFetchRequestError(request).value_or(NSManagedObjectSet())) {
                auto document = std::dynamic_pointer_cast<Document>(object);
                StoredDocument stored{document->storedName(), {}};
                // Pages follow sortedPages order, and each page's stored JPEG bytes are decoded
                // into an image.
                for (const auto& page : document->sortedPages()) stored.pages.push_back(UIImage::imageWithData(page->image()->data()));
                documents.push_back(std::move(stored));
            }
        });
        return documents;
    }

    // Nothing of a document is left under Documents/documents.
    std::size_t pageFolderEntries() const {
        const auto folder = dataRoot() / "Documents" / "documents";
        // A folder that was never created counts as empty instead of making directory_iterator
        // throw.
        if (!std::filesystem::exists(folder)) return 0;
        // Only top-level entries are counted: one per document folder, not the page files inside
        // it.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

    std::vector<std::string> loggedLinesContaining(const std::string& text) {
        // Flushing first moves lines still buffered in Logging into the sink before they are
        // searched.
        Logging::flush();
        std::vector<std::string> found;
        for (const auto& line : sink->lines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

    std::shared_ptr<CollectingSink> sink;
    std::shared_ptr<UIWindow> window;
};

// Mostly dark or mostly light, whatever the JPEG did to it.
inline bool isDark(const UIImagePtr& image, int x, int y) {
    const auto pixel = image->pixels().at<cv::Vec4b>(y, x);
    // The first three channels must sum below 240, which is below 80 on average; for example 70,
    // 70 and 70 sum to 210 and count as dark.
    return pixel[0] + pixel[1] + pixel[2] < 3 * 80;
}
inline bool isWhite(const UIImagePtr& image, int x, int y) {
    const auto pixel = image->pixels().at<cv::Vec4b>(y, x);
    // Every one of the three channels must be above 240, which leaves room for JPEG ringing near
    // white.
    return pixel[0] > 240 && pixel[1] > 240 && pixel[2] > 240;
}

}  // namespace folivo::test
