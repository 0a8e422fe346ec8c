// PDFs of A4 text pages (1, 20 and 100) imported into the store through the import operation on the
// shared serial queue: time per page, the app's peak resident size (the pages must not pile up:
// each is written to its file as it comes, so 100 pages peak where 20 do) and the largest peak of
// the processes that drew the pages. For comparison, in the same run, what `pdftoppm -r 144 -jpeg`
// takes per page of the same 20-page file (the same page size, one process), and the ratio to it.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

double peakResidentMegabytes(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// pdftoppm's milliseconds a page, once measured; 0 before.
double pdftoppmMillisecondsPerPage = 0;

void BM_Pdftoppm(benchmark::State& state, std::filesystem::path pdf, int pageCount) {
    const auto out = pdf.parent_path() / "pdftoppm";
    std::filesystem::create_directories(out);
    std::string program = "pdftoppm";
    std::vector<std::string> arguments = {program, "-r", "144", "-jpeg", pdf.string(), (out / "page").string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("pdftoppm could not be started (poppler-utils)");
            return;
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        peak = std::max(peak, static_cast<double>(usage.ru_maxrss) / 1024.0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pdftoppm failed");
            return;
        }
    }
    pdftoppmMillisecondsPerPage = 1000.0 * seconds / static_cast<double>(state.iterations() * pageCount);
    state.counters["ms_per_page"] = pdftoppmMillisecondsPerPage;
    state.counters["peak_rss_MB"] = peak;
    std::filesystem::remove_all(out);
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
    const double perPage = 1000.0 * importSeconds / static_cast<double>(state.iterations() * pageCount);
    state.counters["ms_per_page"] = perPage;
    if (pdftoppmMillisecondsPerPage > 0) state.counters["x_pdftoppm"] = perPage / pdftoppmMillisecondsPerPage;
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.counters["renderer_peak_rss_MB"] = peakResidentMegabytes(RUSAGE_CHILDREN);
}

}  // namespace

int main(int argc, char** argv) {
    const auto root = std::filesystem::temp_directory_path() / ("folivo-bench-import-" + std::to_string(::getpid()));
    DataRoot::setPathForTesting(root);
    DataRoot::path();
    NSUserDefaults::resetStandardUserDefaults();
    DocumentManager::sharedManager().persistentStoreCoordinator();
    const auto comparison = importBenchPDF(root / "tmp", 20);
    benchmark::RegisterBenchmark("BM_Pdftoppm/20pages", BM_Pdftoppm, comparison, 20)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    // One page first: the peak it leaves is what importing a single page costs, so that the rise of
    // the 20- and 100-page runs over it shows whether anything piles up with the pages.
    for (int pageCount : {1, 20, 100}) {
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
