// PDF writing at "PDFSizeActual": a 10-page document whose page files are 12 megapixel JPEGs, written
// on one core. Each page file must go into the PDF byte for byte, and the PDF may add at most 2 KB a
// page to the page files. Counters: the sizes, whether both hold, and the peak resident memory.
//
// The export start sheet of a stored 200-page document of such page files, from making it to its
// view loaded: it reads every page file's size and header on the main thread for its estimates.
// Target: 50 ms on one core (counter within_50ms).
//
// The PDFs are written to a temporary folder, removed at the end; with --keep_pdfs=DIR (or
// FOLIVO_BENCH_PDF_KEEP=DIR) they are written to DIR and kept there, for the PDF readers.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CoreGraphics/CGImageBufferAllocator.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIImage.h"
#include "bench/support/MemoryPeak.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "export/PdfGenerator.h"
#include "export/StartExportViewController.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPdfPages = 10;
constexpr int kPdfPageWidth = 3000;   // 12 megapixels, upright like a scanned page
constexpr int kPdfPageHeight = 4000;
constexpr double kPdfAllowedBytesPerPage = 2048;

fs::path pdfWorkFolder;
fs::path pdfOutputFolder;
std::vector<fs::path> pdfPageFiles;
long pdfStartKilobytes = 0;  // the process before any PDF: mostly its libraries

std::string pdfReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A colour scan of a printed page: paper tone with grain, lines of word-sized dark marks, a
// coloured heading; each page different, so that one page's bytes cannot stand in for another's.
cv::Mat pdfScannedPage(int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    cv::Mat page(kPdfPageHeight, kPdfPageWidth, CV_8UC4, cv::Scalar(246, 243, 236, 255));
    cv::Mat grain(page.size(), CV_8UC4);
    cv::randn(grain, cv::Scalar(0, 0, 0, 0), cv::Scalar(10, 10, 10, 0));
    page -= grain;
    cv::rectangle(page, cv::Rect(250, 250, 1800, 120), cv::Scalar(30, 60, 140, 255), cv::FILLED);
    std::uniform_int_distribution<int> word(40, 260);
    for (int y = 520; y + 40 < kPdfPageHeight - 250; y += 72) {
        for (int x = 250; x < kPdfPageWidth - 250;) {
            const int w = std::min(word(random), kPdfPageWidth - 250 - x);
            cv::rectangle(page, cv::Rect(x, y, w, 36), cv::Scalar(25, 25, 30, 255), cv::FILLED);
            x += w + 28;
        }
    }
    return page;
}

