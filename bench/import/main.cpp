// A 20-page PDF of A4 text pages (and, for comparison, a 1-page one) imported into the store
// through the import operation on the shared serial queue: time per page, and the process's peak
// resident size (the rendered pages must not pile up: only their JPEG bytes wait for the one save).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "import/FileImportOperation.h"
#include "store/DocumentManager.h"
#include "store/FVEnvironment.h"
#include "tests/import/MinimalPDF.h"

namespace {

double peakResidentMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Forty lines of text and a ruled box, as a typed letter has.
std::string importBenchPageContent(int page) {
    std::string content = "0.2 0.2 0.2 RG 1 w 60 60 475 722 re S\nBT /F1 11 Tf 14 TL 72 760 Td\n";
    for (int line = 0; line < 40; ++line)
        content += "(Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                   ": the quick brown fox jumps over the lazy dog 0123456789.) '\n";
    return content + "ET\n";
}

std::filesystem::path importBenchPDF(const std::filesystem::path& folder, int pageCount) {
    std::vector<folivo::test::PDFPageSpec> pages;
    for (int i = 0; i < pageCount; ++i) pages.push_back({595, 842, 0, false, importBenchPageContent(i)});
    const auto path = folder / ("letter-" + std::to_string(pageCount) + ".pdf");
    folivo::test::MinimalPDF::write(path, folivo::test::MinimalPDF::build(pages, "(Benchmark letter)"));
    return path;
}

void BM_ImportPDF(benchmark::State& state, std::filesystem::path pdf, int pageCount) {
    const double before = peakResidentMegabytes();
    double importSeconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        // Outside the inbox: the operation leaves the file for the next round.
        auto operation = FileImportOperation::initWithURL(NSURL::fileURLWithPath(pdf));
        FVEnvironment::sharedFVEnvironment().operationQueue()->addOperation(operation);
        RunLoop::main().runUntil([&] { return operation->isFinished(); }, 600);
        importSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        RunLoop::main().runUntilIdle();  // the save's merge into the main context
        state.ResumeTiming();
    }
    state.counters["ms_per_page"] = 1000.0 * importSeconds / static_cast<double>(state.iterations() * pageCount);
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

}  // namespace

int main(int argc, char** argv) {
    const auto root = std::filesystem::temp_directory_path() / ("folivo-bench-import-" + std::to_string(::getpid()));
    DataRoot::setPathForTesting(root);
    DataRoot::path();
    NSUserDefaults::resetStandardUserDefaults();
    DocumentManager::sharedManager().persistentStoreCoordinator();
    // One page first: the peak it leaves is what rendering a single page costs, so that the
    // 20-page run's rise over it shows what the pages held until the save cost.
    for (int pageCount : {1, 20}) {
        benchmark::RegisterBenchmark(("BM_ImportPDF/" + std::to_string(pageCount) + "pages").c_str(), BM_ImportPDF,
                                     importBenchPDF(root / "tmp", pageCount), pageCount)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FVEnvironment::resetForTesting();
    DocumentManager::resetSharedManagerForTesting();
    std::filesystem::remove_all(root);
    return 0;
}
