// The document store at 10,000 documents of 3 pages each: the sorted list fetch, a name search, the
// count, a merge of two 100-page documents, the deletion of 1,000 documents, a page turn, and the all-documents
// list screen: its first screen and a scroll through every row (each document's first page is a
// 320 x 240 picture, so that its thumbnails are made once and then read); My Uploads' first screen
// over 1,000 export records, an auto-upload tick with nothing pending, and start-up's sweep of the
// page files when every one is named by a row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>

#include "CoreData/NSSortDescriptor.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "UIKit/UIImage.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/FVDocumentNameGenerator.h"
#include "store/FVManagedObject.h"
#include "store/NSFetchedResultsController+Factory.h"
#include "store/StoreLeftoverSweeper.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"
#include "documents/AllDocumentListController.h"
#include "store/FVEnvironment.h"
#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIApplication.h"
#include "export/AutoUploaderController.h"
#include "export/BgUploadViewController.h"
#include "export/Export.h"
#include "export/ExportContainer.h"

namespace {

constexpr int kDocuments = 10000;
constexpr int kPagesPerDocument = 3;

NSDate clock_ = NSDateHelpers::dateWithTimeIntervalSince1970(1.4e9);

// Every document gets a name of its own second, so the naming does one look-up per document.
void tick() {
    clock_ = NSDateHelpers::dateByAddingTimeInterval(clock_, 1);
    NSDateHelpers::setFixedDateForTesting(clock_);
}

UIImagePtr smallPicture() {
    static UIImagePtr picture =
        UIImage::imageWithMat(cv::Mat(8, 8, CV_8UC4, cv::Scalar(200, 120, 40, 255)), CGImagePixelFormat::RGBX);
    return picture;
}

// The picture of each listed document's first page, whose mini thumbnail the list draws: larger
// than a thumbnail, as every photographed page is. (A picture smaller than a thumbnail is kept
// as it is, and its cache files then never fit: every draw rebuilds and rewrites them.)
UIImagePtr firstPagePicture() {
    static UIImagePtr picture = [] {
        cv::Mat pixels(240, 320, CV_8UC4);
        for (int y = 0; y < pixels.rows; ++y)
            for (int x = 0; x < pixels.cols; ++x)
                pixels.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(x * 255 / 319), static_cast<uint8_t>(y), 200, 255);
        return UIImage::imageWithMat(pixels, CGImagePixelFormat::RGBX);
    }();
    return picture;
}

std::vector<NSManagedObjectID> addDocuments(int count, int pages, const UIImagePtr& firstPage = smallPicture()) {
    auto& manager = DocumentManager::sharedManager();
    auto context = manager.managedObjectContext();
    std::vector<std::shared_ptr<Document>> made;
    for (int i = 0; i < count; ++i) {
        tick();
        auto document = manager.createDocumentInManagedObjectContext(context);
        for (int p = 0; p < pages; ++p) document->addPageWithImage(p == 0 ? firstPage : smallPicture());
        made.push_back(document);
        if (made.size() % 500 == 0 || i + 1 == count) manager.save();
    }
    std::vector<NSManagedObjectID> ids;
    for (const auto& document : made) ids.push_back(document->objectID());
    return ids;
}

std::vector<NSSortDescriptor> listOrder() {
    return {NSSortDescriptor("updatedAt", false), NSSortDescriptor("date", false)};
}

void BM_SortedListFetch(benchmark::State& state) {
    for (auto _ : state) {
        auto controller = NSFetchedResultsControllerFactory::fetchedResultsControllerForEntityPredicateSortDescriptorsCacheName(
            "Document", std::nullopt, listOrder(), std::nullopt);
        benchmark::DoNotOptimize(controller->fetchedObjects().size());
    }
}

