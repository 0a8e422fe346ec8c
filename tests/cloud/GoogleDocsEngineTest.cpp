// The Google Drive connector against its fake: multipart uploads with the OCR switch, failures
// and their translation, listings over several pages with batched lookups.
#include "CloudFixture.h"

#include <set>

#include "Network/NSURLError.h"
#include "Security/Keychain.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/googledrive/GoogleDocsEngine.h"

using namespace folivo::test;

namespace {

// Runs the "googledrive" fake, points the engine at it and gives the engine a fixed authorization,
// so each test starts signed in and with no retries.
class DriveTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        startService("googledrive", "GoogleDriveBaseURL");
        // With zero retries a failing request ends the upload at once. The retry test raises this
        // to 2 itself.
        NSUserDefaults::standardUserDefaults()->setIntegerForKey(0, "GoogleDriveRetries");
        GoogleDocsEngine::registerEngine();
        // The account set here is what signedInUsername reports. Tests keep auth_ so they can swap
        // its token and refresher and read its refresh count.
        auth_ = std::make_shared<StaticCloudAuthorization>("fresh-access-drive", "fake-refresh-drive");
        auth_->setAccount("scanner@example.com");
        GoogleDocsEngine::setAuth(auth_);
        // The engine is looked up by plug-in name after registration, as the forms are.
        engine_ = std::static_pointer_cast<GoogleDocsEngine>(Engine::engineForPlugin("GoogleDocs"));
        ASSERT_TRUE(engine_);
    }
    void TearDown() override {
        // The authorization and the keychain override are process-wide, so they are cleared before
        // the base tear-down; otherwise the next test would inherit them.
        GoogleDocsEngine::setAuth(nullptr);
        KeychainStore::setDefaultStoreForTesting(nullptr);
        CloudFixture::TearDown();
    }
    // Keeps the recorded requests whose path starts with `prefix`. rfind from position 0 can only
    // match there, so "/upload/" keeps upload paths and drops "/drive/v2/files/root/children".
    std::vector<nlohmann::json> requestsTo(const std::string& prefix) const {
        std::vector<nlohmann::json> out;
        for (const auto& request : requests())
            if (request["path"].get<std::string>().rfind(prefix, 0) == 0) out.push_back(request);
        return out;
    }
    // An upload and a listing both end as they do without a sign-in.
    void expectUploadAndListingRefusedAsSignedOut() {
        // The upload's single failure must translate to code 1, the type the status table gives
        // 401 and 403, and the listing must carry the 401 itself.
        auto ends = send(engine_, job("Scan", std::nullopt));
        ASSERT_EQ(ends->failures.size(), 1u);
        EXPECT_EQ(engine_->translateToUserError(ends->failures[0]).code(), 1) << "an authentication error";
        auto listing = list(engine_, engine_->rootDirectory());
        ASSERT_TRUE(listing->error);
        EXPECT_EQ(listing->error->code(), 401);
    }
    std::shared_ptr<StaticCloudAuthorization> auth_;
    std::shared_ptr<GoogleDocsEngine> engine_;
};

