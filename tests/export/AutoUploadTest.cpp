// Auto-upload: when runs happen (virtual clock, network, the list on screen, the background), what
// one run makes of a pending document, the pending file across restarts, and saves from other
// threads while runs take from the set.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "CoreData/NSManagedObjectContext.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Logging/Logging.h"
#include "Reachability/Reachability.h"
#include "UIKit/UIApplication.h"
#include "export/AutoUploaderController.h"
#include "export/Export.h"
#include "export/ExportOperation.h"
#include "export/ExportUserDefaults.h"
#include "store/Document.h"
#include "store/DocumentPage.h"
#include "store/DocumentManager.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/Images.h"
#include "support/KeyedArchiveFiles.h"
#include "support/RecordingEngine.h"
#include "store/DocumentPageImage.h"
#include "ui/TQNotification.h"

namespace folivo::test {
namespace {

// Each test starts on a virtual dispatch clock with a fresh document manager, the recording engine
// installed, the app active and in front, Wi-Fi reachable, the shared controller reset, log lines
// collected in a sink, and auto-upload turned on for the Recorder plug-in.
class AutoUploadTest : public DataRootTest {
public:
    void SetUp() override {
        DataRootTest::SetUp();
        // On the virtual clock, run() moves timers forward without real waiting.
        DispatchClock::useVirtualTime();
        DocumentManager::resetSharedManagerForTesting();
        RecorderEngine::install();
        UIApplication::sharedApplication().reset();
        UIApplication::sharedApplication().becomeActive();
        Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
        controller().reset();
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
        // Recorder is on by default; tests that need other plug-ins turn it off or add Email.
        ExportUserDefaults("Recorder").setAutoUploadEnabled(true);
    }
    void TearDown() override {
        // The controller is reset before the run loop is drained, so work still queued runs out
        // before the shared manager and the engine are torn down.
        controller().reset();
        ExportOperation::resetForTesting();
        RunLoop::main().runUntilIdle();
        RunLoop::main().runUntilBackgroundWorkEnds();
        DocumentManager::resetSharedManagerForTesting();
        RunLoop::main().reset();
        RecorderEngine::uninstall();
        UIApplication::sharedApplication().reset();
        Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
        DispatchClock::useRealTime();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    // The controller is a process-wide shared object, which is why both SetUp and TearDown reset
    // it.
    static AutoUploaderController& controller() { return AutoUploaderController::sharedAutoUploader(); }
    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    // Each page gets an 8x8 solid image, and the save at the end is what a started controller
    // notices as a document to upload.
    std::shared_ptr<Document> makeDocument(const std::string& name, int pages = 1) {
        auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
        document->setName(name);
        for (int i = 0; i < pages; ++i) document->addPageWithImage(solidImage(8, 8, cv::Vec4b(200, 100, 50, 255)));
        EXPECT_TRUE(context()->save());
        return document;
    }
    // The object ID's URI is the key used in the pending set and in the pending file.
    static std::string uri(const std::shared_ptr<Document>& document) { return document->objectID().URIRepresentation(); }

    // Lets the app run `seconds` on the virtual clock, handing work to and from the other queues.
    void run(double seconds) {
        // Steps of half a second, each followed by settle(): run(11) makes 22 steps, at t = 0, 0.5
        // and so on up to 10.5, then one last settle.
        for (double t = 0; t < seconds; t += 0.5) {
            RunLoop::main().runFor(0.5);
            settle();
        }
        settle();
    }
    void settle() {
        // Three passes, because work finished on one queue can post more work to another, and a
        // single pass could leave such hand-offs undone.
        for (int i = 0; i < 3; ++i) {
            RunLoop::main().runUntilBackgroundWorkEnds();
            controller().waitForPendingQueue();
            RunLoop::main().runUntilIdle();
        }
    }
    std::vector<std::shared_ptr<Export>> records() {
        auto request = Export::fetchRequest();
        // Sorted oldest first, so the first record is the earliest made; the restart test relies
        // on this to find the interrupted record.
        request.setSortDescriptors({NSSortDescriptor("date", true)});
        auto found = context()->executeFetchRequestError(request);
        std::vector<std::shared_ptr<Export>> out;
        if (found)
            for (const auto& object : *found) out.push_back(std::dynamic_pointer_cast<Export>(object));
        return out;
    }
    size_t sends() const { return RecorderEngine::script().sends.size(); }
    void succeedAll() {
        // Reports success on every send recorded so far.
        for (auto& send : RecorderEngine::script().sends) send.engine->reportSuccess();
    }
    std::set<std::string> fileContent() const {
        auto bytes = SafeFileRead(controller().persister().pendingAutoUploadsFilePath());
        // A missing or empty file reads as an empty set, while an archive that fails to unarchive
        // becomes {"(unreadable)"}, so equality checks fail visibly instead of passing as empty.
        if (bytes.empty()) return {};
        return NSKeyedUnarchiver::unarchiveURLSetWithData(bytes).value_or(std::set<std::string>{"(unreadable)"});
    }
    static std::string SafeFileRead(const std::filesystem::path& path) {
        // A missing file leaves the stream failed and the iterator range empty, so the result is
        // an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool logged(const std::string& text) {
        // Log lines are flushed first so buffered lines have reached the sink before it is
        // searched.
        Logging::flush();
        return sink->contains(text);
    }

    std::shared_ptr<CollectingSink> sink;
};

TEST_F(AutoUploadTest, RunsOnlyOnWiFiWhileTheListShowsOrInTheBackground) {
    controller().start();
    makeDocument("Receipt");
    settle();
    ASSERT_EQ(controller().pendingAutoUploads().size(), 1u);
    // In these steps setIsAutoUploadEnabled(true) stands for the document list being on screen.
    controller().setIsAutoUploadEnabled(true);

    // Nothing before the first tick.
    settle();
    EXPECT_EQ(sends(), 0u);

    // Cellular, and no network at all: nothing is taken.
    for (auto status : {NetworkStatus::ReachableViaWWAN, NetworkStatus::NotReachable}) {
        Reachability::setDeviceStatus(status);
        // Eleven virtual seconds let the tick pass while the network is not Wi-Fi; the document
        // must stay pending through it.
        run(11);
        EXPECT_FALSE(controller().isOnWiFi());
        EXPECT_EQ(sends(), 0u);
        EXPECT_EQ(controller().pendingAutoUploads().size(), 1u);
    }

    // Wi-Fi with the list off screen and the app in front: nothing either.
    controller().setIsAutoUploadEnabled(false);
    Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
    run(11);
    EXPECT_EQ(sends(), 0u);

    // The list comes back: a run at once, the tick having come already.
    controller().setIsAutoUploadEnabled(true);
    settle();
    ASSERT_EQ(sends(), 1u);
    EXPECT_TRUE(controller().pendingAutoUploads().empty());
    EXPECT_TRUE(fileContent().empty());
    const auto made = records();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->name(), "Recorder");
    EXPECT_EQ(made[0]->title(), "Receipt");
    // The delivered file's name carries the resolution and the PDF extension.
    EXPECT_NE(RecorderEngine::script().sends[0].file.filename().string().find("-PDFSizeActual.pdf"), std::string::npos);
}

TEST_F(AutoUploadTest, InTheBackgroundEachEndStartsTheNextRun) {
    controller().start();
    for (const char* name : {"one", "two", "three"}) makeDocument(name);
    settle();
    // Resigning active and then entering the background follows the app's own order of events.
    UIApplication::sharedApplication().resignActive();
    UIApplication::sharedApplication().enterBackground();
    settle();
    // Entering the background starts one run right away, with no tick waited for.
    ASSERT_EQ(sends(), 1u);
    for (size_t expected = 2; expected <= 3; ++expected) {
        // Each reported success ends a run and starts the next: two sends, then three.
        RecorderEngine::script().sends.back().engine->reportSuccess();
        settle();
        EXPECT_EQ(sends(), expected);
    }
    // The third success finds nothing pending, so the count stays at three.
    RecorderEngine::script().sends.back().engine->reportSuccess();
    settle();
    EXPECT_EQ(sends(), 3u);
    EXPECT_TRUE(controller().pendingAutoUploads().empty());
    // Without Wi-Fi the chain stops: of two more, the second waits.
    makeDocument("four");
    makeDocument("five");
    settle();
    run(5);
    ASSERT_EQ(sends(), 4u);
    // Switching to cellular before the fourth send ends means its end starts no new run, so "five"
    // stays pending.
    Reachability::setDeviceStatus(NetworkStatus::ReachableViaWWAN);
    settle();
    RecorderEngine::script().sends.back().engine->reportSuccess();
    settle();
    EXPECT_EQ(sends(), 4u);
    EXPECT_EQ(controller().pendingAutoUploads().size(), 1u);
    // No background task may be left open once the chain stops.
    EXPECT_EQ(UIApplication::sharedApplication().backgroundTaskCount(), 0u);
}

TEST_F(AutoUploadTest, ThreeSavesArePendingOnceAndTwoPluginsMakeTwoRecordsFromOnePdf) {
    ExportUserDefaults("Email").setAutoUploadEnabled(true);
    controller().start();
    auto document = makeDocument("Contract");
    // With the first save, three saves of one document; the pending set keeps its URI once.
    for (int i = 0; i < 2; ++i) {
        document->setName("Contract");
        document->setPageSize("PageSizeA4");
        ASSERT_TRUE(context()->save());
    }
    settle();
    EXPECT_EQ(controller().pendingAutoUploads(), std::set<std::string>{uri(document)});
    controller().setIsAutoUploadEnabled(true);
    run(5);
    // In the plug-in table's order: Email before Recorder.
    const auto made = records();
    // Two plug-ins on give two records, but they share one PDF, counted in the exports cache
    // below.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->name(), "Email");
    EXPECT_EQ(made[1]->name(), "Recorder");
    size_t pdfs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dataRoot() / "Library" / "Caches" / "Exports"))
        pdfs += entry.path().extension() == ".pdf";
    EXPECT_EQ(pdfs, 1u);
    // Further time adds no record, so the document was not queued again.
    run(10);
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(AutoUploadTest, DocumentsThatCannotBeSentLeaveWithoutARecord) {
    struct Case {
        std::string name;
        std::function<std::string(AutoUploadTest&)> pending;
        bool pluginOn = true;
    };
    const std::vector<Case> cases{
        {"no plug-in on", [](AutoUploadTest& t) { return uri(t.makeDocument("a")); }, false},
        {"deleted", [](AutoUploadTest& t) {
             // The URI of an object that has been deleted and saved.
             auto document = t.makeDocument("b");
             const auto id = uri(document);
             t.context()->deleteObject(document);
             EXPECT_TRUE(t.context()->save());
             return id;
         }},
        {"no pages", [](AutoUploadTest& t) { return uri(t.makeDocument("c", 0)); }},
        {"a page's URI", [](AutoUploadTest& t) { return t.makeDocument("d")->sortedPages()[0]->objectID().URIRepresentation(); }},
        {"another store", [](AutoUploadTest&) { return std::string("x-objectstore://OTHER/Document/p1"); }},
    };
    // Made before auto-upload watches the saves: only what the test hands over is pending.
    std::vector<std::string> ids;
    // Made before start(), so their saves are not picked up; only addPendingAutoUpload makes each
    // pending.
    for (const auto& c : cases) ids.push_back(c.pending(*this));
    controller().start();
    controller().setIsAutoUploadEnabled(true);
    run(5);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Only the first case turns Recorder off, leaving no plug-in on.
        ExportUserDefaults("Recorder").setAutoUploadEnabled(cases[i].pluginOn);
        controller().addPendingAutoUpload(ids[i]);
        settle();
        // Exactly the one handed-over URI is pending before the run.
        EXPECT_EQ(controller().pendingAutoUploads().size(), 1u);
        run(5);
        EXPECT_TRUE(records().empty());
        EXPECT_TRUE(controller().pendingAutoUploads().empty());
        // Each case also leaves the URI out of the pending file.
        EXPECT_TRUE(fileContent().empty());
    }
    EXPECT_EQ(UIApplication::sharedApplication().backgroundTaskCount(), 0u);
}

