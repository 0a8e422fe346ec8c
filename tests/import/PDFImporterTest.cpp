/*
 * Exercises PDFImporter through the ImportTest fixture: size, orientation and colour of stored
 * pages, progress reports, heap growth over a long import, cleanup after a failure and after a
 * cut-off import, and how PDF titles become document names. RecordingImporterDelegate and
 * HeapWatch observe the importer through its progress callback, which reports once per page.
 * FailingPDFImporter overrides storePage to pass the early pages to the real importer and then
 * throw or report a full disk, running a hook just before. Most tests build their files with
 * MinimalPDF, write them to the inbox, import them and read the results back through
 * storedDocuments and pageFolderEntries.
 */
#include <gtest/gtest.h>

#include <vector>

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// GCC ships no header for the sanitizer allocator's statistics; the runtime exports the function.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "Foundation/SafeFile.h"
#include "import/FileImporter.h"
#include "import/PDFImporter.h"
#include "store/StoreLeftoverSweeper.h"
#include "tests/import/ImportTestSupport.h"

namespace {

using folivo::test::isDark;
using folivo::test::isWhite;
using folivo::test::MinimalPDF;
using folivo::test::PDFPageSpec;

class RecordingImporterDelegate : public FileImporterDelegate {
public:
    void fileImporterProgress(FileImporter&, double progress) override { progress_.push_back(progress); }
    std::vector<double> progress_;
};

// The bytes the heap holds now (the sanitizer's allocator keeps its own count).
std::size_t heapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the allocator is replaced, so mallinfo2 would not see these
    // allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    // uordblks counts bytes in use on the main heap and hblkhd bytes in mmapped blocks; large page
    // buffers may come from either.
    return info.uordblks + info.hblkhd;
#endif
}

// A page that is one picture of noise: its JPEG is large (about 200 KB), as a photographed page's
// is. Every page shows the same picture and content stream, so the file stays small.
std::string noisePagesPDF(int pageCount) {
    const int side = 300;
    // 300 by 300 RGB pixels make 270000 bytes of noise, which JPEG can hardly compress.
    std::string noise(static_cast<std::size_t>(side * side * 3), '\0');
    // A fixed seed gives the same noise, and so the same JPEG size, on every run.
    std::mt19937 random(7);
    for (auto& byte : noise) byte = static_cast<char>(random() & 0xFF);
    const std::string content = "q 300 0 0 300 0 0 cm /Im1 Do Q\n";
    // Object 2, the page tree, is filled in once the pages are numbered; object 3 is the shared
    // content stream and object 4 the image.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "",  // the page tree, below
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
            std::to_string(noise.size()) + " >>\nstream\n" + noise + "\nendstream",
    };
    std::string kids;
    for (int i = 0; i < pageCount; ++i) {
        // Pages are numbered after the four fixed objects, so the first page is object 5 and the
        // hundredth object 104.
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 3 0 R /Resources << /XObject << /Im1 4 0 R >> >> >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>";
    return MinimalPDF::fromObjects(objects);
}

// Watches the heap at each page of an import.
class HeapWatch : public FileImporterDelegate {
public:
    void fileImporterProgress(FileImporter&, double progress) override {
        const auto bytes = heapBytesInUse();
        // The tenth progress call sets the baseline, and only later calls can raise highest, so
        // the allocations of the first pages are not counted as growth.
        if (++steps == 10) atPage10 = bytes;
        if (steps > 10) highest = std::max(highest, bytes);
        last = progress;
    }
    int steps = 0;
    std::size_t atPage10 = 0;
    std::size_t highest = 0;
    double last = 0;
};

// Stores pages as the importer does, until told to fail as a full disk or an exhausted heap would.
class FailingPDFImporter : public PDFImporter {
public:
    enum class Failure { DiskFull, OutOfMemory };
    FailingPDFImporter(NSURL url, long failAtPage, Failure failure)
        : PDFImporter(std::move(url)), failAtPage_(failAtPage), failure_(failure) {}
    // Optional; it runs just before the failure, after the earlier pages have been stored.
    std::function<void()> beforeFailing;

protected:
    bool storePage(Document& document, const PDFRenderProcess::Page& page, NSError* error) override {
        // With failAtPage_ 3, pages 1 and 2 go through the real storePage and page 3 fails.
        if (page.number < failAtPage_) return PDFImporter::storePage(document, page, error);
        if (beforeFailing) beforeFailing();
        if (failure_ == Failure::OutOfMemory) throw std::bad_alloc();
        // The full-disk error carries a POSIX ENOSPC error under NSUnderlyingErrorKey; the message
        // the failure test expects is drawn from this error.
        const auto underlying = NSError::errorWithDescription(std::string(NSPOSIXErrorDomain), ENOSPC, "No space left on device");
        *error = NSError(std::string(NSCocoaErrorDomain), NSFileWriteOutOfSpaceError,
                         {{std::string(NSUnderlyingErrorKey), underlying.asValue()}});
        return false;
    }

private:
    long failAtPage_;
    Failure failure_;
};

