// The OneNote connector: the size gate, the page HTML, and pages and listings against the fake
// Microsoft services on 127.0.0.1 (the parts as the fake parsed them).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/NSUserDefaults.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/live/LivePlugins.h"
#include "plugins/kit/ServiceSettings.h"
#include "plugins/live/OneNoteEngine.h"
#include "support/DataRoot.h"
#include "support/ServerProcess.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, so a
// check on fake output that never appeared fails by comparison rather than by throwing.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An exportable whose file is the fixed path given at construction, so a test picks the exact
// bytes and format the engine receives; the title becomes the page title and the base of the PDF
// attachment name.
class FileExportable : public Exportable {
public:
    FileExportable(std::string title, fs::path file, ExportFormat format) : Exportable(std::move(title), "page", std::nullopt), file_(std::move(file)) {
        setFormat(format);
    }
    fs::path fileToExport() const override { return file_; }

private:
    fs::path file_;
};

// Client that always reports a session holding the same fake token; login, logout, get and upload
// do nothing here.
struct TokenClient : LiveClient {
    std::optional<LiveConnectSession> session() const override { return LiveConnectSession{"fake-access-live"}; }
    void login(const std::shared_ptr<UIViewController>&, std::weak_ptr<LiveAuthDelegate>) override {}
    void logout() override {}
    void get(const std::string&, std::weak_ptr<LiveOperationDelegate>, std::any) override {}
    void upload(const std::string&, const std::string&, const fs::path&, std::weak_ptr<LiveOperationDelegate>, std::any) override {}
};

// Collects what the engine reports to either delegate, so one object can stand in for both roles
// in run().
struct Ends : EngineExportDelegate, ExportEngineDirectoryContentDelegate {
    int done = 0;
    std::vector<NSError> failures;
    std::vector<double> progress;
    std::optional<std::vector<std::shared_ptr<ExportDirectoryItem>>> items;
    void engineDidExport() override { ++done; }
    void engineFailedToExportWithError(const NSError& error) override { failures.push_back(error); }
    void engineUploadProgress(double fraction) override { progress.push_back(fraction); }
    void engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                          const std::shared_ptr<ExportDirectoryItem>&) override {
        items = content;
    }
    void engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& error) override { failures.push_back(error); }
    // True once any one outcome has arrived: an export done, a failure, or a directory listing.
    // run() stops waiting at the first of these, so later callbacks of the same run are not seen.
    bool ended() const { return done > 0 || !failures.empty() || items.has_value(); }
};

class OneNoteTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        registerLivePlugins();
        // Each client the engine asks for reports success to its auth delegate asynchronously on
        // the main queue, so the completion is only delivered while run() pumps the main run loop.
        LiveClient::setFactoryForTesting([](const LiveClientConfiguration&, std::weak_ptr<LiveAuthDelegate> delegate, std::any state) {
            auto client = std::make_shared<TokenClient>();
            dispatch_async(dispatch_get_main_queue(), [delegate, state] {
                if (auto d = delegate.lock()) d->authCompleted(LiveConnectSessionStatus::Connected, LiveConnectSession{"fake-access-live"}, state);
            });
            return client;
        });
        // Pins the clock so the created date in page HTML and iso8601DateString give the same text
        // in every run.
        NSDateHelpers::setFixedDateForTesting(NSDateHelpers::dateWithTimeIntervalSince1970(1700000000));  // 2023-11-14 22:13:20 UTC
    }
    void TearDown() override {
        // The fake is stopped first, then every test hook set in SetUp or by a test (client
        // factory, clock, local time zone) is put back.
        server_.stop();
        LiveClient::setFactoryForTesting(nullptr);
        NSDateHelpers::setFixedDateForTesting(std::nullopt);
        NSTimeZone::setLocalTimeZoneForTesting(std::nullopt);
        DataRootTest::TearDown();
    }
    void startFake() {
        // A fresh free port per start; the fake writes what it received under fake() and its own
        // output to fake.log in the data root.
        port_ = folivo::test::ServerProcess::freePort();
        std::string error;
        ASSERT_TRUE(server_.start({FOLIVO_FAKESERVICES, "--service", "live", "--port", std::to_string(port_), "--root", fake().string()},
                                  port_, (dataRoot() / "fake.log").string(), &error))
            << error;
        // Points the engine at the fake; the /api/v1.0 prefix is what the fake then records in
        // each page's url file.
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("http://127.0.0.1:" + std::to_string(port_) + "/api/v1.0"),
                                                              kOneNoteBaseURLSetting);
    }
    fs::path fake() const { return dataRoot() / "fake"; }

    // Makes a new OneNote engine, wires one Ends as both its export and directory delegate, starts
    // the action, then runs the main run loop for up to 60 seconds until the first outcome.
    std::shared_ptr<Ends> run(const std::function<void(OneNoteEngine&)>& action) {
        auto engine = std::dynamic_pointer_cast<OneNoteEngine>(Engine::engineForPlugin("OneNote"));
        auto ends = std::make_shared<Ends>();
        engine->setExportDelegate(ends);
        engine->setDirectoryDelegate(ends);
        action(*engine);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ends->ended(); }, 60));
        return ends;
    }

    folivo::test::ServerProcess server_;
    int port_ = 0;
};

