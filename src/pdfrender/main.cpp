// folivo-pdfrender: draws the pages of one PDF file into JPEG files' bytes for the importer.
//
// A PDF is outside input, and its reader cannot be interrupted: a page may draw for ever (an image
// that claims a million pixels a side) or take every byte of memory (half a million nested saves of
// the graphics state). So the importer draws pages here, in a process of its own that it starts,
// under limits this process sets on itself before it reads a byte of the file: processor time for
// opening the file and again for each page, an address-space limit, and no core files. Over a limit
// the kernel ends the process, the importer sees how it ended, and the app goes on.
//
// The importer speaks to it over standard input and output (one socket), in lines of text, the
// pages' bytes following their line:
//   → "pdf <pages> <title>"     once, after opening; the title's UTF-16 code units in hexadecimal
//                               as the reader hands them over, or "-" for none
//   → "unreadable" / "locked"   instead, and the process ends
//   ← "page <k>"                draw page k (1-based)
//   → "page <k> <width> <height> <bytes>" and that many bytes of JPEG, or "toolarge <k>" (the page
//                               is larger than the pixel limits) or "failed <k>" (not drawn)
//   → "note <text>"             a complaint of the reader about the file, for the app's log
// The end of standard input ends the process; so does the end of the app (parent-death signal).

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <jpeglib.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page.h>

// The reader's own drawing device: one is kept for all the pages a process draws, so the fonts it
// has loaded and the glyphs it has drawn serve every page after (the library's page renderer makes
// a new device, loading every font again, for each page, and copies each drawing once more).
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

namespace {

// Exit codes the importer reads.
constexpr int kExitBadArguments = 2;
constexpr int kExitOutOfMemory = 3;
constexpr int kExitBrokenPipe = 4;

// Enough of a long title to name a document (names keep 255 bytes).
constexpr std::size_t kMaximumTitleUnits = 4096;
constexpr int kMaximumNotesPerStep = 20;
constexpr std::size_t kMaximumNoteBytes = 200;

struct Options {
    std::string file;
    double cpuSeconds = 20;
    std::uint64_t memoryBytes = 1ull << 30;
    int quality = 75;
    double scale = 2.0;
    std::uint64_t maxSide = 32767;
    std::uint64_t maxPixels = 100'000'000;
    long parent = 0;
};

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0) return false;
    out = value;
    return true;
}

bool parseCount(const char* text, std::uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value == 0) return false;
    out = value;
    return true;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const char* value = argv[i + 1];
        double number = 0;
        std::uint64_t count = 0;
        if (name == "--file") options.file = value;
        else if (name == "--cpu-seconds" && parseNumber(value, number)) options.cpuSeconds = number;
        else if (name == "--memory-bytes" && parseCount(value, count)) options.memoryBytes = count;
        else if (name == "--quality" && parseCount(value, count) && count <= 100) options.quality = static_cast<int>(count);
        else if (name == "--scale" && parseNumber(value, number)) options.scale = number;
        else if (name == "--max-side" && parseCount(value, count)) options.maxSide = count;
        else if (name == "--max-pixels" && parseCount(value, count)) options.maxPixels = count;
        else if (name == "--parent" && parseCount(value, count)) options.parent = static_cast<long>(count);
        else return std::nullopt;
    }
    if (argc % 2 != 1 || options.file.empty()) return std::nullopt;
    return options;
}

// ---------------------------------------------------------------------------------------------
// Limits

double cpuSecondsUsed() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The next `seconds` of processor time from now; past them the kernel sends SIGXCPU, whose default
// action ends the process. The hard limit stays open so that the next step can move the soft one on.
void allowCpuSeconds(double seconds) {
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(std::ceil(cpuSecondsUsed() + seconds));
    limit.rlim_max = RLIM_INFINITY;
    ::setrlimit(RLIMIT_CPU, &limit);
}

bool applyLimits(const Options& options) {
    rlimit noCore{0, 0};
    rlimit memory{static_cast<rlim_t>(options.memoryBytes), static_cast<rlim_t>(options.memoryBytes)};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_AS, &memory) != 0) return false;
    allowCpuSeconds(options.cpuSeconds);
    // Ends with the app, even when the app is killed; a parent that went before this line ran is
    // caught by the check after it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return options.parent == 0 || ::getppid() == options.parent;
}