class PDFImporterTest : public folivo::test::ImportTest {};

TEST_F(PDFImporterTest, AThreePagePDFBecomesOneDocumentOfThreeUprightPagesInOrderNamedByItsTitle) {
    // The middle page, 300 by 100 points with /Rotate 90, checks the turn.
    const auto path = inInbox("letter.pdf", MinimalPDF::build({{200, 100}, {300, 100, 90}, {250, 120}}, "(Quarterly report)"));
    auto importer = FileImporter::importerForURL(NSURL::fileURLWithPath(path));
    ASSERT_TRUE(std::dynamic_pointer_cast<PDFImporter>(importer));
    auto delegate = std::make_shared<RecordingImporterDelegate>();
    importer->setDelegate(delegate);

    const auto failure = importer->import();
    ASSERT_FALSE(failure) << failure->description();
    // One report per page, as the fraction of pages done: 1/3, 2/3, then 1.
    EXPECT_EQ(delegate->progress_, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));

    const auto documents = storedDocuments();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].name, "Quarterly report");
    const auto& pages = documents[0].pages;
    ASSERT_EQ(pages.size(), 3u);
    struct Expected {
        double width, height;
        int markX, markY;  // inside the black mark
        int blankX, blankY;
    };
    // Twice the size in points; the turned page stands upright, its sides exchanged, and its
    // top-left mark has gone to the top right.
    const Expected expected[] = {
        {400, 200, 10, 10, 390, 190},
        {200, 600, 190, 10, 10, 10},
        {500, 240, 10, 10, 490, 230},
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pages[i]);
        EXPECT_EQ(pages[i]->size().width, expected[i].width);
        EXPECT_EQ(pages[i]->size().height, expected[i].height);
        // The mark's side is a quarter of the shorter side: 25 points, or 50 pixels, for pages 1
        // and 2, so points 10 pixels in lie inside it; on the turned 200-pixel-wide page it spans
        // x 150 to 200, which is why x is 190; page 3's mark is 60 pixels.
        EXPECT_TRUE(isDark(pages[i], expected[i].markX, expected[i].markY));
        EXPECT_TRUE(isWhite(pages[i], expected[i].blankX, expected[i].blankY)) << "unpainted areas are white";
    }
}

TEST_F(PDFImporterTest, ALongImportHoldsNoMorePagesInMemoryThanAShortOne) {
    // A hundred pages of about 200 KB each: kept in memory until the save, they would take 18 MB
    // more by the last page than by the tenth.
    const auto path = inInbox("long.pdf", noisePagesPDF(100));
    auto importer = FileImporter::importerForURL(NSURL::fileURLWithPath(path));
    auto watch = std::make_shared<HeapWatch>();
    importer->setDelegate(watch);
    ASSERT_FALSE(importer->import());
    ASSERT_EQ(watch->steps, 100);
    // The 8 MB allowance lies between ordinary heap noise and the roughly 18 MB that pages held
    // until the save would add.
    EXPECT_LT(watch->highest, watch->atPage10 + 8 * 1024 * 1024)
        << "grew by " << (watch->highest - watch->atPage10) / 1024 << " KB from page 10 to page 100";
    const auto documents = storedDocuments();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].pages.size(), 100u);
    // Re-encoding the last page shows the noise survived storage, so the memory check ran on pages
    // as large as intended.
    EXPECT_GT(UIImageJPEGRepresentation(documents[0].pages[99], 0.75).size(), 100'000u) << "the pages are as large as meant";
}

TEST_F(PDFImporterTest, AnImportThatFailsRemovesThePagesItWroteAtOnceAndSaysWhy) {
    struct Case {
        const char* name;
        FailingPDFImporter::Failure failure;
        std::string message;
    };
    const Case cases[] = {
        {"a full disk", FailingPDFImporter::Failure::DiskFull,
         "The document could not be saved: there is no space left on the device."},
        {"no memory left", FailingPDFImporter::Failure::OutOfMemory, "There is not enough memory to import this file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four default pages of 200 by 100 points, each with the corner mark.
        const auto path = inInbox("letter.pdf", MinimalPDF::build(std::vector<PDFPageSpec>(4)));
        FailingPDFImporter importer(NSURL::fileURLWithPath(path), 3, c.failure);
        std::size_t writtenBeforeFailing = 0;
        // The count is taken in the hook, before the importer's own cleanup can run.
        importer.beforeFailing = [&] { writtenBeforeFailing = pageFolderEntries(); };
        const auto failure = importer.import();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->localizedDescription(), c.message);
        EXPECT_EQ(writtenBeforeFailing, 1u) << "pages 1 and 2 were on disk, in the new document's folder";
        EXPECT_EQ(pageFolderEntries(), 0u) << "and are gone with the failure, not at the next start";
        EXPECT_TRUE(storedDocuments().empty());
    }
}

