// The export model: jobs and their exportables, the stored job read back (and refused when damaged),
// export records made from jobs, and the files and names an upload sends.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSException.h"
#include "Foundation/NSJSONSerialization.h"
#include "Logging/Logging.h"
#include "UIKit/UIImage.h"
#include "export/Export.h"
#include "export/ExportContainer.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/Tag.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/Images.h"
#include "store/FileHelpers.h"

namespace folivo::test {
namespace {

class ExportModelTest : public DataRootTest {
protected:
    // The base SetUp runs first so the data root exists before the shared manager is rebuilt. The
    // collecting sink then becomes the only log sink, so log checks see just this test's lines.
    void SetUp() override {
        DataRootTest::SetUp();
        DocumentManager::resetSharedManagerForTesting();
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
    }
    // Order matters here. Queued main-loop blocks run while the manager still exists, then the
    // manager and loop are reset. Logs are flushed before the sinks go, so pending lines are not
    // dropped, and the base teardown comes last.
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        RunLoop::main().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    // SetUp resets the shared manager, so each test works in a fresh main context.
    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    // Each tag name becomes a new tag object. Each page comes from a 6x8 solid grey image. Nothing
    // is saved; callers save when they need stored uids or objectIDs.
    std::shared_ptr<Document> makeDocument(const std::string& name, const std::vector<std::string>& tags, int pages = 0) {
        auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
        document->setName(name);
        for (const auto& tag : tags) document->addTagsObject(Tag::createTagWithNameInManagedObjectContext(tag, context()));
        for (int i = 0; i < pages; ++i) document->addPageWithImage(solidImage(6, 8, cv::Vec4b(90, 90, 90, 255)));
        return document;
    }

    // An exportable made only from title and type, with no UID and nothing behind it. The type
    // defaults to "DocumentPage".
    static std::shared_ptr<Exportable> plain(const std::string& title, const std::string& type = "DocumentPage") {
        return Exportable::initWithTitleTypeUID(title, type, std::nullopt);
    }

    // The job stored in a new record of the main context, as the record keeps it.
    std::shared_ptr<Export> recordWithText(const std::string& text) {
        // The text is stored as the record's bytes unchanged, so a test can plant damaged JSON
        // where a serialised job would be. Status Waiting lets tests check that reading leaves it
        // alone.
        auto record = Export::newInstanceInManagedObjectContext(context());
        record->setName("Dropbox");
        record->setTitle("Stored");
        record->setStatus(ExportStatusWaiting);
        record->setDictionary(NSDataFromString(text));
        return record;
    }

    size_t storedRecordCount() {
        // No predicate loads every stored export record; a null result counts as zero.
        auto records = Export::loadExportsWithPredicateInManagedObjectContext(std::nullopt, context());
        return records ? records->size() : 0;
    }

    bool logged(const std::string& text) {
        // Flushed first so lines still pending reach the sink before it is searched.
        Logging::flush();
        return sink->contains(text);
    }