TEST_F(AutoUploadTest, APdfThatCannotBeBuiltGetsNoRecordButANotice) {
    auto document = makeDocument("Lost page");
    // The page's picture went missing: the PDF cannot be made.
    std::filesystem::remove(document->sortedPages()[0]->image()->filename());
    std::vector<std::string> banners;
    // Collects the text of each banner posted through the app's notification name.
    auto token = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
        std::string(FVNotificationName), nullptr, nullptr, [&](const NSNotification& notification) {
            if (auto banner = notification.userInfoValue<std::shared_ptr<TQNotification>>(std::string(FVNotificationKey)))
                banners.push_back((*banner)->text());
        });
    std::atomic<bool> completed{false};
    std::atomic<bool> settled{false};
    controller().uploader().uploadDocument(
        uri(document), [&](bool sent) { completed = !sent; }, [&] { settled = true; });
    settle();
    // The observer is removed before the checks, so later notifications cannot add banners.
    NSNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(settled);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(sends(), 0u);
    EXPECT_TRUE(logged("the PDF file could not be created"));
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_NE(banners[0].find("Lost page"), std::string::npos) << banners[0];
}

TEST_F(AutoUploadTest, ARestartUploadsWhatWasPendingAndTheInterruptedRecordCanBeRetried) {
    auto first = makeDocument("first");
    auto second = makeDocument("second");
    auto third = makeDocument("third");
    // The state an ended process left: two documents in the file, the third one's record running.
    ASSERT_TRUE(controller().persister().archivePendingUploads({uri(first), uri(second)}));
    {
        auto job = ExportContainer::initWithExportables({DocumentExportable::initWithDocument(third)});
        job->setPlugin("Recorder");
        job->setResolution("PDFSizeActual");
        job->setFormat(ExportFormatPDF);
        auto running = Export::exportWithExportContainerInManagedObjectContext(*job, context());
        // A record left in the uploading state, as a process ended mid-send would leave it.
        running->setStatus(ExportStatusUploading);
        ASSERT_TRUE(context()->save());
    }
    // Running records are marked failed before start(), giving the interrupted record the status
    // and message checked below.
    Export::markAllRunningOperationAsFailed();
    controller().start();
    controller().setIsAutoUploadEnabled(true);
    // One delivery at a time: the second document's waits for the first's end.
    run(5);
    ASSERT_EQ(sends(), 1u);
    succeedAll();
    run(5);
    ASSERT_EQ(sends(), 2u);
    std::set<std::string> sent;
    for (const auto& send : RecorderEngine::script().sends) sent.insert(send.title);
    EXPECT_EQ(sent, (std::set<std::string>{"first", "second"}));
    succeedAll();
    settle();
    EXPECT_TRUE(controller().pendingAutoUploads().empty());
    auto made = records();
    ASSERT_EQ(made.size(), 3u);
    // The interrupted record is the oldest, so it sorts first.
    auto interrupted = made[0];
    EXPECT_EQ(interrupted->status(), ExportStatusFailed);
    EXPECT_EQ(interrupted->errorMessage().value_or(""), "Upload was interrupted");
    // Retrying reuses that same record: the count stays three and its status turns to succeeded.
    ExportOperation::startExportOperationWithExportObjectID(interrupted->objectID());
    settle();
    ASSERT_EQ(sends(), 3u);
    RecorderEngine::script().sends.back().engine->reportSuccess();
    settle();
    EXPECT_EQ(interrupted->status(), ExportStatusSucceeded);
    EXPECT_EQ(records().size(), 3u);
}