TEST_F(PDFImporterTest, WhatAnImportCutOffHalfwayLeftIsSetAsideAtTheNextStart) {
    // A kill halfway leaves the pages written so far, with no document that names them: copied
    // here at that moment, and put back after the import, as the next start finds them.
    const auto path = inInbox("letter.pdf", MinimalPDF::build(std::vector<PDFPageSpec>(4)));
    const auto documentsFolder = dataRoot() / "Documents" / "documents";
    const auto cutOff = dataRoot() / "cut-off";
    auto earlier = DocumentManager::sharedManager().privateManagedObjectContext();
    earlier->performBlockAndWait([&] {
        // The store holds a saved document that does not name the cut-off pages; it adds no folder
        // of its own, as the count of 1 below shows.
        DocumentManager::sharedManager().createDocumentInManagedObjectContext(earlier);
        ASSERT_TRUE(earlier->save(nullptr));
    });
    FailingPDFImporter importer(NSURL::fileURLWithPath(path), 3, FailingPDFImporter::Failure::DiskFull);
    // Copies the whole documents folder at the last moment before the failure; the failure's
    // cleanup then empties the original.
    importer.beforeFailing = [&] { std::filesystem::copy(documentsFolder, cutOff, std::filesystem::copy_options::recursive); };
    ASSERT_TRUE(importer.import());
    // Putting the copy back recreates what a process killed halfway would have left.
    std::filesystem::copy(cutOff, documentsFolder, std::filesystem::copy_options::recursive);
    ASSERT_EQ(pageFolderEntries(), 1u);

    // Pending run-loop work finishes and the shared manager is dropped, so the sweep starts as a
    // fresh launch would.
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();
    StoreLeftoverSweeper::sweepLeftovers();
    EXPECT_EQ(pageFolderEntries(), 0u) << "out of the documents folder";
    // Whole pages, kept where the user is told to look.
    const auto aside = dataRoot() / "Documents" / "documents-kept-1";
    // Every file of the cut-off copy must reappear, with the same bytes, at the same relative path
    // under documents-kept-1.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cutOff)) {
        if (!entry.is_regular_file()) continue;
        const auto setAside = aside / std::filesystem::relative(entry.path(), cutOff);
        ASSERT_TRUE(std::filesystem::exists(setAside)) << setAside;
        EXPECT_EQ(SafeFile::read(setAside), SafeFile::read(entry.path())) << setAside;
    }
}

TEST_F(PDFImporterTest, TheTitleIsOutsideTextMadeFitToNameADocument) {
    struct Case {
        const char* name;
        std::string title;
        std::string expected;
    };
    std::string longTitle;
    while (longTitle.size() < 300) longTitle += "\u00e9";  // two bytes each: 255 would split one
    const Case cases[] = {
        {"as it stands", "Letter 100% (draft) \u2014 %@", "Letter 100% (draft) \u2014 %@"},
        {"control characters", "Line\none\r\t\x07 two\x7f\u0085", "Lineone two"},
        {"cut on a character boundary", longTitle, longTitle.substr(0, 254)},
        {"only control characters", "\x01\x02", ""},
        {"not UTF-8", "caf\xe9", ""},
    };
    // Control characters, DEL and U+0085 among them, are removed rather than replaced, so newline,
    // return and tab vanish while the space before "two" stays; text that is not valid UTF-8 gives
    // an empty name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the long case, 150 two-byte characters make 300 bytes; the cut keeps 254 bytes, 127
        // whole characters, because 255 would end partway through one.
        EXPECT_EQ(PDFImporter::documentNameFromTitle(c.title), c.expected);
    }
}

