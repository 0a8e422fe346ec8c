#pragma once
// A page-screen test: its own data root and store, the dispatch clock on virtual time, a key
// window whose root controller stands for the app's root container, and the banners posted.

#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "support/DataRoot.h"

namespace folivo::test {

// A stored document as read from the store, in plain values.
struct StoredDocument {
    std::string name;
    std::vector<int> pageWidths;
    std::vector<std::string> tags;
};

struct PostedBanner {
    long type;
    std::string text;
};

class PagesTest : public DataRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lets background work and the main queue run until both are quiet.
    static void settle();
    static std::shared_ptr<NSManagedObjectContext> mainContext() { return DocumentManager::sharedManager().managedObjectContext(); }
    // The stored documents, oldest first, read afresh from the store in a context of their own.
    static std::vector<StoredDocument> storedDocuments();
    // A saved document with a page of each width (× 10 pixels), in the main context.
    static std::shared_ptr<Document> makeDocument(const std::string& name, const std::vector<int>& pageWidths);
    static std::vector<int> pageWidths(const std::shared_ptr<Document>& document);
    std::filesystem::path pageFolder() const { return dataRoot() / "Documents" / "documents"; }
    // Page files anywhere under the page folder.
    size_t pageFileCount() const;

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    std::vector<PostedBanner> banners;

private:
    NSObserverToken bannerToken_;
};

}  // namespace folivo::test