TEST_F(AutoUploadTest, ADamagedPendingFileIsMovedAsideAndTheAppGoesOn) {
    const auto path = controller().persister().pendingAutoUploadsFilePath();
    std::filesystem::create_directories(path.parent_path());
    // The bytes start like a binary property list but are not one.
    std::ofstream(path, std::ios::binary) << "bplist00 but not really";
    controller().start();
    settle();
    EXPECT_TRUE(controller().pendingAutoUploads().empty());
    EXPECT_TRUE(logged("Exception while unarchiving file"));
    auto aside = path;
    aside += ".corrupt";
    // The damaged file is moved to the same path with ".corrupt" appended instead of being
    // deleted.
    EXPECT_TRUE(std::filesystem::exists(aside));
    // The next save writes a good file in its place.
    auto document = makeDocument("after");
    settle();
    EXPECT_EQ(fileContent(), std::set<std::string>{uri(document)});
}

// A binary property list whose top array names one text of `size` bytes `times` times: one byte
// per naming.
std::string oneTextNamedOverAndOver(std::size_t size, std::size_t times) {
    // Writes the low `bytes` bytes of value, most significant first: value 2 in four bytes gives
    // 00 00 00 02.
    const auto bigEndian = [](std::string& out, std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    std::string out = "bplist00";
    // Positions in the output are kept so the offset table can point at each object.
    const std::uint64_t arrayAt = out.size();
    out += "\xAF\x12";  // an array, its count in four bytes
    bigEndian(out, times, 4);
    // Each element is a one-byte reference to object 1, the text, so every element aliases the
    // same text.
    out.append(times, '\x01');
    const std::uint64_t textAt = out.size();
    out += "\x5F\x12";  // an ASCII text, its length in four bytes
    bigEndian(out, size, 4);
    out.append(size, 'x');
    // The offset table holds two four-byte offsets, array first and text second, matching object
    // numbers 0 and 1.
    const std::uint64_t tableAt = out.size();
    bigEndian(out, arrayAt, 4);
    bigEndian(out, textAt, 4);
    // Trailer: six zero bytes, the offset and reference sizes, then in eight bytes each the object
    // count 2, the top object 0 and where the offset table starts.
    out.append(6, '\0');
    out += "\x04\x01";  // offset and reference sizes
    bigEndian(out, 2, 8);
    bigEndian(out, 0, 8);
    bigEndian(out, tableAt, 8);
    return out;
}

// For 1 << 20 and 1500, the file is about 1 MiB, but reading it would build 1500 copies of the
// text, 1,572,864,000 bytes; such files must be set aside, not read.
TEST_F(AutoUploadTest, ThePendingFileIsReadOnceAndPutBackOrSetAside) {
    const auto path = controller().persister().pendingAutoUploadsFilePath();
    const auto named = [&](const char* suffix) {
        auto file = path;
        file += suffix;
        return file;
    };
    auto kept = makeDocument("kept");
    const std::string good = NSKeyedArchiver::archivedDataWithURLSet({uri(kept)});
    // The document's own archive with one more entry, which reading would make 100 times over.
    const std::string aliased = urlSetArchive({.url = uri(kept), .more = oneArrayGivenManyNumbers(20000, 100)});
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::string bytes;
        bool read;
    };
    const Case cases[] = {
        {"a good file", path, good, true},
        {"one 1 MiB text named 1,500 times", path, oneTextNamedOverAndOver(1 << 20, 1500), false},
        {"one array given many numbers", path, aliased, false},
        // What a start that ended while reading the file leaves: it is not read a second time.
        {"a file left half read", named(AutoUploadsPersister::kReadingSuffix), good, false},
    };
    for (const auto& c : cases) {
        // Each case starts clean: controller reset and the plain, reading and corrupt names all
        // removed.
        controller().reset();
        for (const char* suffix : {"", AutoUploadsPersister::kReadingSuffix, AutoUploadsPersister::kCorruptSuffix})
            std::filesystem::remove(named(suffix));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(c.file, std::ios::binary) << c.bytes;
        controller().start();
        settle();
        // After any start, no file is left under the reading name.
        EXPECT_FALSE(std::filesystem::exists(named(AutoUploadsPersister::kReadingSuffix))) << c.name;
        if (c.read) {
            EXPECT_EQ(controller().pendingAutoUploads(), std::set<std::string>{uri(kept)}) << c.name;
            // A good file is read and then written back under the plain name.
            EXPECT_EQ(fileContent(), std::set<std::string>{uri(kept)}) << c.name << ": put back";
            EXPECT_FALSE(std::filesystem::exists(named(AutoUploadsPersister::kCorruptSuffix))) << c.name;
            continue;
        }
        EXPECT_TRUE(controller().pendingAutoUploads().empty()) << c.name;
        // Every rejected file ends up under the corrupt name, and a later save still writes a
        // fresh pending file.
        EXPECT_TRUE(std::filesystem::exists(named(AutoUploadsPersister::kCorruptSuffix))) << c.name;
        auto later = makeDocument("after");
        settle();
        EXPECT_EQ(fileContent(), std::set<std::string>{uri(later)}) << c.name << ": the app goes on";
    }
}