TEST_F(OneNoteTest, FilesUpTo25MegabytesPassAndOneByteMoreIsRefused) {
    auto engine = Engine::engineForPlugin("OneNote");
    // 26214400 is 25 × 1024 × 1024, so the limit is counted in mebibytes: a file of exactly that
    // size must pass, and 26214401 bytes must be refused.
    for (const auto& [size, passes] : std::vector<std::pair<std::uintmax_t, bool>>{{26214400, true}, {26214401, false}}) {
        const fs::path file = dataRoot() / ("big-" + std::to_string(size) + ".pdf");
        // The file is created empty and then resized, giving the exact byte count without the test
        // writing the content.
        std::ofstream(file).close();
        fs::resize_file(file, size);
        const auto container = ExportContainer::initWithExportables({std::make_shared<FileExportable>("Big", file, ExportFormatPDF)});
        NSError error;
        // The size is streamed into the failure message so a failing case names which of the two
        // sizes broke.
        EXPECT_EQ(engine->canExportError(*container, &error), passes) << size;
        if (!passes) {
            EXPECT_EQ(error.domain(), "OneNote");
            EXPECT_EQ(error.code(), 400);
            EXPECT_EQ(error.localizedDescription(), "File is Too Big");
            EXPECT_EQ(error.userInfo().at("NSLocalizedRecoverySuggestion").asString(), "OneNote only supports uploading files up to 25 MB.");
        }
    }
}

TEST_F(OneNoteTest, ThePageHTMLEscapesItsTextsAndWritesTheDateWithItsOffset) {
    // The attachment name holds an ampersand so the expected markup shows it escaped in the
    // data-attachment attribute.
    const std::string pdf = OneNoteEngine::attachmentMarkupForPDF("A&B.pdf");
    // The title is escaped in full, and an empty description still yields an empty paragraph
    // before the attachment markup.
    EXPECT_EQ(OneNoteEngine::pageHTML("Tax & <b>receipts</b>", "2023-11-14T22:13:20Z", "", pdf),
              "<html><head><title>Tax &amp; &lt;b&gt;receipts&lt;/b&gt;</title><meta name=\"created\" content=\"2023-11-14T22:13:20Z\" />"
              "</head><body><p></p><div data-render-method=\"extract\" data-render-src=\"name:attachment\" />"
              "<img data-render-src=\"name:attachment\" /><object data-attachment=\"A&amp;B.pdf\" data=\"name:attachment\" "
              "type=\"application/pdf\"/></body></html>");
    // Width and height are rounded to the nearest whole pixel: 1224.4 gives 1224 and 1584.6 gives
    // 1585.
    EXPECT_EQ(OneNoteEngine::attachmentMarkupForJPEG(1224.4, 1584.6),
              "<img src=\"name:attachment\" alt=\"\" width=\"1224\" height=\"1585\" />");
    EXPECT_EQ(OneNoteEngine::iso8601DateString(), "2023-11-14T22:13:20Z");
    // Paris is one hour ahead of UTC at the pinned instant, so the same moment is written an hour
    // later with a +01:00 offset instead of Z.
    NSTimeZone::setLocalTimeZoneForTesting("Europe/Paris");
    EXPECT_EQ(OneNoteEngine::iso8601DateString(), "2023-11-14T23:13:20+01:00");
}