// ---------------------------------------------------------------------------------------------
// Talking to the importer

void writeAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(kExitBrokenPipe);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void sendLine(const std::string& line) {
    const std::string text = line + "\n";
    writeAll(text.data(), text.size());
}

// One command line, at most a few dozen bytes; false at the end of input.
bool readCommand(std::string& line) {
    line.clear();
    char c = 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (line.size() >= 64) return false;
        line.push_back(c);
    }
}

int notesLeft = kMaximumNotesPerStep;

// The reader's complaints about a damaged file, printable and short, a few a step.
void forwardReaderMessage(const std::string& message, void*) {
    if (notesLeft <= 0) return;
    --notesLeft;
    std::string text;
    for (char c : message) {
        if (text.size() >= kMaximumNoteBytes) break;
        text.push_back(c >= 0x20 && c < 0x7F ? c : ' ');
    }
    sendLine("note " + text);
}

std::string hexTitle(const poppler::ustring& title) {
    if (title.empty()) return "-";
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    const std::size_t count = std::min<std::size_t>(title.size(), kMaximumTitleUnits);
    hex.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned unit = title[i];
        for (int shift = 12; shift >= 0; shift -= 4) hex.push_back(digits[(unit >> shift) & 0xF]);
    }
    return hex;
}

// ---------------------------------------------------------------------------------------------
// JPEG

// The compressed bytes grow in one buffer that is kept from page to page.
struct JpegBuffer {
    jpeg_destination_mgr manager{};
    unsigned char* data = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
};

struct JpegError {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Doubles the buffer, keeping the `used` bytes; the encoder writes on after them.
void jpegGrowFrom(j_compress_ptr info, std::size_t used) {
    auto* buffer = reinterpret_cast<JpegBuffer*>(info->dest);
    const std::size_t capacity = buffer->capacity ? buffer->capacity * 2 : (1u << 20);
    auto* grown = static_cast<unsigned char*>(std::realloc(buffer->data, capacity));
    if (!grown) jpegFail(reinterpret_cast<j_common_ptr>(info));
    buffer->data = grown;
    buffer->capacity = capacity;
    buffer->manager.next_output_byte = grown + used;
    buffer->manager.free_in_buffer = capacity - used;
}

void jpegStart(j_compress_ptr info) {
    auto* buffer = reinterpret_cast<JpegBuffer*>(info->dest);
    buffer->size = 0;
    // The encoder writes a byte before it asks for room.
    if (buffer->capacity == 0) return jpegGrowFrom(info, 0);
    buffer->manager.next_output_byte = buffer->data;
    buffer->manager.free_in_buffer = buffer->capacity;
}

boolean jpegGrow(j_compress_ptr info) {
    jpegGrowFrom(info, reinterpret_cast<JpegBuffer*>(info->dest)->capacity);
    return TRUE;
}

void jpegEnd(j_compress_ptr info) {
    auto* buffer = reinterpret_cast<JpegBuffer*>(info->dest);
    buffer->size = buffer->capacity - buffer->manager.free_in_buffer;
}

// The page's 32-bit pixels (blue, green, red, unused in memory) as a baseline JPEG: defaults and the
// quality's tables, as the app encodes every page, so that an imported page is the same file
// whichever way it was drawn.
bool encodeJpeg(const unsigned char* pixels, int width, int height, int bytesPerRow, int quality, JpegBuffer& out) {
    jpeg_compress_struct info{};
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    out.manager.init_destination = jpegStart;
    out.manager.empty_output_buffer = jpegGrow;
    out.manager.term_destination = jpegEnd;
    info.dest = &out.manager;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(info.next_scanline) * bytesPerRow);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pages

class PageDrawer {
public:
    // `reader` is the same file opened by the drawing side of the library; `document` answers what
    // the app is told (page sizes), as it did when the file was opened.
    PageDrawer(poppler::document& document, PDFDoc& reader, const Options& options)
        : document_(document), reader_(reader), options_(options) {
        // White paper, 32-bit pixels (blue, green, red, unused), top row first, rows padded to 4
        // bytes; smoothed lines and text without hinting, as the library's page renderer draws them.
        SplashColor paper;
        paper[0] = paper[1] = paper[2] = 0xFF;
        device_ = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, paper, true, splashThinLineDefault);
        device_->setFontAntialias(true);
        device_->setVectorAntialias(true);
        device_->setFreeTypeHinting(false, false);
        device_->startDoc(&reader_);
    }