// Each start that meets an unreadable file keeps it beside those earlier starts set aside.
TEST_F(AutoUploadTest, EveryUnreadableFileIsKeptBesideTheEarlierOnes) {
    const auto path = controller().persister().pendingAutoUploadsFilePath();
    const auto named = [&](const std::string& suffix) {
        auto file = path;
        file += suffix;
        return file;
    };
    std::filesystem::create_directories(path.parent_path());
    // The second start plants its file under the reading name, which a start treats as unreadable.
    const std::pair<std::filesystem::path, std::string> starts[] = {
        {path, "bplist00 the first"},
        {named(AutoUploadsPersister::kReadingSuffix), "the second, left half read"},
        {path, "bplist00 the third"},
    };
    for (const auto& [file, bytes] : starts) {
        controller().reset();
        std::ofstream(file, std::ios::binary) << bytes;
        controller().start();
        settle();
        EXPECT_TRUE(controller().pendingAutoUploads().empty()) << bytes;
    }
    const std::string corrupt = AutoUploadsPersister::kCorruptSuffix;
    // The first file set aside takes the plain corrupt name, and later ones get "-1" and "-2", so
    // none overwrites another.
    EXPECT_EQ(SafeFileRead(named(corrupt)), "bplist00 the first");
    EXPECT_EQ(SafeFileRead(named(corrupt + "-1")), "the second, left half read");
    EXPECT_EQ(SafeFileRead(named(corrupt + "-2")), "bplist00 the third");
}

