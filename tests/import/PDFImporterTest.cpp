#include <gtest/gtest.h>

#include <vector>

#include "import/FileImporter.h"
#include "import/PDFImporter.h"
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

// Keeps an eye on every picture it renders, to tell whether anything still holds one.
class WatchedPDFImporter : public PDFImporter {
public:
    using PDFImporter::PDFImporter;
    UIImagePtr imageForPage(long pageNumber, NSError* error) override {
        auto picture = PDFImporter::imageForPage(pageNumber, error);
        rendered.push_back(picture);
        return picture;
    }
    std::vector<std::weak_ptr<UIImage>> rendered;
};

class PictureReleaseCheck : public FileImporterDelegate {
public:
    explicit PictureReleaseCheck(WatchedPDFImporter& importer) : importer_(importer) {}
    void fileImporterProgress(FileImporter&, double) override {
        for (const auto& picture : importer_.rendered) stillHeld += !picture.expired();
        ++steps;
    }
    WatchedPDFImporter& importer_;
    int stillHeld = 0;
    int steps = 0;
};

class PDFImporterTest : public folivo::test::ImportTest {};

TEST_F(PDFImporterTest, AThreePagePDFBecomesOneDocumentOfThreeUprightPagesInOrderNamedByItsTitle) {
    const auto path = inInbox("letter.pdf", MinimalPDF::build({{200, 100}, {300, 100, 90}, {250, 120}}, "(Quarterly report)"));
    auto importer = FileImporter::importerForURL(NSURL::fileURLWithPath(path));
    ASSERT_TRUE(std::dynamic_pointer_cast<PDFImporter>(importer));
    auto delegate = std::make_shared<RecordingImporterDelegate>();
    importer->setDelegate(delegate);

    const auto failure = importer->import();
    ASSERT_FALSE(failure) << failure->description();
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
        EXPECT_TRUE(isDark(pages[i], expected[i].markX, expected[i].markY));
        EXPECT_TRUE(isWhite(pages[i], expected[i].blankX, expected[i].blankY)) << "unpainted areas are white";
    }
}

TEST_F(PDFImporterTest, EachRenderedPictureIsLetGoOnceItsPageHoldsItsJPEG) {
    const auto path = inInbox("long.pdf", MinimalPDF::build(std::vector<PDFPageSpec>(4)));
    auto importer = std::make_shared<WatchedPDFImporter>(NSURL::fileURLWithPath(path));
    auto check = std::make_shared<PictureReleaseCheck>(*importer);
    importer->setDelegate(check);
    ASSERT_FALSE(importer->import());
    EXPECT_EQ(check->steps, 4);
    EXPECT_EQ(check->stillHeld, 0);
    EXPECT_EQ(storedDocuments().at(0).pages.size(), 4u);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFImporter::documentNameFromTitle(c.title), c.expected);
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
        {"empty", std::string("()"), "Imported "},
        {"none", std::nullopt, "Imported "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = inInbox("t" + std::to_string(n++) + ".pdf", MinimalPDF::build({{100, 100}}, c.title));
        ASSERT_FALSE(FileImporter::importerForURL(NSURL::fileURLWithPath(path))->import());
        const auto name = storedDocuments().back().name;
        EXPECT_EQ(name.rfind(c.expectedStart, 0), 0u) << name;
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
        EXPECT_FALSE(importer.imageForPage(2, &error));
        EXPECT_EQ(error.code(), FileImportPageTooLargeError);
        EXPECT_EQ(error.localizedDescription(), "Page 2 is too large to import.");
        const auto failure = importer.import();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), FileImportPageTooLargeError);
        EXPECT_TRUE(storedDocuments().empty()) << "the page that did render is not kept in a partial document";
        EXPECT_EQ(pageFolderEntries(), 0u);
    }
}

TEST_F(PDFImporterTest, ImportersAreChosenByExtensionAndOnlyForFileURLs) {
    EXPECT_TRUE(std::dynamic_pointer_cast<PDFImporter>(FileImporter::importerForURL(NSURL::fileURLWithPath("/x/A.PDF"))));
    for (const char* name : {"/x/a.jpg", "/x/a.jpeg", "/x/a.png", "/x/a.tif", "/x/a.TIFF"}) {
        SCOPED_TRACE(name);
        auto importer = FileImporter::importerForURL(NSURL::fileURLWithPath(name));
        EXPECT_TRUE(importer && !std::dynamic_pointer_cast<PDFImporter>(importer));
    }
    EXPECT_THROW(FileImporter::importerForURL(*NSURL::URLWithString("https://example.com/a.pdf")), std::exception);
    EXPECT_THROW(FileImporter::importerForURL(NSURL::fileURLWithPath("/x/a.txt")), std::exception);
}

}  // namespace