// Made in a child process, so that the pictures' memory never counts in this process's peak.
bool pdfMakePageFiles() {
    for (int i = 0; i < kPdfPages; ++i) pdfPageFiles.push_back(pdfWorkFolder / ("page-" + std::to_string(i) + ".jpg"));
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        for (int i = 0; i < kPdfPages; ++i) {
            auto picture = UIImage::imageWithMat(pdfScannedPage(i + 1), CGImagePixelFormat::RGBX);
            const auto jpeg = UIImageJPEGRepresentation(picture, 0.75);
            std::ofstream out(pdfPageFiles[static_cast<std::size_t>(i)], std::ios::binary);
            out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
            if (jpeg.empty() || !out) _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_PdfActualSize(benchmark::State& state) {
    PdfSnapshot snapshot;
    snapshot.title = "Quarterly report";
    for (const auto& file : pdfPageFiles) snapshot.pages.push_back({file, {std::string(PageSizeFit), std::string(PageOrientationPortrait)}});
    const auto pdf = pdfOutputFolder / "actual-size-10-pages.pdf";

    bench::resetPeakResident();
    for (auto _ : state) {
        NSError error;
        if (!PdfGenerator::instance().createPDFFile(pdf, snapshot, PDFSizeActual, &error)) {
            state.SkipWithError(("the PDF was not written: " + error.localizedDescription()).c_str());
            return;
        }
    }
    const long peak = bench::peakResidentKilobytes();

    const std::string written = pdfReadFile(pdf);
    double jpegBytes = 0;
    bool everyPageWhole = true;
    for (const auto& file : pdfPageFiles) {
        const std::string jpeg = pdfReadFile(file);
        jpegBytes += static_cast<double>(jpeg.size());
        everyPageWhole = everyPageWhole && written.find(jpeg) != std::string::npos;
    }
    const double pdfBytes = static_cast<double>(written.size());
    state.counters["pdf_bytes"] = pdfBytes;
    state.counters["page_jpeg_bytes"] = jpegBytes;
    state.counters["added_bytes_per_page"] = (pdfBytes - jpegBytes) / kPdfPages;
    state.counters["within_2KB_a_page"] = pdfBytes <= jpegBytes + kPdfAllowedBytesPerPage * kPdfPages ? 1 : 0;
    state.counters["pages_embedded_byte_for_byte"] = everyPageWhole ? 1 : 0;
    state.counters["rss_at_start_MB"] = static_cast<double>(pdfStartKilobytes) / 1024.0;
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
}

constexpr int kSheetPages = 200;
constexpr double kSheetTargetMilliseconds = 50;
std::shared_ptr<Document> sheetDocument;

// A stored document whose every page file is a 12 megapixel scan: the pages are stored small (fast
// to make), then each page file is replaced by the bytes of a real page file.
bool sheetMakeDocument() {
    DataRoot::setPathForTesting(pdfWorkFolder / "home");
    DataRoot::path();
    NSUserDefaults::resetStandardUserDefaults();
    auto& manager = DocumentManager::sharedManager();
    auto context = manager.managedObjectContext();
    sheetDocument = manager.createDocumentInManagedObjectContext(context);
    sheetDocument->setName("Two hundred pages");
    auto small = UIImage::imageWithMat(cv::Mat(40, 30, CV_8UC4, cv::Scalar(240, 240, 240, 255)), CGImagePixelFormat::RGBX);
    for (int p = 0; p < kSheetPages; ++p) sheetDocument->addPageWithImage(small);
    if (!manager.save()) return false;
    RunLoop::main().runUntilIdle();
    for (const auto& page : sheetDocument->sortedPages()) {
        const auto file = page->image() ? page->image()->filename() : fs::path();
        std::error_code ec;
        if (file.empty() || !fs::copy_file(pdfPageFiles[0], file, fs::copy_options::overwrite_existing, ec)) return false;
    }
    return true;
}

void BM_StartSheetOf200Pages(benchmark::State& state) {
    if (!sheetDocument && !sheetMakeDocument()) {
        state.SkipWithError("the 200-page document could not be made");
        return;
    }
    double actualBytes = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto job = ExportContainer::initWithExportables({DocumentExportable::initWithDocument(sheetDocument)});
        auto sheet = StartExportViewController::initWithExportContainer(job);
        sheet->view();
        benchmark::DoNotOptimize(sheet->plugins().size());
        spent += std::chrono::steady_clock::now() - start;
        actualBytes = sheet->fileSizes().at(std::string("PDFSizeActual"));
    }
    const double milliseconds = std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(state.iterations());
    state.counters["pages"] = kSheetPages;
    state.counters["estimate_actual_MB"] = actualBytes / (1024.0 * 1024.0);
    state.counters["ms_per_sheet"] = milliseconds;
    state.counters["within_50ms"] = milliseconds <= kSheetTargetMilliseconds ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_PdfActualSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartSheetOf200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // One core: the writer is one thread, and it is measured as such.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    CGImageBufferAllocator::install();
    // Large blocks go back to the system when freed, so the peak follows the live data.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    std::string keep;
    if (const char* env = std::getenv("FOLIVO_BENCH_PDF_KEEP")) keep = env;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--keep_pdfs=", 0) == 0) {
            keep = arg.substr(12);
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());

    pdfWorkFolder = fs::temp_directory_path() / ("folivo-bench-pdf-" + std::to_string(::getpid()));
    fs::create_directories(pdfWorkFolder);
    pdfOutputFolder = keep.empty() ? pdfWorkFolder : fs::path(keep);
    fs::create_directories(pdfOutputFolder);
    if (!pdfMakePageFiles()) {
        std::fprintf(stderr, "bench_pdf: the page files could not be made in %s\n", pdfWorkFolder.c_str());
        return 1;
    }

    pdfStartKilobytes = bench::residentKilobytes();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sheetDocument.reset();
    DocumentManager::resetSharedManagerForTesting();
    std::error_code ec;
    fs::remove_all(pdfWorkFolder, ec);
    return 0;
}
