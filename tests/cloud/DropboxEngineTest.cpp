// The Dropbox connector against its fake: uploads with the bytes and name checked at the fake,
// the failures the service answers and their translation, listings, and the link's callback.
#include "CloudFixture.h"

#include <thread>

#include "Network/NSURLError.h"
#include "Security/Keychain.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/dropbox/DropboxEngine.h"
#include "plugins/dropbox/DropboxSession.h"

using namespace folivo::test;

namespace {

class DropboxTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        startService("dropbox", "DropboxBaseURL");
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("testkey"), "DropboxAppKey");
        DropboxEngine::registerEngine();
        engine_ = std::static_pointer_cast<DropboxEngine>(Engine::engineForPlugin("Dropbox"));
        ASSERT_TRUE(engine_);
        auth_ = std::make_shared<StaticCloudAuthorization>("fresh-access-dropbox");
        DropboxSession::shared()->setAuthorization(auth_);
    }
    void TearDown() override {
        DropboxSession::shared()->setAuthorization(std::make_shared<StaticCloudAuthorization>(""));
        KeychainStore::setDefaultStoreForTesting(nullptr);
        CloudFixture::TearDown();
    }
    std::shared_ptr<DropboxEngine> engine_;
    std::shared_ptr<StaticCloudAuthorization> auth_;
};

TEST_F(DropboxTest, UploadArrivesUnderTheExportedNameInTheChosenFolder) {
    std::filesystem::create_directories(fakeRoot() / "dropbox" / "Scans");
    auto ends = send(engine_, job("Report: Q1 #2", "/Scans"));
    EXPECT_EQ(ends->done, 1);
    ASSERT_FALSE(ends->progress.empty());
    EXPECT_DOUBLE_EQ(ends->progress.back(), 1.0);
    EXPECT_EQ(read(fakeRoot() / "dropbox" / "Scans" / "Report- Q1 #2.pdf"), fileBytes_);
    const auto sent = requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["method"], "PUT");
    EXPECT_EQ(sent.back()["headers"]["Authorization"], "Bearer fresh-access-dropbox");
}

TEST_F(DropboxTest, ServiceFailuresReachTheRecordTranslated) {
    const struct {
        std::string status;
        long type;
        std::string message;
    } cases[] = {
        {"401", 1, "Authentication error. Please login again in the settings."},
        {"403", 1, "Authentication error. Please try to login again in the settings"},
        {"503", 4, "Too many requests, please try again later"},
        {"507", 4, "Your Dropbox space quota has been reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        setSwitch("fail", c.status);
        auto ends = send(engine_, job("Scan", "/"));
        ASSERT_EQ(ends->failures.size(), 1u);
        const NSError shown = engine_->translateToUserError(ends->failures[0]);
        EXPECT_EQ(shown.domain(), "ExportErrorDomain");
        EXPECT_EQ(shown.code(), c.type);
        EXPECT_EQ(shown.localizedDescription(), c.message);
    }
}

TEST_F(DropboxTest, ACutUploadFailsAndTheRetryCompletes) {
    setSwitch("cut", "1");
    auto first = send(engine_, job("Scan", "/"));
    ASSERT_EQ(first->failures.size(), 1u);
    EXPECT_EQ(first->failures[0].domain(), NSURLErrorDomain);
    EXPECT_EQ(engine_->translateToUserError(first->failures[0]).code(), 0);
    EXPECT_TRUE(std::filesystem::exists(file_)) << "the export file is kept for Retry";
    setSwitch("cut", "0");
    auto again = send(Engine::engineForPlugin("Dropbox"), job("Scan", "/"));
    EXPECT_EQ(again->done, 1);
    EXPECT_EQ(read(fakeRoot() / "dropbox" / "Scan.pdf"), fileBytes_);
}

TEST_F(DropboxTest, AMissingSettingFailsClearly) {
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("DropboxBaseURL");
    auto ends = send(engine_, job("Scan", "/"));
    ASSERT_EQ(ends->failures.size(), 1u);
    EXPECT_NE(engine_->translateToUserError(ends->failures[0]).localizedDescription().find("DropboxBaseURL"), std::string::npos);
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("http://example.com"), "DropboxBaseURL");
    auto plain = send(Engine::engineForPlugin("Dropbox"), job("Scan", "/"));
    ASSERT_EQ(plain->failures.size(), 1u) << "plain http only to this machine";
}

TEST_F(DropboxTest, TranslationTable) {
    const struct {
        long code;
        std::string own;
        long type;
        std::string message;
    } cases[] = {
        {1000, "x", 0, "Unknown Error"},
        {1001, "x", 0, "File not found"},
        {1002, "x", 4, "Insufficient disk space"},
        {400, "Bad path given", 3, "Bad path given"},
        {404, "x", 0, "File not found"},
        {NSURLErrorNotConnectedToInternet, "The Internet connection appears to be offline.", 0, "The Internet connection appears to be offline."},
        {418, "Teapot", 0, "Teapot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const NSError shown = engine_->translateToUserError(NSError::errorWithDescription("any", c.code, c.own));
        EXPECT_EQ(shown.domain(), "ExportErrorDomain");
        EXPECT_EQ(shown.code(), c.type);
        EXPECT_EQ(shown.localizedDescription(), c.message);
    }
}

TEST_F(DropboxTest, ListingsPutFoldersFirstAndNameTheRootDropbox) {
    const auto store = fakeRoot() / "dropbox";
    std::filesystem::create_directories(store / "Beta" / "Inner");
    std::filesystem::create_directories(store / "alpha");
    std::ofstream(store / "a.pdf") << "x";
    std::ofstream(store / "Beta" / "b.pdf") << "x";

    auto root = list(engine_, engine_->rootDirectory());
    EXPECT_EQ(root->titles(), (std::vector<std::string>{"d:Beta", "d:alpha", "f:a.pdf"}));
    ASSERT_TRUE(root->directory);
    EXPECT_EQ(root->directory->displayTitle(), "Dropbox");
    EXPECT_EQ(root->content[0]->engineObject().asString(), "/Beta");

    auto beta = list(engine_, root->content[0]);
    EXPECT_EQ(beta->titles(), (std::vector<std::string>{"d:Inner", "f:b.pdf"}));
    EXPECT_EQ(beta->directory->displayTitle(), "Beta");

    auto missing = list(engine_, ExportDirectoryItem::directoryWithDisplayTitleEngineObject("Gone", Value("/Gone")));
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->domain(), "ExportErrorDomain");
    EXPECT_EQ(missing->error->localizedDescription(), "File not found");

    setSwitch("malformed", "1");
    auto broken = list(engine_, engine_->rootDirectory());
    ASSERT_TRUE(broken->error);
}