void BM_NameSearch(benchmark::State& state) {
    for (auto _ : state) {
        auto predicate = NSPredicate::predicateWithFormat("name CONTAINS[cd] %@ OR ANY tags.name LIKE[cd] %@",
                                                          {std::string("0101"), std::string("*0101*")});
        auto controller = NSFetchedResultsControllerFactory::fetchedResultsControllerForEntityPredicateSortDescriptorsCacheName(
            "Document", predicate, listOrder(), std::nullopt);
        benchmark::DoNotOptimize(controller->fetchedObjects().size());
    }
}

void BM_Count(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DocumentManager::sharedManager().documentCount());
}

void BM_Merge100PageDocuments(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ids = addDocuments(2, 100);
        state.ResumeTiming();
        DocumentManager::sharedManager().mergeDocumentsWithIDs(ids);
        state.PauseTiming();
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
}

void BM_Delete1000Documents(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ids = addDocuments(1000, kPagesPerDocument);
        state.ResumeTiming();
        DocumentManager::sharedManager().deleteDocumentsWithIDs(ids);
        state.PauseTiming();
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
}

// The store's side of a page turn, as the page viewer makes it: a page's 320 x 240 picture gets
// its picture back turned a quarter (and the next turn turns it back), encoded, written and
// committed.
void BM_PageTurn(benchmark::State& state) {
    const auto ids = addDocuments(1, 1, firstPagePicture());
    RunLoop::main().runUntilIdle();
    const UIImagePtr turned = UIImage::imageWithMat(cv::Mat(firstPagePicture()->pixels().t()), CGImagePixelFormat::RGBX);
    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    long turns = 0;
    for (auto _ : state) {
        bool replaced = false;
        context->performBlockAndWait([&] {
            auto document = Document::instanceWithObjectIDInManagedObjectContext(ids.front(), context);
            NSError error;
            replaced = document && document->sortedPages().front()->replaceImageAndSave(
                                       turns % 2 == 0 ? turned : firstPagePicture(), &error);
        });
        ++turns;
        state.PauseTiming();
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
        if (!replaced) {
            state.SkipWithError("the page could not be turned");
            break;
        }
    }
}

// The walk of every document's folder against the store's rows, as at a later start (whose process
// gave none of the uids), with nothing to delete or set aside.
void BM_LeftoverSweep(benchmark::State& state) {
    FVManagedObject::forgetGivenUidsForTesting();
    for (auto _ : state) StoreLeftoverSweeper::sweepLeftovers();
}

// The all-documents list in a navigation controller in a key window, laid out: its fetch, the
// cells of the rows on screen with their mini thumbnails.
struct ListScreen {
    ListScreen(const ListScreen&) = delete;
    ListScreen& operator=(const ListScreen&) = delete;
    std::shared_ptr<AllDocumentListController> list = FVTableViewController::create<AllDocumentListController>();
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();