    std::shared_ptr<CollectingSink> sink;
};

// The title rule. One exportable with no option gives its own title. Any option that is set wins,
// even "". Otherwise the count is used, so two give "2 documents" and none give "0 documents".
// singleTrace says whether the single-exportable trace line should appear.
TEST_F(ExportModelTest, TheTitleRuleAndItsTraceLines) {
    struct Case {
        std::string name;
        std::vector<std::string> titles;
        std::optional<std::string> option;
        std::string title;
        bool singleTrace;
    };
    const std::vector<Case> cases = {
        {"one exportable", {"Receipt"}, std::nullopt, "Receipt", true},
        {"the option wins, even empty", {"Receipt"}, "", "", false},
        {"the option of two", {"A", "B"}, "Both", "Both", false},
        {"two pages", {"A", "B"}, std::nullopt, "2 documents", false},
        {"nothing", {}, std::nullopt, "0 documents", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Exportable>> exportables;
        for (const auto& title : c.titles) exportables.push_back(plain(title));
        auto container = ExportContainer::initWithExportables(exportables);
        if (c.option) container->setTitle(*c.option);
        // title() writes its trace to stdout, so stdout is captured around exactly that one call.
        testing::internal::CaptureStdout();
        EXPECT_EQ(container->title(), c.title);
        const std::string trace = testing::internal::GetCapturedStdout();
        // The first trace line always names the exportable count, e.g. "with 2 exportables" in the
        // two-page case, whether or not an option is set.
        EXPECT_NE(trace.find("Getting title for containter with " + std::to_string(c.titles.size()) + " exportables: options.title = "),
                  std::string::npos) << trace;
        // Only the one case with a single exportable and no option prints the single-title line.
        EXPECT_EQ(trace.find("  single exportable title: " + c.title) != std::string::npos, c.singleTrace) << trace;
    }
}

// split makes one container per exportable, holding the same objects in the same order. The parts
// share the parent's options and plugin-options map, so a change made through any part shows on
// all four jobs.
TEST_F(ExportModelTest, APartOfASplitSharesTheOptionsAndPluginOptionsUntilGivenItsOwnMap) {
    auto container = ExportContainer::initWithExportables({plain("A"), plain("B"), plain("C")});
    auto parts = container->split();
    ASSERT_EQ(parts.size(), 3u);
    for (size_t i = 0; i < parts.size(); ++i) {
        ASSERT_EQ(parts[i]->exportables().size(), 1u);
        EXPECT_EQ(parts[i]->exportable(), container->exportables()[i]);
        EXPECT_FALSE(parts[i]->hasMultipleExportables());
    }
    // Title goes through part 1, destination through part 2 and a plugin option through part 0.
    // The loop then expects the container and every part to see all three.
    parts[1]->setTitle("Shared");
    parts[2]->setDestinationID("/Scans");
    (*parts[0]->pluginOptions())["kNotebook"] = Value("Work");
    for (const auto& job : {container, parts[0], parts[1], parts[2]}) {
        EXPECT_EQ(job->title(), "Shared");
        EXPECT_EQ(job->destinationID(), "/Scans");
        EXPECT_EQ((*job->pluginOptions())["kNotebook"], Value("Work"));
    }
    // A new map given to part 0 detaches only part 0. kTag written through part 1 still reaches
    // the parent's map, while part 0's map stays empty.
    parts[0]->setPluginOptions(std::make_shared<ExportContainer::PluginOptions>());
    (*parts[1]->pluginOptions())["kTag"] = Value("x");
    EXPECT_TRUE(parts[0]->pluginOptions()->empty());
    EXPECT_EQ(container->pluginOptions()->count("kTag"), 1u);
    // An empty job splits into no parts.
    EXPECT_TRUE(ExportContainer::initWithExportables({})->split().empty());
}

// Keywords are the tag names every exportable has, compared case-sensitively, so "Home" and "home"
// share nothing. keywordStr joins them in set order with commas, e.g. {Tax, Home} gives
// "Home,Tax".
TEST_F(ExportModelTest, KeywordsAreTheTagsEveryExportableShares) {
    auto taxHome = DocumentExportable::initWithDocument(makeDocument("One", {"Tax", "Home"}));
    auto homeWork = DocumentExportable::initWithDocument(makeDocument("Two", {"Home", "Work"}));
    auto lowerHome = DocumentExportable::initWithDocument(makeDocument("Three", {"home"}));
    auto untagged = DocumentExportable::initWithDocument(makeDocument("Four", {}));
    // This document is tagged "Home", yet its page exportable carries no tags, so any job
    // containing the page has no keywords.
    auto withPage = makeDocument("Five", {"Home"}, 1);
    auto page = DocumentPageExportable::initWithPage(withPage->sortedPages().front());
    using Set = std::set<std::string>;
    struct Case {
        std::string name;
        std::vector<std::shared_ptr<Exportable>> exportables;
        Set keywords;
        std::string keywordStr;
    };
    const std::vector<Case> cases = {
        {"shared tag", {taxHome, homeWork}, {"Home"}, "Home"},
        {"one document", {taxHome}, {"Home", "Tax"}, "Home,Tax"},
        {"case counts", {homeWork, lowerHome}, {}, ""},
        {"a page has none", {homeWork, page}, {}, ""},
        {"untagged", {untagged}, {}, ""},
        {"empty job", {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = ExportContainer::initWithExportables(c.exportables);
        EXPECT_EQ(container->keywords(), c.keywords);
        EXPECT_EQ(container->keywordStr(), c.keywordStr);
    }
    // A page exportable holds an image while a document exportable does not; the page also has no
    // keyword string.
    EXPECT_EQ(page->keywordStr(), "");
    EXPECT_TRUE(page->hasImage());
    EXPECT_FALSE(taxHome->hasImage());
}

// Each kind reads back from its JSON as a plain Exportable with the same JSON. The live payload,
// image and keywords are gone; the file path and document-ness survive.
TEST_F(ExportModelTest, EachKindOfJobReadsBackEqualAsPlainExportables) {
    // The ':' and '/' in the name check that the exportable's title stays raw. The save gives the
    // document and its page stored uids.
    auto document = makeDocument("Invoice: March/April", {"Tax"}, 1);
    ASSERT_TRUE(context()->save());
    auto picture = solidImage(6, 8, cv::Vec4b(1, 2, 3, 255));
    auto kinds = std::vector<std::shared_ptr<Exportable>>{
        DocumentExportable::initWithDocument(document),
        DocumentPageExportable::initWithPage(document->sortedPages().front()),
        ImageExportable::initWithImage(picture),
    };
    EXPECT_EQ(kinds[0]->UID(), document->uid());
    EXPECT_EQ(kinds[0]->title(), "Invoice: March/April");
    EXPECT_EQ(kinds[1]->UID(), document->sortedPages().front()->uid());
    // An image exportable gets a fresh 36-character UID on each creation, so two made from the
    // same picture differ.
    EXPECT_EQ(kinds[2]->UID().size(), 36u);
    EXPECT_NE(ImageExportable::initWithImage(picture)->UID(), kinds[2]->UID());
    auto renamed = plain("Moved");
    // A renamed file path must survive the round trip, since fileToExport is compared after
    // reading back.
    renamed->setRenamedFileToExport("/tmp/Moved.pdf");

    for (const auto& kind : {kinds[0], kinds[1], kinds[2], renamed}) {
        SCOPED_TRACE(kind->type());
        auto container = ExportContainer::initWithExportables({kind});
        // JPEG for the image and PDF for the rest. Plugin options cover an array, a bool and a
        // double, so each kind of JSON value is round-tripped.
        container->setFormat(kind == kinds[2] ? ExportFormatJPEG : ExportFormatPDF);
        container->setResolution(std::string(PDFSizeMedium));
        container->setPlugin("WebDav");
        container->setDestinationID("/Scans/2015");
        (*container->pluginOptions())["kTags"] = Value(Value::Array{Value("a"), Value("b")});
        (*container->pluginOptions())["kPublic"] = Value(true);
        (*container->pluginOptions())["kRatio"] = Value(0.1);

        // The job goes through JSON text, not just in-memory values, as a stored record would.
        const std::string text = NSJSONSerialization::dataWithJSONObject(container->toJSON());
        auto back = ExportContainer::containerFromJSON(NSJSONSerialization::JSONObjectWithData(text));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->toJSON(), container->toJSON());
        auto entry = back->exportable();
        EXPECT_EQ(typeid(*entry), typeid(Exportable));
        EXPECT_FALSE(entry->payload());
        EXPECT_FALSE(entry->hasImage());
        EXPECT_TRUE(entry->keywords().empty());
        EXPECT_EQ(entry->fileToExport(), kind->fileToExport());
        // The read-back job still reports documents only for the document kind, though its entry
        // is now a plain Exportable.
        EXPECT_EQ(back->hasDocuments(), kind == kinds[0]);
        EXPECT_FALSE(back->tags());
    }
}

// Options JSON has a member only for each option set. A new job gives {}; after plugin and title,
// just those two members.
TEST_F(ExportModelTest, AnUnsetOptionHasNoMemberAndAMissingOptionsObjectLeavesEveryOptionUnset) {
    auto container = ExportContainer::initWithExportables({plain("A")});
    EXPECT_EQ(container->toJSON()["options"], Value(Value::Dictionary{}));
    container->setPlugin("Box");
    container->setTitle("T");
    EXPECT_EQ(container->toJSON()["options"], Value(Value::Dictionary{{"plugin", Value("Box")}, {"title", Value("T")}}));

    // When reading options, a number title becomes the text "7". A null tags and an array
    // destinationID are left unset, and the plugin is read normally.
    auto back = ExportContainer::containerFromJSON(NSJSONSerialization::JSONObjectWithData(
        R"({"exportables":[],"pluginOptions":{},"options":{"plugin":"Box","title":7,"tags":null,"destinationID":[1]}})"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->exportables().empty());
    EXPECT_EQ(back->plugin(), "Box");
    EXPECT_EQ(back->title(), "7");
    EXPECT_FALSE(back->tags());
    EXPECT_FALSE(back->destinationID());
    // With no options object at all, every option is unset. The title falls back to the count rule
    // ("0 documents") and the plugin reads as "".
    auto bare = ExportContainer::containerFromJSON(NSJSONSerialization::JSONObjectWithData(R"({"exportables":[],"pluginOptions":{}})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title(), "0 documents");
    EXPECT_EQ(bare->plugin(), "");
}

// Accepted entries and what their fields become. Non-text title and UID are turned to text (5
// gives "5", true gives "1"). Format may be a number, numeric text or a bool and is cut toward
// zero, so 1.9 gives JPEG and "-0.5" gives PDF. Resolution 2.5 becomes "2.5", a null renamed path
// stays unset and unknown members are ignored.
TEST_F(ExportModelTest, AStoredEntryIsReadByTheRulesOnKinds) {
    // What each accepted entry's fields become.
    struct Case {
        std::string entry;
        std::string title, UID;
        ExportFormat format;
        std::string resolution;
        std::optional<std::string> renamed;
    };
    const std::vector<Case> cases = {
        {R"({"title":"T","UID":"U","type":"Document","format":0,"resolution":"PDFSizeSmall"})", "T", "U", ExportFormatPDF, "PDFSizeSmall", std::nullopt},
        {R"({"title":5,"UID":true,"type":"x","format":1.9,"resolution":"R"})", "5", "1", ExportFormatJPEG, "R", std::nullopt},
        {R"({"title":"T","UID":"U","type":"x","format":"1","resolution":2.5})", "T", "U", ExportFormatJPEG, "2.5", std::nullopt},
        {R"({"title":"T","UID":"U","type":"x","format":"-0.5","resolution":"R","renamedFileToExport":"/a b.pdf"})", "T", "U", ExportFormatPDF, "R", "/a b.pdf"},
        {R"({"title":"T","UID":"U","type":"x","format":true,"resolution":"R","renamedFileToExport":null,"extra":{}})", "T", "U", ExportFormatJPEG, "R", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto entry = NSJSONSerialization::JSONObjectWithData(c.entry);
        ASSERT_TRUE(entry);
        auto exportable = Exportable::initWithJSON(*entry);
        ASSERT_TRUE(exportable);
        EXPECT_EQ(exportable->title(), c.title);
        EXPECT_EQ(exportable->UID(), c.UID);
        EXPECT_EQ(exportable->format(), c.format);
        EXPECT_EQ(exportable->resolution(), c.resolution);
        EXPECT_EQ(exportable->renamedFileToExport(), c.renamed);
    }
}

// For every damaged job, exportContainer() returns null and a line is logged. The record stays
// unchanged and unmodified, still Waiting, and its description does not throw.
TEST_F(ExportModelTest, ADamagedStoredJobGivesNoJobAndALogLineAndTheRecordStaysAsItWas) {
    // job() splices fields after the entry's title, UID and type, and rest after the array.
    // pluginOptions defaults to {}.
    const std::string entry = R"("title":"T","UID":"U","type":"Document")";
    auto job = [&](const std::string& fields, const std::string& rest = R"(,"pluginOptions":{})") {
        return R"({"exportables":[{)" + entry + fields + "}]" + rest + "}";
    };
    // kMaximumDepth + 5 nested brackets, deeper than the JSON reader accepts.
    const std::string tooDeep = std::string(NSJSONSerialization::kMaximumDepth + 5, '[') + std::string(NSJSONSerialization::kMaximumDepth + 5, ']');
    // Refused cases: format outside 0 and 1 or out of range; format as text with a blank or 400
    // digits; null or missing format; missing or object resolution; a UID or resolution climbing
    // out of the exports folder. Also: missing or array pluginOptions, null title, wrong container
    // types, too deep, invalid UTF-8, cut-off, empty and oversized text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"format 2", job(R"(,"format":2,"resolution":"R")")},
        {"format -1", job(R"(,"format":-1,"resolution":"R")")},
        {"format 1e300", job(R"(,"format":1e300,"resolution":"R")")},
        {"format -1e300", job(R"(,"format":-1e300,"resolution":"R")")},
        {"format as text 1e300", job(R"(,"format":"1e300","resolution":"R")")},
        {"format as text with a blank", job(R"(,"format":" 1","resolution":"R")")},
        {"format as long text", job(R"(,"format":")" + std::string(400, '9') + R"(","resolution":"R")")},
        {"format huge integer", job(R"(,"format":18446744073709551615,"resolution":"R")")},
        {"format null", job(R"(,"format":null,"resolution":"R")")},
        {"no format", job(R"(,"resolution":"R")")},
        {"no resolution", job(R"(,"format":0)")},
        {"resolution an object", job(R"(,"format":0,"resolution":{})")},
        {"a UID that leaves the exports folder", R"({"exportables":[{"title":"T","UID":"../../x","type":"D","format":0,"resolution":"R"}],"pluginOptions":{}})"},
        {"a resolution that leaves the exports folder", job(R"(,"format":0,"resolution":"/../../etc")")},
        {"no pluginOptions", job(R"(,"format":0,"resolution":"R")", "")},
        {"pluginOptions an array", job(R"(,"format":0,"resolution":"R")", R"(,"pluginOptions":[])")},
        {"title null", R"({"exportables":[{"title":null,"UID":"U","type":"D","format":0,"resolution":"R"}],"pluginOptions":{}})"},
        {"an entry not an object", R"({"exportables":[7],"pluginOptions":{}})"},
        {"exportables an object", R"({"exportables":{},"pluginOptions":{}})"},
        {"top level an array", R"([{"exportables":[],"pluginOptions":{}}])"},
        {"top level a number", "1e300"},
        {"nested past the reader's limit", R"({"exportables":[],"pluginOptions":{"deep":)" + tooDeep + "}}"},
        {"not UTF-8", "{\"exportables\":[],\"pluginOptions\":{\"k\":\"\xC3\x28\"}}"},
        {"cut off", R"({"exportables":[{"title":"T")"},
        {"empty", ""},
        {"too big", R"({"exportables":[],"pluginOptions":{"k":")" + std::string(Export::kMaximumJobSize, 'x') + "\"}}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // A fresh sink per case, so the refusal line checked belongs to this case alone.
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
        auto record = recordWithText(text);
        // Saving before the read means hasChanges afterwards shows that reading the job wrote
        // nothing back to the record.
        ASSERT_TRUE(context()->save());
        EXPECT_FALSE(record->exportContainer());
        Logging::flush();
        EXPECT_FALSE(sink->lines().empty()) << "the refusal is logged";
        EXPECT_FALSE(record->hasChanges());
        EXPECT_EQ(NSStringFromData(record->dictionary()), text);
        EXPECT_EQ(record->status(), ExportStatusWaiting);
        EXPECT_NO_THROW(record->debugDescription());
    }
}

// Plugin option values JSON cannot carry exactly: bytes, dates, NaN, infinity, invalid UTF-8,
// nesting past the limit, oversized text. Each makes the export raise SerializationException, with
// no record stored and no pending change left in the context.
TEST_F(ExportModelTest, AJobJSONCannotCarryExactlyRaisesAndStoresNothing) {
    const auto now = NSDate();
    Value deep = Value("bottom");
    // Wraps the string kMaximumDepth + 1 times in single-element arrays.
    for (int i = 0; i < NSJSONSerialization::kMaximumDepth + 1; ++i) deep = Value(Value::Array{deep});
    const std::vector<std::pair<std::string, Value>> cases = {
        {"bytes", Value(NSData{1, 2, 3})},
        {"a date", Value(now)},
        {"not a number", Value(std::nan(""))},
        {"infinity", Value(std::numeric_limits<double>::infinity())},
        {"text that is not UTF-8", Value("a\xFF" "b")},
        {"a list holding bytes", Value(Value::Array{Value("a"), Value(NSData{0})})},
        {"nested past the reader's limit", deep},
        {"too big", Value(std::string(Export::kMaximumJobSize, 'x'))},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        auto container = ExportContainer::initWithExportables({plain("A")});
        container->setResolution(std::string(PDFSizeActual));
        container->setPlugin("Dropbox");
        (*container->pluginOptions())["kValue"] = value;
        try {
            Export::exportWithExportContainerInManagedObjectContext(*container, context());
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), "SerializationException");
            EXPECT_EQ(e.reason(), "Unable to serialize data");
        }
        // No pending change means no half-made record was left inserted after the throw.
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_EQ(storedRecordCount(), 0u);
    }
    // These two lines were logged by the failing serialisations in the loop above.
    EXPECT_TRUE(logged("ExportContainer is a valid JSON object: 0"));
    EXPECT_TRUE(logged("Error while serializing the export data in JSON: "));

    // Invalid UTF-8 in an option key, or in the title alone, also makes the export throw.
    auto badKey = ExportContainer::initWithExportables({plain("A")});
    badKey->setResolution(std::string(PDFSizeActual));
    (*badKey->pluginOptions())["k\xC3"] = Value("v");
    EXPECT_THROW(Export::exportWithExportContainerInManagedObjectContext(*badKey, context()), NSException);
    auto badTitle = ExportContainer::initWithExportables({plain("A")});
    badTitle->setResolution(std::string(PDFSizeActual));
    badTitle->setTitle("\xFE");
    EXPECT_THROW(Export::exportWithExportContainerInManagedObjectContext(*badTitle, context()), NSException);
    EXPECT_EQ(storedRecordCount(), 0u);
}

TEST_F(ExportModelTest, ARecordOfATwoDocumentJob) {
    // The clock is fixed at 1425373500.25 seconds since 1970, so the record's date can be checked
    // to the millisecond.
    NSDateHelpers::setFixedDateForTesting(NSDateHelpers::dateWithTimeIntervalSince1970(1425373500.25));
    auto first = DocumentExportable::initWithDocument(makeDocument("First", {}));
    auto second = DocumentExportable::initWithDocument(makeDocument("Second", {}));
    ASSERT_TRUE(context()->save());
    auto container = ExportContainer::initWithExportables({first, second});
    container->setResolution(std::string(PDFSizeLarge));
    container->setPlugin("Email");
    (*container->pluginOptions())["kBody"] = Value("Hi");
    // Files of 1000 and 2500 bytes at the two exportables' paths, so the record size should sum to
    // 3500.
    std::ofstream(first->fileToExport(), std::ios::binary) << std::string(1000, 'a');
    std::ofstream(second->fileToExport(), std::ios::binary) << std::string(2500, 'b');

    // The record is saved at once. Its name comes from the plugin and its title from the count
    // rule ("2 documents"). Its bytes are exactly the job's JSON text.
    auto record = Export::exportWithExportContainerInManagedObjectContext(*container, context());
    ASSERT_TRUE(record);
    EXPECT_FALSE(context()->hasChanges()) << "saved";
    EXPECT_EQ(record->name(), "Email");
    EXPECT_EQ(record->title(), "2 documents");
    EXPECT_EQ(record->size(), 3500);
    EXPECT_EQ(record->status(), ExportStatusCreated);
    EXPECT_EQ(record->progress(), 0);
    EXPECT_NEAR(record->date(), 1425373500.25, 1e-3);
    EXPECT_FALSE(record->uid().empty());
    EXPECT_EQ(NSStringFromData(record->dictionary()), NSJSONSerialization::dataWithJSONObject(container->toJSON()));
    EXPECT_EQ(storedRecordCount(), 1u);

    // Each exportContainer() call builds a new container from the stored bytes: two calls give
    // different objects with equal JSON, equal to the original job's.
    auto one = record->exportContainer(), two = record->exportContainer();
    ASSERT_TRUE(one && two);
    EXPECT_NE(one, two);
    EXPECT_EQ(one->toJSON(), two->toJSON());
    EXPECT_EQ(one->toJSON(), container->toJSON());
    EXPECT_TRUE(one->hasDocuments());
    record->setErrorMessage("Quota exceeded");
    record->setErrorType(ExportErrorQuota);
    // The description lists the plugin name, title, plugin options and error message.
    EXPECT_EQ(record->debugDescription(),
              "<Export: Email, 2 documents, " + Value(Value::Dictionary{{"kBody", Value("Hi")}}).description() + ", error: Quota exceeded, 4>");
}

// A one-exportable job's title names the sent file, sanitised like any title: "Tax/2026: Renamed
// Scan" gives "Tax-2026- Renamed Scan.pdf". The stored job keeps this behaviour while the entry
// keeps its own title.
TEST_F(ExportModelTest, AFileIsSentUnderTheTitleItsOneExportableJobWasGiven) {
    // Rebuilds a job from its in-memory JSON, as a stored record would be read.
    auto rebuilt = [](const ExportContainer& job) { return ExportContainer::containerFromJSON(job.toJSON()); };
    auto page = [](const std::string& title) {
        auto exportable = Exportable::initWithTitleTypeUID(title, "DocumentPage", std::nullopt);
        exportable->setResolution(std::string(PDFSizeActual));
        return exportable;
    };

    // The name typed into the form, sanitised like any title, live and in the stored job alike.
    auto renamed = ExportContainer::initWithExportables({page("Scan 14 Dec")});
    renamed->setTitle("Tax/2026: Renamed Scan");
    EXPECT_EQ(renamed->exportable()->exportedFilename(), "Tax-2026- Renamed Scan.pdf");
    auto stored = rebuilt(*renamed);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->exportable()->exportedFilename(), "Tax-2026- Renamed Scan.pdf");
    EXPECT_EQ(stored->exportable()->title(), "Scan 14 Dec") << "the entry keeps the exportable's own title";

    // No title given, or one left empty: each file keeps its own name. A title over several
    // exportables names none of them, nor the parts split from them.
    auto untitled = ExportContainer::initWithExportables({page("Scan 14 Dec")});
    auto blank = ExportContainer::initWithExportables({page("Scan 14 Dec")});
    blank->setTitle("");
    auto several = ExportContainer::initWithExportables({page("First"), page("Second")});
    several->setTitle("Both");
    // An untitled job and one titled "" both send the exportable's own title, live and rebuilt.
    for (const auto& job : {untitled, blank}) {
        EXPECT_EQ(job->exportable()->exportedFilename(), "Scan 14 Dec.pdf");
        EXPECT_EQ(rebuilt(*job)->exportable()->exportedFilename(), "Scan 14 Dec.pdf");
    }
    // "Both" spans two exportables, so the second keeps "Second.pdf" after reading back and in its
    // split part.
    EXPECT_EQ(rebuilt(*several)->exportables()[1]->exportedFilename(), "Second.pdf");
    EXPECT_EQ(several->split()[1]->exportable()->exportedFilename(), "Second.pdf");
}

// The file lives in the caches "Exports" folder as UID-resolution plus an extension chosen by
// format. The sent name is the title with '/', ':' and '\' turned to '-' and spaces kept. An
// unknown format (7) gets no extension and an empty MIME type.
TEST_F(ExportModelTest, FilesAndExportedNames) {
    auto exportable = Exportable::initWithTitleTypeUID("a/b:c\\d e", "Document", "U");
    // With no resolution there is no file path at all.
    EXPECT_EQ(exportable->fileToExport(), std::filesystem::path()) << "no resolution yet";
    exportable->setResolution(std::string(PDFSizeSmall));
    const auto exports = FileHelpers::filepathForFileInDirectory("Exports", NSCachesDirectory);
    struct Case {
        ExportFormat format;
        std::string file, exportedName, mimeType;
    };
    const std::vector<Case> cases = {
        {ExportFormatPDF, "U-PDFSizeSmall.pdf", "a-b-c-d e.pdf", "application/pdf"},
        {ExportFormatJPEG, "U-PDFSizeSmall.jpg", "a-b-c-d e.jpg", "image/jpeg"},
        {static_cast<ExportFormat>(7), "U-PDFSizeSmall", "a-b-c-d e", ""},
    };
    for (const auto& c : cases) {
        exportable->setFormat(c.format);
        EXPECT_EQ(exportable->fileToExport(), exports / c.file);
        EXPECT_EQ(exportable->exportedFilename(), c.exportedName);
        EXPECT_EQ(exportable->mimeType(), c.mimeType);
    }
    // The exports folder exists by now, though the test never made it.
    EXPECT_TRUE(std::filesystem::is_directory(exports));
    // An empty title gives a name that is only the extension, with PDF by default.
    EXPECT_EQ(Exportable::initWithTitleTypeUID("", "Document", "U")->exportedFilename(), ".pdf");

    // The format is still 7 from the loop, so the missing file is "U-PDFSizeSmall" with no
    // extension. Its size reads as 0, and an error naming that path goes to stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(exportable->sizeOfFileToExport(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error while determining size of " + (exports / "U-PDFSizeSmall").string() + ": "),
              std::string::npos);
    // A renamed file replaces the computed path, and its size is read from it: 1234 bytes.
    exportable->setRenamedFileToExport((dataRoot() / "Documents" / "moved.pdf").string());
    EXPECT_EQ(exportable->fileToExport(), dataRoot() / "Documents" / "moved.pdf");
    std::ofstream(exportable->fileToExport(), std::ios::binary) << std::string(1234, 'x');
    EXPECT_EQ(exportable->sizeOfFileToExport(), 1234);
    // The rename appears in the JSON once set. Without rename or resolution the JSON holds only
    // title, UID, type and format 0.
    EXPECT_EQ(exportable->toJSON().count("renamedFileToExport"), 1u);
    EXPECT_EQ(Exportable::initWithTitleTypeUID("T", "UIImage", "U")->toJSON(),
              (Value::Dictionary{{"title", Value("T")}, {"UID", Value("U")}, {"type", Value("UIImage")}, {"format", Value(0)}}));
}

}  // namespace
}  // namespace folivo::test