TEST_F(OneNoteTest, APageReachesTheSectionAsTwoPartsAsTheServiceParsedThem) {
    startFake();
    const fs::path pdf = dataRoot() / "doc.pdf";
    // Minimal PDF bytes, enough for a byte-for-byte comparison after upload.
    std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n% a tiny file\n%%EOF\n";
    // cv::Mat takes rows first, so this image is 40 pixels wide and 30 high, matching
    // attachmentMarkupForJPEG(40, 30) below.
    cv::imwrite((dataRoot() / "page.jpg").string(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(10, 200, 30)));

    // One case sends a PDF to a named section with a description; the other sends a JPEG with no
    // destination and no description, which must go to the top-level pages URL.
    struct Case {
        const char* name;
        fs::path file;
        ExportFormat format;
        std::optional<std::string> section;
        std::string description;
        std::string url;
    } cases[] = {
        {"PDF into a section", pdf, ExportFormatPDF, "sec-receipts", "Tax & receipts", "/api/v1.0/sections/sec-receipts/pages"},
        {"JPEG without a section", dataRoot() / "page.jpg", ExportFormatJPEG, std::nullopt, "", "/api/v1.0/pages"},
    };
    int page = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = ExportContainer::initWithExportables({std::make_shared<FileExportable>("Rent <May>", c.file, c.format)});
        container->setDestinationID(c.section);
        // The description option is only set when non-empty, so the JPEG case also covers a
        // container without it.
        if (!c.description.empty()) (*container->pluginOptions())[OneNoteEngine::kDescriptionOption] = Value(c.description);
        auto ends = run([&](OneNoteEngine& engine) { engine.send(container); });
        EXPECT_EQ(ends->done, 1);
        ASSERT_TRUE(ends->failures.empty()) << ends->failures[0].description();
        EXPECT_FALSE(ends->progress.empty());
        // The fake is expected to number pages from 1 in arrival order, so the counter advances
        // one page per send.
        const fs::path dir = fake() / "live" / "onenote" / ("page-" + std::to_string(++page));
        EXPECT_EQ(slurp(dir / "url"), c.url);
        const std::string headers1 = slurp(dir / "part-1.headers");
        const std::string headers2 = slurp(dir / "part-2.headers");
        // The page must arrive as exactly two multipart parts: the HTML named Presentation and the
        // file named attachment, with no filename on either and no third part.
        EXPECT_NE(headers1.find("Content-Disposition: form-data; name=\"Presentation\""), std::string::npos) << headers1;
        EXPECT_NE(headers1.find("Content-Type: text/html"), std::string::npos) << headers1;
        EXPECT_NE(headers2.find("Content-Disposition: form-data; name=\"attachment\""), std::string::npos) << headers2;
        EXPECT_EQ(headers2.find("filename"), std::string::npos) << "no part names a file";
        EXPECT_FALSE(fs::exists(dir / "part-3.body"));
        const std::string html = slurp(dir / "part-1.body");
        const std::string body = slurp(dir / "part-2.body");
        if (c.format == ExportFormatPDF) {
            EXPECT_NE(headers2.find("Content-Type: application/pdf"), std::string::npos);
            EXPECT_EQ(body, slurp(pdf)) << "a PDF goes unchanged";
            // The PDF attachment name is the exportable's title plus .pdf, and the description
            // from the plugin options appears in the page.
            EXPECT_EQ(html, OneNoteEngine::pageHTML("Rent <May>", "2023-11-14T22:13:20Z", "Tax & receipts",
                                                    OneNoteEngine::attachmentMarkupForPDF("Rent <May>.pdf")));
        } else {
            EXPECT_NE(headers2.find("Content-Type: image/jpeg"), std::string::npos);
            // The JPEG is decoded and encoded again before upload, so its bytes differ from the
            // source; decoding the uploaded body shows it is still a 40-pixel-wide image.
            EXPECT_NE(body, slurp(c.file)) << "a page is re-encoded";
            const cv::Mat decoded = cv::imdecode(std::vector<uchar>(body.begin(), body.end()), cv::IMREAD_COLOR);
            EXPECT_EQ(decoded.cols, 40);
            EXPECT_EQ(html, OneNoteEngine::pageHTML("Rent <May>", "2023-11-14T22:13:20Z", "",
                                                    OneNoteEngine::attachmentMarkupForJPEG(40, 30)));
        }
    }
}

TEST_F(OneNoteTest, NotebooksLeaveOutReadersSectionsAreAllListedAndAnExpiredTokenFails) {
    startFake();
    // Loading the root directory lists notebooks; the title=id pairs are compared in order.
    auto notebooks = run([](OneNoteEngine& engine) { engine.loadContent(engine.rootDirectory()); });
    ASSERT_TRUE(notebooks->items);
    std::vector<std::string> names;
    for (const auto& item : *notebooks->items) names.push_back(item->displayTitle() + "=" + item->engineObject().asString());
    // By the test's name and message, reader notebooks on the fake must be left out while one with
    // no role at all is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"Work=nb-work", "Home=nb-home"})) << "a missing role is kept";

    auto sections = run([](OneNoteEngine& engine) {
        // A notebook directory carries its id as the engine object; listing it must return both of
        // its sections.
        engine.loadContent(ExportDirectoryItem::directoryWithDisplayTitleEngineObject("Work", Value("nb-work")));
    });
    ASSERT_TRUE(sections->items);
    EXPECT_EQ(sections->items->size(), 2u);

    std::string error;
    // Asks the fake through its switch endpoint to treat tokens as expired from now on; curl must
    // be on the PATH and succeed.
    ASSERT_EQ(std::system(("curl -s -o /dev/null 'http://127.0.0.1:" + std::to_string(port_) + "/_switch/expire-tokens?value=1'").c_str()), 0);
    const fs::path pdf = dataRoot() / "doc.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
    auto container = ExportContainer::initWithExportables({std::make_shared<FileExportable>("Doc", pdf, ExportFormatPDF)});
    auto failed = run([&](OneNoteEngine& engine) { engine.send(container); });
    ASSERT_EQ(failed->failures.size(), 1u);
    // The service's own message reaches the caller, while the error description must not contain
    // the access token.
    EXPECT_EQ(failed->failures[0].localizedDescription(), "The provided access token has expired.");
    EXPECT_EQ(failed->failures[0].description().find("fake-access-live"), std::string::npos);
}