TEST_F(DriveTest, UploadsCarryTheTitleTheBytesAndTheOCRSwitch) {
    // A folder made directly in the fake's store becomes the root's only child. Its engine object
    // is the id used below as the upload's parent.
    const auto folder = fakeRoot() / "drive" / "Scans";
    std::filesystem::create_directories(folder);
    auto root = list(engine_, engine_->rootDirectory());
    ASSERT_EQ(root->content.size(), 1u);
    const std::string scansId = root->content[0]->engineObject().asString();

    // The stored file comes out as "Report- Q1.pdf", so the colon in the title does not reach the
    // file name. The OCR option is set in the job's plug-in options.
    auto withOCR = job("Report: Q1", scansId);
    withOCR->pluginOptions()->insert_or_assign(GoogleDriveOCR, Value(true));
    auto ends = send(engine_, withOCR);
    EXPECT_EQ(ends->done, 1);
    EXPECT_FALSE(ends->progress.empty());
    EXPECT_EQ(read(folder / "Report- Q1.pdf"), fileBytes_);

    // A nullopt parent sends the upload to the root of the store.
    auto intoRoot = send(engine_, job("Plain", std::nullopt));
    EXPECT_EQ(intoRoot->done, 1);
    EXPECT_EQ(read(fakeRoot() / "drive" / "Plain.pdf"), fileBytes_);

    // Uploads are recorded in order: the first carries ocr=true from the option, and the second
    // carries ocr=false because no option was set.
    const auto uploads = requestsTo("/upload/");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0]["query"]["ocr"], "true");
    EXPECT_EQ(uploads[1]["query"]["ocr"], "false");
    // The request's "n" names the file under bodies/ where its body was kept. The root upload's
    // body must not mention parents at all.
    const std::string rootBody = read(fakeRoot() / "bodies" / std::to_string(uploads[1]["n"].get<int>()));
    EXPECT_EQ(rootBody.find("parents"), std::string::npos) << "an upload into the root sends no parent";
}

TEST_F(DriveTest, FailuresAreTranslatedByStatus) {
    const struct {
        std::string status;
        long type;
    } cases[] = {{"401", 1}, {"403", 1}, {"500", 2}, {"503", 2}, {"404", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        setSwitch("fail", c.status);
        auto ends = send(engine_, job("Scan", std::nullopt));
        ASSERT_EQ(ends->failures.size(), 1u);
        const NSError shown = engine_->translateToUserError(ends->failures[0]);
        EXPECT_EQ(shown.domain(), "ExportErrorDomain");
        EXPECT_EQ(shown.code(), c.type);
        // The domain becomes ExportErrorDomain, but the service's own description is kept word for
        // word.
        EXPECT_EQ(shown.localizedDescription(), "The fake service failed with " + c.status);
    }
    // An offline URL error also maps to 0, and an error with no description comes back unchanged.
    const NSError offline = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorNotConnectedToInternet, "Offline.");
    EXPECT_EQ(engine_->translateToUserError(offline).code(), 0);
    const NSError bare("any", 503);
    EXPECT_EQ(engine_->translateToUserError(bare), bare) << "an error without description stays as it is";
}

TEST_F(DriveTest, TheServiceRetriesAFailureOnceItsTurnComes) {
    // Two retries against a fail-once 503 make the upload go out twice, and the second attempt
    // succeeds.
    NSUserDefaults::standardUserDefaults()->setIntegerForKey(2, "GoogleDriveRetries");
    setSwitch("fail-once", "503");
    auto ends = send(engine_, job("Scan", std::nullopt));
    EXPECT_EQ(ends->done, 1);
    EXPECT_EQ(requestsTo("/upload/").size(), 2u);
}

TEST_F(DriveTest, AnExpiredTokenIsRenewedOnce) {
    // The expired token is refused once, the refresher runs exactly once, and the upload still
    // ends done.
    auth_->setAccessToken("expired");
    auth_->setRefresher([] { return std::optional<std::string>("fresh-2"); });
    setSwitch("expire-tokens", "1");
    auto ends = send(engine_, job("Scan", std::nullopt));
    EXPECT_EQ(ends->done, 1);
    EXPECT_EQ(auth_->refreshCount(), 1);
}

TEST_F(DriveTest, AFileThatCannotBeOpenedEndsTheExportAsFailed) {
    // With the source file gone, the export fails before any upload request is made.
    std::filesystem::remove(file_);
    auto ends = send(engine_, job("Scan", std::nullopt));
    ASSERT_EQ(ends->failures.size(), 1u);
    EXPECT_TRUE(requestsTo("/upload/").empty());
}