class MainThreadClient : public DropboxRestClient {
public:
    bool onMain = false;
    int uploads = 0;
    void uploadFile(const std::string&, const std::string&, const std::filesystem::path&, UploadHandlers handlers) override {
        ++uploads;
        onMain = isMainThread();
        handlers.completion("/x", std::nullopt);
    }
    void loadMetadata(const std::string&, std::function<void(const std::optional<DropboxMetadata>&, const std::optional<NSError>&)>) override {}
};

TEST_F(DropboxTest, ASendFromABackgroundThreadUploadsFromTheMainThread) {
    auto client = std::make_shared<MainThreadClient>();
    DropboxEngine::setRestClientFactoryForTesting([client] { return client; });
    auto engine = Engine::engineForPlugin("Dropbox");
    auto ends = std::make_shared<Ends>();
    engine->setExportDelegate(ends);
    auto container = job("Scan", "/");
    std::thread([engine, container] { engine->send(container); }).join();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ends->ends() > 0; }, 30));
    DropboxEngine::setRestClientFactoryForTesting(nullptr);
    EXPECT_EQ(client->uploads, 1);
    EXPECT_TRUE(client->onMain);
    EXPECT_EQ(ends->done, 1);
}

TEST_F(DropboxTest, ARefusedLinkIsReportedAsAFailedSignIn) {
    struct Login : ExportEngineLoginDelegate {
        int failures = 0;
        void engineDidLogin() override {}
        void engineLoginFailedWithError(const std::optional<NSError>& error) override { failures += error ? 100 : 1; }
        void engineDidLogout() override {}
    };
    auto login = std::make_shared<Login>();
    auto latest = Engine::engineForPlugin("Dropbox");
    latest->setLoginDelegate(login);
    DropboxSession::shared()->setAuthorization(std::make_shared<StaticCloudAuthorization>("revoked"));
    setSwitch("fail", "401");
    auto ends = send(latest, job("Scan", "/"));
    EXPECT_EQ(ends->failures.size(), 1u);
    EXPECT_EQ(login->failures, 1) << "the refused link reaches the settings form as a failed sign-in without error";
}

TEST_F(DropboxTest, AStoredLinkThatCannotBeReadIsSignedOutAndNothingIsSentWithoutAToken) {
    auto keychain = std::make_shared<MemoryKeychainStore>();
    KeychainStore::setDefaultStoreForTesting(keychain);
    keychain->setPassword(unreadableStoredTokens(), DropboxSession::kKeychainService, DropboxSession::kKeychainAccount);
    // A new connector's sign-in reads the link from the store it finds.
    auto engine = std::static_pointer_cast<DropboxEngine>(Engine::engineForPlugin("Dropbox"));
    EXPECT_FALSE(engine->hasCredentials());
    struct Login : ExportEngineLoginDelegate {
        int refusals = 0;
        void engineDidLogin() override {}
        void engineLoginFailedWithError(const std::optional<NSError>&) override { ++refusals; }
        void engineDidLogout() override {}
    };
    auto login = std::make_shared<Login>();
    engine->setLoginDelegate(login);

    auto ends = send(engine, job("Scan", "/"));
    ASSERT_EQ(ends->failures.size(), 1u);
    const NSError shown = engine->translateToUserError(ends->failures[0]);
    EXPECT_EQ(shown.code(), 1);
    EXPECT_EQ(shown.localizedDescription(), "Authentication error. Please login again in the settings.");
    auto listing = list(engine, engine->rootDirectory());
    ASSERT_TRUE(listing->error);
    EXPECT_EQ(listing->error->code(), 1);
    EXPECT_EQ(login->refusals, 2) << "each told as a refused link";
    EXPECT_TRUE(requests().empty()) << "no request went out with an empty token";
}

TEST_F(DropboxTest, ATokenNoHeaderCouldCarryIsNeverSent) {
    for (const std::string& token : {std::string(" "), std::string("a b"), std::string("\0secret", 7), std::string("a\r\nb")}) {
        SCOPED_TRACE(nlohmann::json(token).dump());
        auth_->setAccessToken(token);
        auto ends = send(engine_, job("Scan", "/"));
        ASSERT_EQ(ends->failures.size(), 1u);
        EXPECT_EQ(engine_->translateToUserError(ends->failures[0]).code(), 1) << "an authentication error";
        auto listing = list(engine_, engine_->rootDirectory());
        ASSERT_TRUE(listing->error);
    }
    EXPECT_TRUE(requests().empty()) << "nothing went out with such a token";
}

}  // namespace