    ListScreen() {
        window->setRootViewController(UINavigationController::initWithRootViewController(list));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    ~ListScreen() {
        window->setHidden(true);
        RunLoop::main().runUntilIdle();
    }
    // Every row passes through the screen, one screenful a step.
    size_t scrollThrough() {
        auto table = list->tableView();
        const CGFloat step = table->bounds().size.height;
        const CGFloat end = table->contentSize().height;
        size_t cells = 0;
        for (CGFloat y = 0; y < end; y += step) {
            table->setContentOffset(CGPointMake(0, y));
            table->layoutIfNeeded();
            cells += table->visibleCells().size();
        }
        return cells;
    }
};

// The mini thumbnails come from the cache's files, as on a second launch.
void warmListScreen() {
    static bool warm = false;
    if (warm) return;
    warm = true;
    ListScreen screen;
    screen.scrollThrough();
    FVEnvironment::sharedFVEnvironment().fileOperationQueue()->waitUntilAllOperationsAreFinished();
    RunLoop::main().runUntilIdle();
}

void BM_ListFirstScreen(benchmark::State& state) {
    warmListScreen();
    for (auto _ : state) {
        auto screen = std::make_unique<ListScreen>();
        benchmark::DoNotOptimize(screen->list->tableView()->visibleCells().size());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void BM_ListScrollThrough(benchmark::State& state) {
    warmListScreen();
    ListScreen screen;
    for (auto _ : state) benchmark::DoNotOptimize(screen.scrollThrough());
}

constexpr int kExportRecords = 1000;

// Records of every state, as a long-used app gathers them.
void addExportRecords(int count) {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    const int16_t statuses[] = {ExportStatusSucceeded, ExportStatusFailed, ExportStatusWaiting, ExportStatusSucceeded};
    for (int i = 0; i < count; ++i) {
        auto job = ExportContainer::initWithExportables(
            {Exportable::initWithTitleTypeUID("Upload " + std::to_string(i), "Document", std::nullopt)});
        job->setPlugin(i % 2 ? "Email" : "Dropbox");
        job->setResolution("PDFSizeActual");
        job->setFormat(ExportFormatPDF);
        auto record = Export::exportWithExportContainerInManagedObjectContext(*job, context);
        record->setTitle("Upload " + std::to_string(i));
        record->setStatus(statuses[i % 4]);
        record->setErrorType(ExportErrorTemporary);
        record->setDate(1.4e9 + i * 60.0);
    }
    context->save();
}

// My Uploads in a navigation controller in a key window, laid out: its fetch and the rows on screen.
void BM_UploadListFirstScreen(benchmark::State& state) {
    for (auto _ : state) {
        auto list = BgUploadViewController::init();
        auto window = std::make_shared<UIWindow>();
        window->setRootViewController(UINavigationController::initWithRootViewController(list));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(list->tableView()->visibleCells().size());
        state.PauseTiming();
        window->setHidden(true);
        window.reset();
        list.reset();
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
}

// A trigger with nothing pending: the decision is made from memory, without the store or the file.
void BM_AutoUploadIdleTick(benchmark::State& state) {
    auto& controller = AutoUploaderController::sharedAutoUploader();
    controller.start();
    controller.waitForPendingQueue();
    controller.setIsAutoUploadEnabled(true);
    for (auto _ : state) {
        NSNotificationCenter::defaultCenter().postNotificationNameObject(std::string(UIApplicationDidEnterBackgroundNotification), nullptr);
    }
    controller.reset();
}

}  // namespace

BENCHMARK(BM_UploadListFirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoUploadIdleTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListFirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListScrollThrough)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortedListFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Merge100PageDocuments)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Delete1000Documents)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageTurn)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LeftoverSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // FOLIVO_BENCH_STORE_ROOT names a data root that is kept: the store made there by one run serves
    // the next ones (a profile under valgrind would otherwise spend most of its time making it).
    // Only the read benchmarks leave that store as it was.
    const char* kept = std::getenv("FOLIVO_BENCH_STORE_ROOT");
    const auto root = kept && *kept ? std::filesystem::path(kept)
                                    : std::filesystem::temp_directory_path() / ("folivo-bench-store-" + std::to_string(::getpid()));
    DataRoot::setPathForTesting(root);
    DataRoot::path();
    NSUserDefaults::resetStandardUserDefaults();
    FVDocumentNameGenerator generator;
    generator.setSmartDocumentNameEnabled(true);
    auto component = std::make_shared<FVDocumentNameDateComponent>();
    component->setFormatString("yyyyMMddHHmmss");
    generator.storeComponents({component});

    const auto started = std::chrono::steady_clock::now();
    if (DocumentManager::sharedManager().documentCount() < kDocuments) {
        addDocuments(kDocuments, kPagesPerDocument, firstPagePicture());
        RunLoop::main().runUntilIdle();
        fprintf(stderr, "store of %d documents x %d pages made in %.1f s\n", kDocuments, kPagesPerDocument,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    auto records = Export::loadExportsWithPredicateInManagedObjectContext(std::nullopt, DocumentManager::sharedManager().managedObjectContext());
    if (!records || records->size() < size_t(kExportRecords)) {
        addExportRecords(kExportRecords);
        RunLoop::main().runUntilIdle();
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DocumentManager::resetSharedManagerForTesting();
    if (!kept || !*kept) std::filesystem::remove_all(root);
    return 0;
}
