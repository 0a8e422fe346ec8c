#pragma once
// The pages of one PDF file, drawn by folivo-pdfrender processes (src/pdfrender) under limits on
// processor time and memory a page, and handed over in page order as JPEG bytes.
//
// A PDF is outside input that its reader cannot be interrupted on; a page over a limit ends only
// the process drawing it, and is reported as too complex. Several processes draw the following pages
// while the caller stores one, each taking every n-th page, so the bytes of at most one page a
// process wait at any time. Every process is ended and reaped when the object goes.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class PDFRenderProcess {
public:
    struct Limits {
        double cpuSecondsPerPage = 20;
        std::uint64_t memoryBytes = 1ull << 30;
    };
    struct Options {
        std::filesystem::path file;
        Limits limits;
        int jpegQuality = 75;
        double scale = 2.0;
        std::uint64_t maxSide = 32767;
        std::uint64_t maxPixels = 100'000'000;
        // Processes drawing at once, at least 1.
        int processes = 1;
    };
    enum class Status {
        Ready,        // opened, or a page drawn
        Unreadable,   // not a PDF the reader can open
        Locked,       // protected by a password
        TooLarge,     // the page is larger than the pixel limits
        NotDrawn,     // the reader could not draw the page
        TooComplex,   // the page went over the limits on time or memory
        NoRenderer,   // folivo-pdfrender could not be started
    };
    struct Page {
        long number = 0;
        int width = 0;
        int height = 0;
        // Kept from page to page: the caller writes them out before asking for the next page.
        std::vector<std::uint8_t> jpeg;
    };

    explicit PDFRenderProcess(Options options);
    ~PDFRenderProcess();
    PDFRenderProcess(const PDFRenderProcess&) = delete;
    PDFRenderProcess& operator=(const PDFRenderProcess&) = delete;

    // Opens the file in a first process: its page count and title.
    Status open();
    long pageCount() const { return pageCount_; }
    // The "Title" entry's UTF-16 code units, as the reader hands them over (see PDFImporter).
    const std::u16string& title() const { return title_; }

    // Page `next` (1, 2, … in turn) into `page`; the status tells why not.
    Status nextPage(Page& page);

    // The program next to the running one, else the one this build made; empty when neither is there.
    static std::filesystem::path rendererPath();

private:
    struct Worker;
    std::unique_ptr<Worker> launch();
    Status readHeader(Worker& worker, std::string& line);
    Status deathStatus(Worker& worker);
    bool sendPage(Worker& worker, long number);
    void stop(Worker& worker);

    Options options_;
    std::vector<std::unique_ptr<Worker>> workers_;
    long pageCount_ = 0;
    std::u16string title_;
    long next_ = 1;
    bool started_ = false;
};
