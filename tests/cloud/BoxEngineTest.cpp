// The Box connector against its fake: uploads, a name conflict becoming a new version, the
// renewal of an expired token, the failures and their translation, listings, the keychain item.
#include "CloudFixture.h"

#include "Security/Keychain.h"
#include "plugins/box/BoxEngine.h"
#include "plugins/cloudcommon/CloudAuthorization.h"

using namespace folivo::test;

namespace {

class BoxTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        startService("box", "BoxBaseURL");
        keychain_ = std::make_shared<MemoryKeychainStore>();
        KeychainStore::setDefaultStoreForTesting(keychain_);
        BoxEngine::registerEngine();
        auth_ = std::make_shared<StaticCloudAuthorization>("fresh-access-box", "fake-refresh-box");
        auth_->setRefresher([this]() -> std::optional<std::string> { return "fresh-access-box-" + std::to_string(auth_->refreshCount()); });
        BoxAuthorization::shared().setTokens(auth_);
        engine_ = Engine::engineForPlugin("Box");
        ASSERT_TRUE(engine_);
    }
    void TearDown() override {
        BoxAuthorization::shared().setTokens(nullptr);
        KeychainStore::setDefaultStoreForTesting(nullptr);
        CloudFixture::TearDown();
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : requests()) out.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
        return out;
    }
    std::shared_ptr<MemoryKeychainStore> keychain_;
    std::shared_ptr<StaticCloudAuthorization> auth_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(BoxTest, ASecondUploadOfTheSameNameArrivesAsANewVersion) {
    auto first = send(engine_, job("Report: Q1", "0"));
    EXPECT_EQ(first->done, 1);
    EXPECT_FALSE(first->progress.empty());
    EXPECT_EQ(read(fakeRoot() / "box" / "Report- Q1.pdf"), fileBytes_);

    std::ofstream(file_, std::ios::binary | std::ios::trunc) << "%PDF-1.4 second\n";
    auto second = send(Engine::engineForPlugin("Box"), job("Report: Q1", "0"));
    EXPECT_EQ(second->done, 1);
    EXPECT_EQ(read(fakeRoot() / "box" / "Report- Q1.pdf"), "%PDF-1.4 second\n");
    const auto sent = paths();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 2], "POST /2.0/files/content");
    EXPECT_EQ(sent.back().rfind("POST /2.0/files/", 0), 0u);
    EXPECT_NE(sent.back(), "POST /2.0/files/content");
}

class ConflictingClient : public BoxClient {
public:
    int versions = 0;
    static NSError conflict() {
        return BoxHTTPClient::errorFromAnswer(409, R"({"type":"error","status":409,"code":"item_name_in_use","message":"Item with the same name already exists","context_info":{"conflicts":[{"type":"file","id":"77"}]}})");
    }
    void folderInfo(const std::string&, JSONCompletion) override {}
    void folderItems(const std::string&, long, ItemsCompletion) override {}
    void uploadFile(const std::string&, const std::string&, const std::filesystem::path&, int64_t, UploadHandlers handlers) override {
        handlers.completion(conflict());
    }
    void uploadNewVersion(const std::string& id, const std::string&, const std::filesystem::path&, int64_t, UploadHandlers handlers) override {
        ++versions;
        EXPECT_EQ(id, "77");
        handlers.completion(conflict());
    }
};

TEST_F(BoxTest, ASecondConflictFails) {
    auto client = std::make_shared<ConflictingClient>();
    BoxEngine::setClientFactoryForTesting([client] { return client; });
    auto ends = send(Engine::engineForPlugin("Box"), job("Scan", "0"));
    BoxEngine::setClientFactoryForTesting(nullptr);
    EXPECT_EQ(client->versions, 1);
    ASSERT_EQ(ends->failures.size(), 1u);
    EXPECT_EQ(ends->failures[0].code(), 409);
}

TEST_F(BoxTest, ServiceFailuresKeepTheServiceMessageAndTheClientCode) {
    for (const std::string status : {"401", "403", "503", "507"}) {
        SCOPED_TRACE(status);
        setSwitch("fail", status);
        auto ends = send(engine_, job("Scan", "0"));
        ASSERT_EQ(ends->failures.size(), 1u);
        const NSError shown = engine_->translateToUserError(ends->failures[0]);
        EXPECT_EQ(shown.domain(), "Box");
        EXPECT_EQ(shown.code(), std::stol(status));
        EXPECT_EQ(shown.localizedDescription(), "The fake service failed with " + status);
    }
    // Without a "message" the error stays as it is.
    const NSError plain("NSURLErrorDomain", -1005);
    EXPECT_EQ(engine_->translateToUserError(plain), plain);
}

TEST_F(BoxTest, ACutUploadFailsAndTheRetryCompletes) {
    setSwitch("cut", "1");
    auto first = send(engine_, job("Scan", "0"));
    ASSERT_EQ(first->failures.size(), 1u);
    setSwitch("cut", "0");
    auto again = send(Engine::engineForPlugin("Box"), job("Scan", "0"));
    EXPECT_EQ(again->done, 1);
    EXPECT_EQ(read(fakeRoot() / "box" / "Scan.pdf"), fileBytes_);
}

