// The document screen of a 200-page document: from making the screen to its first screen laid out
// in a key window (the page fetch, the aspect-ratio check, the row heights, the cells on screen
// with their thumbnails from the cache's files, as on a second opening).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIImage.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"
#include "documents/DocumentViewController.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/FVEnvironment.h"

namespace {

constexpr int kPages = 200;

std::shared_ptr<Document> benchDocument;

void makeDocument() {
    auto& manager = DocumentManager::sharedManager();
    auto context = manager.managedObjectContext();
    benchDocument = manager.createDocumentInManagedObjectContext(context);
    benchDocument->setName("Two hundred pages");
    cv::Mat pixels(800, 600, CV_8UC4, cv::Scalar(235, 235, 235, 255));
    for (int row = 40; row < 760; row += 24) pixels.rowRange(row, row + 8).colRange(40, 560).setTo(cv::Scalar(30, 30, 30, 255));
    auto picture = UIImage::imageWithMat(pixels, CGImagePixelFormat::RGBX);
    for (int p = 0; p < kPages; ++p) benchDocument->addPageWithImage(picture);
    manager.save();
    RunLoop::main().runUntilIdle();
}

struct DocumentScreen {
    DocumentScreen(const DocumentScreen&) = delete;
    DocumentScreen& operator=(const DocumentScreen&) = delete;
    std::shared_ptr<DocumentViewController> screen = DocumentViewController::initWithDocument(benchDocument);
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();

    DocumentScreen() {
        window->setRootViewController(UINavigationController::initWithRootViewController(screen));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    ~DocumentScreen() {
        window->setHidden(true);
        RunLoop::main().runUntilIdle();
    }
};

// Every row passes through the screen once, so that every thumbnail is in the cache's files.
void warmThumbnails() {
    DocumentScreen warm;
    auto table = warm.screen->tableView();
    for (CGFloat y = 0; y < table->contentSize().height; y += table->bounds().size.height) {
        table->setContentOffset(CGPointMake(0, y));
        table->layoutIfNeeded();
    }
    FVEnvironment::sharedFVEnvironment().fileOperationQueue()->waitUntilAllOperationsAreFinished();
    RunLoop::main().runUntilIdle();
}

void BM_DocumentScreenFirstScreen(benchmark::State& state) {
    for (auto _ : state) {
        auto shown = std::make_unique<DocumentScreen>();
        benchmark::DoNotOptimize(shown->screen->tableView()->visibleCells().size());
        state.PauseTiming();
        shown.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_DocumentScreenFirstScreen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const auto root = std::filesystem::temp_directory_path() / ("folivo-bench-documentscreen-" + std::to_string(::getpid()));
    DataRoot::setPathForTesting(root);
    DataRoot::path();
    NSUserDefaults::resetStandardUserDefaults();
    makeDocument();
    warmThumbnails();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchDocument.reset();
    DocumentManager::resetSharedManagerForTesting();
    std::filesystem::remove_all(root);
    return 0;
}