TEST_F(DriveTest, ListingsGatherEveryPageAndLookUpInBatches) {
    // 160 folders exceed the 150 results a page asks for, so the listing takes two pages. The 40
    // sets the batch size for the per-child lookups.
    NSUserDefaults::standardUserDefaults()->setIntegerForKey(40, "GoogleDriveBatchSize");
    const auto store = fakeRoot() / "drive";
    for (int i = 0; i < 160; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", i);
        std::filesystem::create_directories(store / name);
    }
    // Old carries a .trashed marker and loose.pdf is a plain file. The listing must show neither,
    // leaving exactly 160 directories with distinct titles.
    std::filesystem::create_directories(store / "Old");
    std::ofstream(store / "Old" / ".trashed") << "";
    std::ofstream(store / "loose.pdf") << "x";

    auto listing = list(engine_, engine_->rootDirectory());
    ASSERT_FALSE(listing->error);
    EXPECT_EQ(listing->content.size(), 160u);
    std::set<std::string> titles;
    for (const auto& item : listing->content) {
        EXPECT_TRUE(item->isDirectory());
        titles.insert(item->displayTitle());
    }
    EXPECT_EQ(titles.size(), 160u);
    EXPECT_EQ(titles.count("Old"), 0u);
    EXPECT_EQ(listing->directory->displayTitle(), "My Drive");
    const auto pages = requestsTo("/drive/v2/files/root/children");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]["query"]["maxResults"], "150");
    // The requests total two listing pages plus 160 more, one for each folder listed.
    EXPECT_EQ(requests().size(), 2u + 160u);

    // Listing one of the new folders, which is empty, adds only its own listing request.
    auto empty = list(engine_, listing->content[0]);
    EXPECT_FALSE(empty->error);
    EXPECT_TRUE(empty->content.empty());
    EXPECT_EQ(requests().size(), 2u + 160u + 1u) << "an empty folder needs no lookups";
}

TEST_F(DriveTest, SignedInMeansAnAuthorizationThatCanAuthorize) {
    // Credentials and the username both come from the authorization, and logout removes both.
    EXPECT_TRUE(engine_->hasCredentials());
    EXPECT_EQ(engine_->signedInUsername().value_or(""), "scanner@example.com");
    engine_->logout();
    EXPECT_FALSE(engine_->hasCredentials());
    EXPECT_FALSE(engine_->signedInUsername());
}

TEST_F(DriveTest, AStoredSignInThatCannotBeReadIsSignedOutAndNothingIsSentWithoutAToken) {
    // An in-memory keychain holds stored tokens that cannot be read, a client id is set and the
    // shared authorization is cleared. Only that store could sign the engine in, and it must not.
    auto keychain = std::make_shared<MemoryKeychainStore>();
    KeychainStore::setDefaultStoreForTesting(keychain);
    keychain->setPassword(unreadableStoredTokens(), GoogleDocsEngine::kKeychainItemName, GoogleDocsEngine::kKeychainAccount);
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("drive-client"), "GoogleDriveClientId");
    GoogleDocsEngine::setAuth(nullptr);
    EXPECT_FALSE(engine_->hasCredentials());

    expectUploadAndListingRefusedAsSignedOut();
    // Beyond the refusals, nothing reached the fake at all.
    EXPECT_TRUE(requests().empty()) << "no request went out with an empty token";
}

TEST_F(DriveTest, ATokenNoHeaderCouldCarryIsNeverSent) {
    // The tokens are a lone space, an inner space, an embedded NUL and a CRLF, and none of them
    // fits an Authorization header. The refresher hands back the same token, so a renewal cannot
    // rescue it.
    for (const std::string& token : {std::string(" "), std::string("a b"), std::string("\0secret", 7), std::string("a\r\nb")}) {
        // The JSON dump keeps the NUL and the CRLF readable in the trace.
        SCOPED_TRACE(nlohmann::json(token).dump());
        auth_->setAccessToken(token);
        auth_->setRefresher([token] { return std::optional<std::string>(token); });
        expectUploadAndListingRefusedAsSignedOut();
    }
    EXPECT_TRUE(requests().empty()) << "nothing went out with such a token";
}

}  // namespace
