// Signing in to each service through the web sign-in against its fake (Allow tapped on the
// service's page), the tokens in the secret store only, a renewal, and signing out.
#include "CloudFixture.h"

#include "Security/Keychain.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "plugins/box/BoxEngine.h"
#include "plugins/cloudcommon/CloudAuthorization.h"
#include "plugins/dropbox/DropboxEngine.h"
#include "plugins/dropbox/DropboxSession.h"
#include "plugins/googledrive/GoogleDocsEngine.h"

using namespace folivo::test;

namespace {

// Records what the engine reports: sign-ins must arrive on the main thread, failures are kept with
// their optional error, and sign-outs are counted.
struct Login : ExportEngineLoginDelegate {
    int logins = 0;
    int logouts = 0;
    std::vector<std::optional<NSError>> failures;
    void engineDidLogin() override {
        EXPECT_TRUE(isMainThread());
        ++logins;
    }
    void engineLoginFailedWithError(const std::optional<NSError>& error) override { failures.push_back(error); }
    void engineDidLogout() override { ++logouts; }
};

class SignInTest : public CloudFixture {
protected:
    // Sets up one service's fake, an in-memory keychain as the default store, a virtual dispatch
    // clock, and a key window whose root controller the sign-in is presented from.
    void start(const std::string& service, const std::string& baseKey) {
        startService(service, baseKey);
        keychain_ = std::make_shared<MemoryKeychainStore>();
        KeychainStore::setDefaultStoreForTesting(keychain_);
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        UIApplication::sharedApplication().reset();
        root_ = std::make_shared<UIViewController>();
        window_ = std::make_shared<UIWindow>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        // One pump lets the window come up before any sign-in tries to present on it.
        UITestDriver::pump();
    }
    // Box against its fake, with a client and no login kept.
    void startBox() {
        start("box", "BoxBaseURL");
        // The client id is set and the shared Box tokens are cleared, since
        // BoxAuthorization::shared() outlives each test. The Box tests clear it again at their
        // end.
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("box-client"), "BoxClientId");
        BoxAuthorization::shared().setTokens(nullptr);
        BoxEngine::registerEngine();
    }
    // The UI goes first, and the main run loop is drained before the application is reset. Then
    // the real clock and the default keychain return.
    void TearDown() override {
        UITestDriver::reset();
        window_.reset();
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().reset();
        DispatchClock::useRealTime();
        KeychainStore::setDefaultStoreForTesting(nullptr);
        CloudFixture::TearDown();
    }
    // Signs in through the service's page and waits for the login delegate.
    std::shared_ptr<Login> signIn(const std::shared_ptr<Engine>& engine, const std::string& service) {
        auto login = std::make_shared<Login>();
        // The delegate is set before login starts, so no report is missed.
        engine->setLoginDelegate(login);
        engine->loginWithViewController(root_);
        // Waits for the fake's page to show its Allow button. The service name only labels a
        // timeout.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return UITestDriver::findView("Allow") != nullptr; }, 30)) << service;
        EXPECT_TRUE(UITestDriver::tap("Allow"));
        // Waits for either outcome, then drains the run loop so that work queued after the report
        // finishes before the caller checks.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return login->logins + login->failures.size() > 0; }, 30));
        RunLoop::main().runUntilIdle();
        return login;
    }
    // A sign-in that failed on the service's answer, reported as such, with nothing kept.
    void expectSignInRefusedAsUnexpected(const std::shared_ptr<Login>& login, Engine& engine) {
        EXPECT_EQ(login->logins, 0) << "not reported as signed in";
        ASSERT_EQ(login->failures.size(), 1u);
        ASSERT_TRUE(login->failures[0]);
        // The exact message is checked, and an empty keychain shows that no token was kept.
        EXPECT_EQ(login->failures[0]->localizedDescription(), "The service answered the sign-in with something unexpected.");
        EXPECT_FALSE(engine.hasCredentials());
        EXPECT_EQ(keychain_->count(), 0u);
    }
    // Whether any stored item's password holds `text`.
    bool keychainHolds(const std::string& service, const std::string& account, const std::string& text) {
        std::string password;
        // This is a substring test, so "fake-refresh-box" also matches a stored
        // "fake-refresh-box-1".
        return keychain_->copyPassword(service, account, &password) == errSecSuccess && password.find(text) != std::string::npos;
    }
    // No log file, request log or preferences file of the data root holds `secret`.
    void expectNowhereElse(const std::string& secret) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dataRoot())) {
            // Paths containing "/fake/" are skipped, so only the files outside them must be free
            // of the secret.
            if (!entry.is_regular_file() || entry.path().string().find("/fake/") != std::string::npos) continue;
            EXPECT_EQ(read(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }

    std::shared_ptr<MemoryKeychainStore> keychain_;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(SignInTest, DropboxLinksWithTheIssuedStateOnlyAndUnlinks) {
    start("dropbox", "DropboxBaseURL");
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("testkey"), "DropboxAppKey");
    DropboxEngine::registerEngine();
    auto engine = Engine::engineForPlugin("Dropbox");
    // The Dropbox key is set before registration, and the engine starts signed out.
    ASSERT_FALSE(engine->hasCredentials());

    // A callback the app never asked for links nothing.
    auto login = std::make_shared<Login>();
    engine->setLoginDelegate(login);
    // No sign-in ever issued the state "guess", so the link must report a failure and store
    // nothing. The wait gives up after its bound if no failure comes.
    DropboxAccountLink::sharedLink()->handleOpenURL(*NSURL::URLWithString("db-testkey://2/token#access_token=stolen&token_type=bearer&state=guess"));
    RunLoop::main().runUntil([&] { return !login->failures.empty(); }, 10);
    EXPECT_FALSE(engine->hasCredentials());
    EXPECT_EQ(keychain_->count(), 0u);

    auto signedIn = signIn(engine, "dropbox");
    EXPECT_EQ(signedIn->logins, 1);
    EXPECT_TRUE(engine->hasCredentials());
    // The access token lives in the keychain under the session's service and account. After an
    // upload, the test searches for it everywhere else.
    EXPECT_TRUE(keychainHolds(DropboxSession::kKeychainService, DropboxSession::kKeychainAccount, "fresh-access-dropbox"));
    auto ends = send(engine, job("Scan", "/"));
    EXPECT_EQ(ends->done, 1);
    expectNowhereElse("fresh-access-dropbox");

    engine->logout();
    EXPECT_FALSE(engine->hasCredentials());
    // Logout empties the keychain.
    EXPECT_EQ(keychain_->count(), 0u);
}

TEST_F(SignInTest, BoxSignsInRenewsItsTokenAndSignsOut) {
    startBox();
    auto engine = Engine::engineForPlugin("Box");
    ASSERT_FALSE(engine->hasCredentials());

    auto login = signIn(engine, "box");
    EXPECT_EQ(login->logins, 1);
    EXPECT_TRUE(login->failures.empty());
    EXPECT_TRUE(engine->hasCredentials());
    // After the sign-in, the refresh token is what the keychain holds.
    EXPECT_TRUE(keychainHolds(BoxEngine::kKeychainService, BoxEngine::kKeychainAccount, "fake-refresh-box"));

    // The access token expires: the upload renews it (a rotated refresh token is stored) and goes.
    setSwitch("expire-tokens", "1");
    // The fake expires tokens and rotates the refresh token on renewal, so a successful upload
    // leaves "fake-refresh-box-1" stored.
    setSwitch("oauth-rotate", "1");
    auto ends = send(Engine::engineForPlugin("Box"), job("Scan", "0"));
    EXPECT_EQ(ends->done, 1);
    EXPECT_TRUE(keychainHolds(BoxEngine::kKeychainService, BoxEngine::kKeychainAccount, "fake-refresh-box-1"));
    // As a substring, this search also covers the rotated token.
    expectNowhereElse("fake-refresh-box");

    engine->logout();
    // Logout is reported to the delegate once and removes the stored item.
    EXPECT_EQ(login->logouts, 1);
    EXPECT_FALSE(engine->hasCredentials());
    EXPECT_EQ(keychain_->count(), 0u);
    // The shared authorization is cleared so that the next test starts signed out.
    BoxAuthorization::shared().setTokens(nullptr);
}

TEST_F(SignInTest, ABoxSignInWhoseAnswerCannotBeKeptFailsAndKeepsNothing) {
    startBox();
    // Within the nesting bound as an answer, one level past it once kept with the tokens.
    setSwitch("oauth-extra-depth", "63");
    auto engine = Engine::engineForPlugin("Box");

    // The sign-in must fail as unexpected, with nothing kept.
    expectSignInRefusedAsUnexpected(signIn(engine, "box"), *engine);

    // With no token, the upload fails with 401 and never reaches an API path.
    auto ends = send(Engine::engineForPlugin("Box"), job("Scan", "0"));
    ASSERT_EQ(ends->failures.size(), 1u);
    EXPECT_EQ(ends->failures[0].code(), 401);
    for (const auto& request : requests())
        EXPECT_EQ(request["path"].get<std::string>().rfind("/2.0/", 0), std::string::npos) << "no request without a token";
    BoxAuthorization::shared().setTokens(nullptr);
}

TEST_F(SignInTest, ABoxSignInOrRenewalWhoseTokenNoHeaderCouldCarryFailsAndNothingGoesOutWithoutIt) {
    startBox();
    auto engine = Engine::engineForPlugin("Box");
    // The tokens are a lone NUL, a NUL before text, a space, and a CRLF that would inject a
    // header. setJSONSwitch passes each one through JSON, so the NUL reaches the fake intact.
    for (const std::string& token : {std::string("\0", 1), std::string("\0secret", 7), std::string(" "), std::string("tok\r\nX-Injected: 1")}) {
        SCOPED_TRACE(nlohmann::json(token).dump());
        setJSONSwitch("oauth-access-token", token);
        expectSignInRefusedAsUnexpected(signIn(engine, "box"), *engine);
    }

    // Signed in, then the renewal of an expired token hands out a blank one: the upload fails and
    // the sign-in stays as it was.
    setSwitch("oauth-access-token", "");
    ASSERT_EQ(signIn(engine, "box")->logins, 1);
    // From now on, renewals return a single space.
    setJSONSwitch("oauth-access-token", " ");
    setSwitch("expire-tokens", "1");
    auto ends = send(Engine::engineForPlugin("Box"), job("Scan", "0"));
    ASSERT_EQ(ends->failures.size(), 1u);
    EXPECT_TRUE(engine->hasCredentials());
    // The quotes match the token as a JSON string, so this finds exactly fake-access-box and not a
    // longer token.
    EXPECT_TRUE(keychainHolds(BoxEngine::kKeychainService, BoxEngine::kKeychainAccount, "\"fake-access-box\""));
    int calls = 0;
    for (const auto& request : requests()) {
        // Only paths starting with "/2.0/" are API calls, so token grants are left out of the
        // count.
        if (request["path"].get<std::string>().rfind("/2.0/", 0) != 0) continue;
        ++calls;
        EXPECT_EQ(request["headers"].value("Authorization", ""), "Bearer fake-access-box") << "only the token the sign-in stored";
    }
    EXPECT_EQ(calls, 1) << "the expired token's refusal, and no call after the failed renewal";
    BoxAuthorization::shared().setTokens(nullptr);
}

TEST_F(SignInTest, ABoxTokenSaidToExpireAtOnceIsUsedAndSoIsItsRenewal) {
    startBox();
    auto engine = Engine::engineForPlugin("Box");
    // An expires-in of 0, given as a JSON number. The token is used anyway rather than renewed at
    // once.
    setJSONSwitch("oauth-expires-in", 0);

    ASSERT_EQ(signIn(engine, "box")->logins, 1);
    EXPECT_TRUE(engine->hasCredentials());
    auto ends = send(Engine::engineForPlugin("Box"), job("Scan", "0"));
    EXPECT_EQ(ends->done, 1);
    EXPECT_TRUE(ends->failures.empty());

    // The service refuses that token after all: the renewal brings another that "expires at once",
    // and the upload goes with it, once.
    setSwitch("expire-tokens", "1");
    ends = send(Engine::engineForPlugin("Box"), job("Receipt", "0"));
    EXPECT_EQ(ends->done, 1);
    EXPECT_TRUE(ends->failures.empty());
    // Collects the Authorization header of each API call, in order, and counts the token grants.
    std::vector<std::string> sent;
    int grants = 0;
    for (const auto& request : requests()) {
        const std::string path = request["path"].get<std::string>();
        if (path == "/oauth/token") ++grants;
        if (path.rfind("/2.0/", 0) == 0) sent.push_back(request["headers"].value("Authorization", ""));
    }
    // Both uploads first send the signed-in token. The second upload is refused, renews once, and
    // goes with "fake-access-box-1".
    EXPECT_EQ(sent, (std::vector<std::string>{"Bearer fake-access-box", "Bearer fake-access-box", "Bearer fake-access-box-1"}));
    EXPECT_EQ(grants, 2) << "the sign-in and one renewal";
    BoxAuthorization::shared().setTokens(nullptr);
}

TEST_F(SignInTest, GoogleDriveSignsInAndSignsOut) {
    start("googledrive", "GoogleDriveBaseURL");
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value("drive-client"), "GoogleDriveClientId");
    // The shared Drive authorization is cleared, so the sign-in runs through the web page with the
    // client id just set.
    GoogleDocsEngine::setAuth(nullptr);
    GoogleDocsEngine::registerEngine();
    auto engine = Engine::engineForPlugin("GoogleDocs");
    ASSERT_FALSE(engine->hasCredentials());

    auto login = signIn(engine, "googledrive");
    EXPECT_EQ(login->logins, 1);
    EXPECT_TRUE(engine->hasCredentials());
    // Drive keeps the access token under its own keychain item name and account.
    EXPECT_TRUE(keychainHolds(GoogleDocsEngine::kKeychainItemName, GoogleDocsEngine::kKeychainAccount, "fake-access-googledrive"));
    auto ends = send(Engine::engineForPlugin("GoogleDocs"), job("Scan", std::nullopt));
    EXPECT_EQ(ends->done, 1);
    expectNowhereElse("fake-access-googledrive");

    engine->logout();
    EXPECT_FALSE(engine->hasCredentials());
    EXPECT_EQ(keychain_->count(), 0u);
    // Cleared again so that no later test starts signed in to Drive.
    GoogleDocsEngine::setAuth(nullptr);
}

}  // namespace