    void draw(long pageNumber) {
        const std::string number = std::to_string(pageNumber);
        if (pageNumber < 1 || pageNumber > document_.pages()) return sendLine("failed " + number);
        std::unique_ptr<poppler::page> page(document_.create_page(static_cast<int>(pageNumber - 1)));
        if (!page) return sendLine("failed " + number);

        // Checked on the media box before anything is drawn: the file says how large a page is.
        const auto box = page->page_rect(poppler::media_box);
        const double width = std::ceil(std::abs(box.width()) * options_.scale);
        const double height = std::ceil(std::abs(box.height()) * options_.scale);
        const auto maxSide = static_cast<double>(options_.maxSide);
        if (!(width >= 1 && height >= 1) || width > maxSide || height > maxSide ||
            width * height > static_cast<double>(options_.maxPixels))
            return sendLine("toolarge " + number);
        page.reset();
        if (pageNumber > reader_.getNumPages()) return sendLine("failed " + number);

        const double dpi = 72.0 * options_.scale;
        reader_.displayPageSlice(device_.get(), static_cast<int>(pageNumber), dpi, dpi, 0, false, true, false, -1, -1, -1, -1);
        SplashBitmap* bitmap = device_->getBitmap();
        if (!bitmap || bitmap->getMode() != splashModeXBGR8 || bitmap->getWidth() < 1 || bitmap->getHeight() < 1 ||
            static_cast<double>(bitmap->getWidth()) * bitmap->getHeight() > static_cast<double>(options_.maxPixels))
            return sendLine("failed " + number);
        if (!encodeJpeg(bitmap->getDataPtr(), bitmap->getWidth(), bitmap->getHeight(), bitmap->getRowSize(),
                        options_.quality, jpeg_))
            return sendLine("failed " + number);
        sendLine("page " + number + " " + std::to_string(bitmap->getWidth()) + " " + std::to_string(bitmap->getHeight()) +
                 " " + std::to_string(jpeg_.size));
        writeAll(jpeg_.data, jpeg_.size);
    }

private:
    poppler::document& document_;
    PDFDoc& reader_;
    const Options& options_;
    std::unique_ptr<SplashOutputDev> device_;
    JpegBuffer jpeg_;
};

int run(const Options& options) {
    poppler::set_debug_error_function(forwardReaderMessage, nullptr);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(options.file));
    if (!document) {
        sendLine("unreadable");
        return 0;
    }
    if (document->is_locked()) {
        sendLine("locked");
        return 0;
    }
    // The drawing side reads the file on its own: the library keeps its reader out of reach.
    PDFDoc reader(std::make_unique<GooString>(options.file));
    if (!reader.isOk()) {
        sendLine("unreadable");
        return 0;
    }
    sendLine("pdf " + std::to_string(std::max(0, document->pages())) + " " + hexTitle(document->info_key("Title")));
    PageDrawer drawer(*document, reader, options);
    std::string command;
    while (readCommand(command)) {
        if (!command.starts_with("page ")) return kExitBadArguments;
        std::uint64_t pageNumber = 0;
        if (!parseCount(command.c_str() + 5, pageNumber) || pageNumber > 1'000'000'000) return kExitBadArguments;
        notesLeft = kMaximumNotesPerStep;
        allowCpuSeconds(options.cpuSeconds);
        drawer.draw(static_cast<long>(pageNumber));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs("usage: folivo-pdfrender --file PDF [--cpu-seconds S] [--memory-bytes B] [--quality Q] [--scale X] "
                   "[--max-side N] [--max-pixels N] [--parent PID]\n",
                   stderr);
        return kExitBadArguments;
    }
    if (!applyLimits(*options)) return kExitBadArguments;
    // Out of memory is the address-space limit doing its work: the importer hears it from the exit
    // code (the reader's own allocator aborts instead, which the importer reads the same way).
    try {
        return run(*options);
    } catch (const std::bad_alloc&) {
        std::_Exit(kExitOutOfMemory);
    }
}