TEST_F(OneNoteTest, AMissingSettingOrAnUnreadablePageFailsTheExport) {
    const fs::path broken = dataRoot() / "broken.jpg";
    // Text that is not an image, sent as a JPEG.
    std::ofstream(broken) << "not a picture";
    auto container = ExportContainer::initWithExportables({std::make_shared<FileExportable>("Doc", broken, ExportFormatJPEG)});
    // startFake() is not called, so the base URL setting is absent and the failure message must
    // name it.
    auto missing = run([&](OneNoteEngine& engine) { engine.send(container); });
    ASSERT_EQ(missing->failures.size(), 1u);
    EXPECT_NE(missing->failures[0].localizedDescription().find("OneNoteBaseURL"), std::string::npos);

    // With the setting present, the same broken page must still end in exactly one failure and no
    // finished export.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("http://127.0.0.1:9/api/v1.0"), kOneNoteBaseURLSetting);
    auto unreadable = run([&](OneNoteEngine& engine) { engine.send(container); });
    ASSERT_EQ(unreadable->failures.size(), 1u);
    EXPECT_EQ(unreadable->done, 0);
}

TEST_F(OneNoteTest, WithoutATokenSetOrWithATokenNoHeaderCouldCarryThePageAndTheListingAreNotSent) {
    startFake();
    // Counts newline characters in the fake's request log, one per request it recorded.
    auto requests = [&] {
        std::ifstream log(fake() / "requests.jsonl");
        return std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n');
    };
    const auto before = requests();
    // A client whose token set has gone (signed out elsewhere, or unreadable) since it was made,
    // or holds a token that cannot follow "Bearer ".
    struct SessionClient : TokenClient {
        // The session is whatever the loop stores here, and these clients never call the auth
        // delegate.
        std::optional<LiveConnectSession> held;
        std::optional<LiveConnectSession> session() const override { return held; }
    };
    // No token set, a lone space, a token beginning with a NUL byte, and one with CR LF inside;
    // the length 7 is needed because the const char* constructor would stop at the NUL and give an
    // empty token.
    const std::optional<LiveConnectSession> sessions[] = {std::nullopt, LiveConnectSession{" "}, LiveConnectSession{std::string("\0secret", 7)},
                                                          LiveConnectSession{"a\r\nb"}};
    const fs::path pdf = dataRoot() / "doc.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
    for (const auto& held : sessions) {
        // Dumping the token as JSON makes the NUL and line breaks printable in the trace.
        SCOPED_TRACE(held ? nlohmann::json(held->accessToken).dump() : "no token set");
        auto engine = std::dynamic_pointer_cast<OneNoteEngine>(Engine::engineForPlugin("OneNote"));
        // Replaces SetUp's factory for this case; TearDown resets it.
        LiveClient::setFactoryForTesting([held](const LiveClientConfiguration&, std::weak_ptr<LiveAuthDelegate>, std::any) {
            auto client = std::make_shared<SessionClient>();
            client->held = held;
            return client;
        });
        auto container = ExportContainer::initWithExportables({std::make_shared<FileExportable>("Doc", pdf, ExportFormatPDF)});
        auto ends = std::make_shared<Ends>();
        engine->setExportDelegate(ends);
        engine->setDirectoryDelegate(ends);
        // A send and a root listing are both started and each must fail on its own, hence waiting
        // for two failures instead of using run(), which stops at the first.
        engine->liveSend(container);
        engine->liveLoadContent(engine->rootDirectory());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return ends->failures.size() == 2; }, 60));
        for (const NSError& error : ends->failures) {
            // Both failures come from the Live layer with code 1, since no request may reach the
            // fake.
            EXPECT_EQ(error.domain(), "Microsoft Live");
            EXPECT_EQ(error.code(), 1);
        }
    }
    EXPECT_EQ(requests(), before) << "nothing was sent without a token";
}

}  // namespace
