#pragma once
// A document store of its own per test: its own data root, a fresh DocumentManager, the location
// simulation at rest, a fixed "now", and the log lines of the store collected.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Logging/Logging.h"
#include "UIKit/UIImage.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"

namespace folivo::test {

class DocumentStoreTest : public DataRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    DocumentManager& manager() { return DocumentManager::sharedManager(); }
    std::shared_ptr<NSManagedObjectContext> mainContext() { return manager().managedObjectContext(); }
    // A document with pages whose pictures are `width` × 10 pixels, one width per page.
    std::shared_ptr<Document> makeDocument(const std::shared_ptr<NSManagedObjectContext>& context,
                                           const std::string& name, const std::vector<int>& pageWidths);
    // The pixel widths of the document's pages in page order (read from their bytes).
    static std::vector<int> pageWidths(const std::shared_ptr<Document>& document);
    static UIImagePtr picture(int width, int height = 10);
    void setNow(const std::string& iso8601);
    NSDate now() const { return now_; }
    bool logged(const std::string& text) {
        Logging::flush();
        return sink_->contains(text);
    }
    std::filesystem::path documentsDirectory() const { return dataRoot() / "Documents"; }

    std::shared_ptr<CollectingSink> sink_;
    NSDate now_;
};

}  // namespace folivo::test