TEST_F(PDFImporterTest, TitlesAreDecodedFromPDFDocEncodingOrUTF16) {
    struct Case {
        const char* name;
        std::u16string units;  // as the reader hands them over
        std::string expected;
    };
    const Case cases[] = {
        {"PDFDocEncoding quotes, dash, ligature, trade mark",
         u"\u0093\u008Dfinal\u008E \u0085 Q1\u0092", "\ufb01\u201cfinal\u201d \u2013 Q1\u2122"},
        {"PDFDocEncoding diacritics and the euro sign", u"\u0018\u001F \u0080 5 \u00A0", "\u02d8\u02dc \u2022 5 \u20ac"},
        {"Latin-1 alike, with a control", u"Invoice\u001B 7\u00A0", "Invoice\u001b 7\u00a0"},
        {"PDFDocEncoding bytes without a character are dropped", u"a\u009Fb\u00ADc\u0085", "abc\u2013"},
        {"Latin-1 alike in both", u"Caf\u00E9 \u00A0Men\u00FC", "Caf\u00e9 \u00a0Men\u00fc"},
        {"UTF-16 beyond Latin-1", u"\u20AC 5 \u00A0\u0085", "\u20ac 5 \u00a0\u0085"},
        {"UTF-16 surrogate pair", u"\U0001F600 ok", "\U0001F600 ok"},
        {"UTF-16 lone surrogate", u"a\xD800" u"b", "a\ufffdb"},
        {"UTF-8 with its byte-order mark", u"\u00EF\u00BB\u00BFCaf\u00C3\u00A9", "Caf\u00e9"},
    };
    // Units no higher than 0xFF are read as PDFDocEncoding bytes, so 0x85 becomes an en dash,
    // unless a unit above 0xFF marks the string as UTF-16, where 0x85 stays U+0085; a leading EF
    // BB BF marks UTF-8, and a lone surrogate becomes U+FFFD.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFImporter::textFromPDFTextString(c.units), c.expected);
    }
}

TEST_F(PDFImporterTest, AFileTitleWithControlCharactersOrNoneNamesTheDocumentSafely) {
    struct Case {
        const char* name;
        std::optional<std::string> title;
        std::string expectedStart;
    };
    const Case cases[] = {
        {"control characters", MinimalPDF::utf16Title(u"Invoice\n\x1b[31m 7"), "Invoice[31m 7"},
        // en dash and the fi ligature, written as PDFDocEncoding bytes
        {"PDFDocEncoding", std::string("(Q1 \\205 Report \\223nal)"), "Q1 \u2013 Report \ufb01nal"},
        {"empty", std::string("()"), "Imported "},
        {"none", std::nullopt, "Imported "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes an inbox file of its own.
        const auto path = inInbox("t" + std::to_string(n++) + ".pdf", MinimalPDF::build({{100, 100}}, c.title));
        ASSERT_FALSE(FileImporter::importerForURL(NSURL::fileURLWithPath(path))->import());
        // back() is the newest document, since storedDocuments sorts by date, oldest first, and
        // each case adds one.
        const auto name = storedDocuments().back().name;
        // rfind starting at position 0 checks that the name begins with expectedStart.
        EXPECT_EQ(name.rfind(c.expectedStart, 0), 0u) << name;
        // An empty or missing title falls back to a name that begins with "Imported " and
        // continues after it.
        if (c.expectedStart == "Imported ") {
            EXPECT_GT(name.size(), c.expectedStart.size()) << "with the generated name";
        }
    }
}

TEST_F(PDFImporterTest, APageTooLargeToRenderIsAnErrorNotAnAllocation) {
    struct Case {
        const char* name;
        PDFPageSpec page;
    };
    const Case cases[] = {
        {"a side past the limit", {20000, 100, 0, false}},
        {"too many pixels", {10000, 10000, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = inInbox("huge.pdf", MinimalPDF::build({{100, 100}, c.page}));
        PDFImporter importer(NSURL::fileURLWithPath(path));
        NSError error;
        // Page numbers given to imageForPage start at 1, as the message for page 2 shows.
        EXPECT_FALSE(importer.imageForPage(2, &error));
        EXPECT_EQ(error.code(), FileImportPageTooLargeError);
        EXPECT_EQ(error.localizedDescription(), "Page 2 is too large to import.");
        // The whole import fails at page 2 even though page 1 rendered.
        const auto failure = importer.import();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), FileImportPageTooLargeError);
        EXPECT_TRUE(storedDocuments().empty()) << "the page that did render is not kept in a partial document";
        EXPECT_EQ(pageFolderEntries(), 0u);
    }
}

TEST_F(PDFImporterTest, ImportersAreChosenByExtensionAndOnlyForFileURLs) {
    // Extensions are matched regardless of case: A.PDF and a.TIFF are both accepted.
    EXPECT_TRUE(std::dynamic_pointer_cast<PDFImporter>(FileImporter::importerForURL(NSURL::fileURLWithPath("/x/A.PDF"))));
    for (const char* name : {"/x/a.jpg", "/x/a.jpeg", "/x/a.png", "/x/a.tif", "/x/a.TIFF"}) {
        SCOPED_TRACE(name);
        auto importer = FileImporter::importerForURL(NSURL::fileURLWithPath(name));
        EXPECT_TRUE(importer && !std::dynamic_pointer_cast<PDFImporter>(importer));
    }
    // A URL that is not a file URL throws instead of returning no importer, and so does an unknown
    // extension.
    EXPECT_THROW(FileImporter::importerForURL(*NSURL::URLWithString("https://example.com/a.pdf")), std::exception);
    EXPECT_THROW(FileImporter::importerForURL(NSURL::fileURLWithPath("/x/a.txt")), std::exception);
}

}  // namespace
