/*
 * Builds each test's document store on top of DataRootTest. SetUp runs the base set-up first, so
 * the data root exists before the shared manager and environment are reset. It then sends all
 * logging to a fresh CollectingSink and fixes the clock. TearDown runs in reverse, ending with the
 * base tear-down. Widths given to makeDocument come back from pageWidths in page order.
 */
#include "StoreTestSupport.h"

#include "CoreLocation/CLGeocoder.h"
#include "CoreLocation/CLLocationManager.h"
#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "store/FVEnvironment.h"
#include "support/Images.h"

namespace folivo::test {

void DocumentStoreTest::SetUp() {
    DataRootTest::SetUp();
    DocumentManager::resetSharedManagerForTesting();
    FVEnvironment::resetForTesting();
    CLLocationManager::resetSimulation();
    CLGeocoder::resetSimulation();
    sink_ = std::make_shared<CollectingSink>();
    Logging::removeAllSinks();
    Logging::addSink(sink_);
    setNow("2015-03-03T09:05:00Z");
}

void DocumentStoreTest::TearDown() {
    // Lets queued main-loop work finish while the shared manager still exists, before it is reset.
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();
    FVEnvironment::resetForTesting();
    RunLoop::main().reset();
    Logging::flush();
    Logging::removeAllSinks();
    DataRootTest::TearDown();
}

void DocumentStoreTest::setNow(const std::string& iso8601) {
    // The parsed date is dereferenced unchecked, so the text must be valid ISO 8601; the same
    // value is returned by now() and fixed as the app's current date.
    now_ = *NSDateHelpers::dateWithISO8601String(iso8601);
    NSDateHelpers::setFixedDateForTesting(now_);
}

UIImagePtr DocumentStoreTest::picture(int width, int height) {
    return solidImage(width, height, cv::Vec4b(200, 100, 50, 255));
}

std::shared_ptr<Document> DocumentStoreTest::makeDocument(const std::shared_ptr<NSManagedObjectContext>& context,
                                                          const std::string& name, const std::vector<int>& widths) {
    auto document = manager().createDocumentInManagedObjectContext(context);
    document->setName(name);
    for (int width : widths) document->addPageWithImage(picture(width));
    return document;
}

std::vector<int> DocumentStoreTest::pageWidths(const std::shared_ptr<Document>& document) {
    std::vector<int> widths;
    for (const auto& page : document->sortedPages()) {
        auto header = UIImageReadFileHeader(page->image()->data());
        // -1 marks a page whose bytes yield no readable header, so a broken image shows up in the
        // compared vector rather than stopping the loop.
        widths.push_back(header ? static_cast<int>(header->pixelWidth) : -1);
    }
    return widths;
}

}  // namespace folivo::test