// Recorder is off and Email on, so each upload makes one Email record.
TEST_F(AutoUploadTest, SavesFromOtherThreadsWhileRunsTakeFromTheSet) {
    ExportUserDefaults("Recorder").setAutoUploadEnabled(false);
    ExportUserDefaults("Email").setAutoUploadEnabled(true);
    constexpr int kDocuments = 24;
    std::vector<std::string> uris;
    for (int i = 0; i < kDocuments; ++i) uris.push_back(uri(makeDocument("doc " + std::to_string(i))));
    controller().start();
    controller().setIsAutoUploadEnabled(true);
    run(5);
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([&, t] {
            // Thread t adds indices t, t + 4, t + 8 and so on, so the four threads add each of the
            // 24 URIs exactly once.
            for (int i = t; i < kDocuments; i += 4) controller().addPendingAutoUpload(uris[size_t(i)]);
        });
    for (int i = 0; i < 12; ++i) {
        // Runs are started on the main thread while the threads are still adding to the set.
        controller().uploadDocuments();
        RunLoop::main().runUntilIdle();
    }
    for (auto& saver : savers) saver.join();
    // Up to eight rounds of 120 virtual seconds, stopping once the set is empty.
    for (int i = 0; i < 8 && !controller().pendingAutoUploads().empty(); ++i) run(5 * kDocuments);
    EXPECT_TRUE(controller().pendingAutoUploads().empty());
    std::map<std::string, int> perTitle;
    for (const auto& record : records()) ++perTitle[record->title()];
    EXPECT_EQ(perTitle.size(), size_t(kDocuments));
    // One record per title: no document was lost or sent twice.
    for (const auto& [title, count] : perTitle) EXPECT_EQ(count, 1) << title;
}

}  // namespace
}  // namespace folivo::test