TEST_F(BoxTest, WithoutAnAccessTokenTheRootIsAskedFirst) {
    auth_->setAccessToken("");
    auto ends = send(engine_, job("Scan", "0"));
    EXPECT_EQ(ends->done, 1);
    const auto sent = paths();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "GET /2.0/folders/0");
    EXPECT_EQ(sent.back(), "POST /2.0/files/content");
    EXPECT_EQ(auth_->refreshCount(), 1);
}

TEST_F(BoxTest, AnExpiredTokenDuringAListingGivesOnlyTheRepeatsOutcome) {
    std::filesystem::create_directories(fakeRoot() / "box" / "Folder");
    std::ofstream(fakeRoot() / "box" / "a.pdf") << "x";
    std::ofstream(fakeRoot() / "box" / "site.weblink") << "x";
    std::filesystem::create_directories(fakeRoot() / "box" / "Zeta");
    auth_->setAccessToken("expired");
    setSwitch("expire-tokens", "1");
    auto listing = list(engine_, engine_->rootDirectory());
    EXPECT_FALSE(listing->error);
    EXPECT_EQ(listing->titles(), (std::vector<std::string>{"d:Folder", "d:Zeta", "f:a.pdf"}));
    EXPECT_EQ(listing->directory->displayTitle(), "Box");
    EXPECT_EQ(auth_->refreshCount(), 1);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["query"]["limit"], "1000");

    // A renewal that fails ends the listing with the service's refusal, once.
    auth_->setRefresher(nullptr);
    auth_->setAccessToken("expired");
    auto refused = list(Engine::engineForPlugin("Box"), engine_->rootDirectory());
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code(), 401);

    setSwitch("expire-tokens", "0");
    setSwitch("malformed", "1");
    auto broken = list(Engine::engineForPlugin("Box"), engine_->rootDirectory());
    ASSERT_TRUE(broken->error);
}

TEST_F(BoxTest, CredentialsAreTheStoredRefreshToken) {
    EXPECT_FALSE(engine_->hasCredentials());
    keychain_->setPassword("", BoxEngine::kKeychainService, BoxEngine::kKeychainAccount);
    EXPECT_FALSE(engine_->hasCredentials()) << "an empty token is no sign-in";
    keychain_->setPassword(R"({"access_token":"fake-access-box","refresh_token":"fake-refresh-box"})", BoxEngine::kKeychainService,
                           BoxEngine::kKeychainAccount);
    EXPECT_TRUE(engine_->hasCredentials());
    engine_->logout();
    EXPECT_FALSE(engine_->hasCredentials());
    EXPECT_EQ(keychain_->count(), 0u);
    EXPECT_FALSE(auth_->canAuthorize());
}

TEST_F(BoxTest, AStoredSignInThatCannotBeReadIsSignedOutAndNothingIsSentWithoutAToken) {
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("box-client"), "BoxClientId");
    for (const std::string& item : {unreadableStoredTokens(), std::string("fake-refresh-box")}) {
        SCOPED_TRACE(item.substr(0, 30));
        keychain_->setPassword(item, BoxEngine::kKeychainService, BoxEngine::kKeychainAccount);
        // A new connector restores the sign-in from the keychain item.
        BoxAuthorization::shared().setTokens(nullptr);
        auto engine = Engine::engineForPlugin("Box");
        EXPECT_FALSE(engine->hasCredentials());
        EXPECT_FALSE(BoxAuthorization::shared().isAuthorized());

        auto ends = send(engine, job("Scan", "0"));
        ASSERT_EQ(ends->failures.size(), 1u);
        EXPECT_EQ(ends->failures[0].domain(), BoxClientErrorDomain);
        EXPECT_EQ(ends->failures[0].code(), 401);
        auto listing = list(engine, engine->rootDirectory());
        ASSERT_TRUE(listing->error);
        EXPECT_EQ(listing->error->code(), 401);
    }
    EXPECT_TRUE(requests().empty()) << "no request went out with an empty token";
}

TEST_F(BoxTest, ATokenNoHeaderCouldCarryIsNeverSent) {
    for (const std::string& token : {std::string(" "), std::string("a b"), std::string("\0secret", 7), std::string("a\r\nb")}) {
        SCOPED_TRACE(nlohmann::json(token).dump());
        auth_->setAccessToken(token);
        // Renewed to the same: still nothing a header could carry.
        auth_->setRefresher([token] { return std::optional<std::string>(token); });
        auto ends = send(engine_, job("Scan", "0"));
        ASSERT_EQ(ends->failures.size(), 1u);
        EXPECT_EQ(ends->failures[0].code(), 401);
        auto listing = list(engine_, engine_->rootDirectory());
        ASSERT_TRUE(listing->error);
        EXPECT_EQ(listing->error->code(), 401);
    }
    EXPECT_TRUE(requests().empty()) << "nothing went out with such a token";
}

}  // namespace
