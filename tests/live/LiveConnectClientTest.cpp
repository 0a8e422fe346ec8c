// The Microsoft account client against the fake services on 127.0.0.1: the web sign-in, the token
// set restored (and refreshed) by the next client, REST listing and upload, sign-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "Security/Keychain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "plugins/kit/ServiceSettings.h"
#include "plugins/live/LiveConnectClient.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/ServerProcess.h"

namespace fs = std::filesystem;

namespace {

// Turns the client's callbacks into checkable values: an auth report becomes "connected" or "not
// connected", followed by the state when it holds a std::string (for example "not connected
// initialize"); a failure becomes "failed " plus its description; operations and errors are kept
// in arrival order.
struct Listener : LiveAuthDelegate, LiveOperationDelegate {
    std::vector<std::string> auth;
    std::vector<LiveOperation> succeeded;
    std::vector<NSError> failed;
    // Stays at -1 until the first progress report, so a test can tell that no progress was
    // reported.
    double lastProgress = -1;
    void authCompleted(LiveConnectSessionStatus status, const std::optional<LiveConnectSession>&, const std::any& state) override {
        const auto* text = std::any_cast<std::string>(&state);
        auth.push_back(std::string(status == LiveConnectSessionStatus::Connected ? "connected" : "not connected") +
                       (text ? " " + *text : ""));
    }
    void authFailed(const NSError& error, const std::any&) override { auth.push_back("failed " + error.localizedDescription()); }
    void liveOperationSucceeded(const LiveOperation& operation) override { succeeded.push_back(operation); }
    void liveOperationFailed(const NSError& error, const LiveOperation&) override { failed.push_back(error); }
    void liveUploadProgressed(long long sent, long long total, const LiveOperation&) override {
        // A total of 0 gives 0 rather than a division by zero; for example, 50 of 200 gives 0.25.
        lastProgress = total ? static_cast<double>(sent) / static_cast<double>(total) : 0;
    }
};

// Each test runs the fake services as a separate process on a free port with its files under
// dataRoot()/fake, and points both base-address settings at that process.
class LiveConnectClientTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        UITestDriver::reset();
        // The same port goes to the server's command line, to start, and into the base addresses
        // below, so all three must agree.
        port_ = folivo::test::ServerProcess::freePort();
        std::string error;
        ASSERT_TRUE(server_.start({FOLIVO_FAKESERVICES, "--service", "live", "--port", std::to_string(port_), "--root", fake().string()},
                                  port_, (dataRoot() / "fake.log").string(), &error))
            << error;
        auto defaults = NSUserDefaults::standardUserDefaults();
        const std::string base = "http://127.0.0.1:" + std::to_string(port_);
        // The sign-in pages and the REST calls under /v5.0 are both answered by the one fake
        // server.
        defaults->setObjectForKey(Value(base), kMicrosoftSignInBaseURLSetting);
        defaults->setObjectForKey(Value(base + "/v5.0"), kMicrosoftLiveBaseURLSetting);
        listener_ = std::make_shared<Listener>();
    }
    void TearDown() override {
        window_.reset();
        UITestDriver::reset();
        // Drains the main run loop before stopping the server, so queued callbacks run while it
        // can still answer.
        RunLoop::main().runUntilIdle();
        server_.stop();
        DataRootTest::TearDown();
    }
    fs::path fake() const { return dataRoot() / "fake"; }
    // Each call makes a new client with the same configuration and plug-in account; the state
    // "initialize" comes back with its first auth report.
    std::shared_ptr<LiveClient> client() {
        LiveClientConfiguration configuration{"00000000400F1C2A", {"wl.signin", "wl.offline_access"}, "SkyDrive"};
        return LiveConnectClient::create(configuration, listener_, std::string("initialize"));
    }
    // Returns false when the condition is not met within the bound given to runUntil; the ASSERTs
    // around it turn that into a test failure.
    static bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 30); }
    // The web sign-in through `signingIn`, Allowed on the stand-in's page.
    void signIn(const std::shared_ptr<LiveClient>& signingIn) {
        auto root = std::make_shared<UIViewController>();
        window_ = std::make_shared<UIWindow>();
        window_->setRootViewController(root);
        window_->makeKeyAndVisible();
        const std::size_t before = listener_->auth.size();
        signingIn->login(root, listener_);
        UITestDriver::pump();
        ASSERT_TRUE(waitFor([&] { return UITestDriver::tap("Allow"); }));
        ASSERT_TRUE(waitFor([&] { return listener_->auth.size() == before + 1; }));
        ASSERT_EQ(listener_->auth.back(), "connected");
    }
    // copyPassword returns 0 when an entry exists for the client's keychain service and the
    // plug-in's account.
    bool storedSignIn() const {
        std::string stored;
        return KeychainStore::defaultStore()->copyPassword(LiveConnectClient::kKeychainService, "SkyDrive", &stored) == 0;
    }
    void setSwitch(const std::string& name) {
        // Turns on a named behaviour of the fake through its /_switch endpoint by running curl,
        // which must exit with 0.
        ASSERT_EQ(std::system(("curl -s -o /dev/null 'http://127.0.0.1:" + std::to_string(port_) + "/_switch/" + name + "?value=1'").c_str()), 0);
    }

    folivo::test::ServerProcess server_;
    int port_ = 0;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(LiveConnectClientTest, SignInListUploadAndTheNextClientRestoresTheSignIn) {
    auto first = client();
    // With no token set stored, the first report comes from initialisation alone and is "not
    // connected".
    ASSERT_TRUE(waitFor([&] { return !listener_->auth.empty(); }));
    EXPECT_EQ(listener_->auth, std::vector<std::string>{"not connected initialize"}) << "nothing stored yet";
    EXPECT_FALSE(first->session());

    auto root = std::make_shared<UIViewController>();
    window_ = std::make_shared<UIWindow>();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    first->login(root, listener_);
    UITestDriver::pump();
    // The Allow button exists only after the page has loaded, so the tap is retried until it
    // succeeds.
    ASSERT_TRUE(waitFor([&] { return UITestDriver::tap("Allow"); }));
    ASSERT_TRUE(waitFor([&] { return listener_->auth.size() == 2; }));
    EXPECT_EQ(listener_->auth[1], "connected");
    ASSERT_TRUE(first->session());
    EXPECT_FALSE(root->presentedViewController()) << "the sign-in screen goes once it is done";

    first->get("me/skydrive/files", listener_, std::string("listing"));
    ASSERT_TRUE(waitFor([&] { return listener_->succeeded.size() == 1; }));
    // The fake's root listing has four entries.
    EXPECT_EQ(listener_->succeeded[0].result["data"].size(), 4u);
    EXPECT_EQ(std::any_cast<std::string>(listener_->succeeded[0].userState), "listing");

    const fs::path file = dataRoot() / "Tax & receipts.pdf";
    // Writes a PDF header, 100000 filler bytes and a trailer.
    std::ofstream(file, std::ios::binary) << "%PDF-1.4\n" << std::string(100000, 'x') << "\n%%EOF\n";
    // The same name is uploaded twice, so together with the listing three operations must finish.
    for (int i = 0; i < 2; ++i) first->upload("folder.receipts", "Tax & receipts.pdf", file, listener_, std::any());
    ASSERT_TRUE(waitFor([&] { return listener_->succeeded.size() + listener_->failed.size() == 3; }));
    // The description of failed[0] is built only when the assertion fails, that is, when failed is
    // not empty.
    ASSERT_TRUE(listener_->failed.empty()) << listener_->failed[0].description();
    EXPECT_DOUBLE_EQ(listener_->lastProgress, 1.0);
    const fs::path folder = fake() / "live" / "onedrive" / "folder.receipts";
    EXPECT_EQ(fs::file_size(folder / "Tax & receipts.pdf"), fs::file_size(file));
    // The second upload of the same name is stored as "Tax & receipts 1.pdf".
    EXPECT_TRUE(fs::exists(folder / "Tax & receipts 1.pdf")) << "the service names the second file apart";

    // The next client restores the sign-in by refreshing it.
    listener_->auth.clear();
    // No sign-in happens for this client; its "connected initialize" report comes from refreshing
    // the stored token set.
    auto second = client();
    ASSERT_TRUE(waitFor([&] { return !listener_->auth.empty(); }));
    EXPECT_EQ(listener_->auth, std::vector<std::string>{"connected initialize"});
    ASSERT_TRUE(second->session());

    // A refresh the service refuses leaves the next client without a connection.
    setSwitch("refuse-refresh");
    listener_->auth.clear();
    auto third = client();
    ASSERT_TRUE(waitFor([&] { return !listener_->auth.empty(); }));
    EXPECT_EQ(listener_->auth, std::vector<std::string>{"not connected initialize"});
    EXPECT_FALSE(third->session());

    std::string stored;
    // The refused refresh does not remove the stored token set; the refresh token is still in it.
    ASSERT_EQ(KeychainStore::defaultStore()->copyPassword(LiveConnectClient::kKeychainService, "SkyDrive", &stored), 0);
    EXPECT_NE(stored.find("fake-refresh-live"), std::string::npos) << "the token set is in the secret store";
    // Signing out empties the session and deletes the keychain entry, so copyPassword then fails.
    second->logout();
    EXPECT_FALSE(second->session());
    EXPECT_NE(KeychainStore::defaultStore()->copyPassword(LiveConnectClient::kKeychainService, "SkyDrive", &stored), 0)
        << "sign-out leaves no token set";
}

TEST_F(LiveConnectClientTest, ATokenSetThatCanNoLongerBeReadSendsNothing) {
    auto signedIn = client();
    ASSERT_TRUE(waitFor([&] { return !listener_->auth.empty(); }));
    signIn(signedIn);
    ASSERT_TRUE(signedIn->session());
    // The fake writes one line per request to requests.jsonl, so counting newlines counts
    // requests.
    auto countRequests = [&] {
        std::ifstream log(fake() / "requests.jsonl");
        return std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n');
    };
    const auto before = countRequests();

    // The stored token set is replaced by one that cannot be read (one level past the nesting
    // bound), or by one whose access token no header could carry.
    const std::string unreadable = R"({"access_token":"stored-access","extra":{"x":)" + std::string(63, '[') + std::string(63, ']') + "}}";
    const fs::path file = dataRoot() / "scan.pdf";
    std::ofstream(file, std::ios::binary) << "%PDF-1.4\n%%EOF\n";
    // The other two token sets have a readable refresh token but an access token that is a single
    // space or that starts with an escaped NUL.
    for (const std::string& stored : {unreadable, std::string(R"({"access_token":" ","refresh_token":"fake-refresh-live"})"),
                                      std::string(R"({"access_token":"\u0000secret","refresh_token":"fake-refresh-live"})")}) {
        SCOPED_TRACE(stored.substr(0, 40));
        listener_->failed.clear();
        // Overwriting the entry directly makes session() empty for the client that is already
        // signed in.
        ASSERT_EQ(KeychainStore::defaultStore()->setPassword(stored, LiveConnectClient::kKeychainService, "SkyDrive"), errSecSuccess);
        EXPECT_FALSE(signedIn->session());
        signedIn->get("me/skydrive/files", listener_, std::string("listing"));
        signedIn->upload("folder.receipts", "scan.pdf", file, listener_, std::any());
        // Both the listing and the upload must fail in the "Microsoft Live" domain with code 1.
        ASSERT_TRUE(waitFor([&] { return listener_->failed.size() == 2; }));
        for (const NSError& error : listener_->failed) {
            EXPECT_EQ(error.domain(), "Microsoft Live");
            EXPECT_EQ(error.code(), 1);
        }
    }
    EXPECT_TRUE(listener_->succeeded.empty());
    // The request log is unchanged, so neither call reached the network.
    EXPECT_EQ(countRequests(), before) << "nothing was sent without a token";
}

// errorFromAnswer takes the message from the JSON error body as both the description and the
// "message" user-info entry; an empty body gives no "message" entry.
TEST_F(LiveConnectClientTest, ServiceErrorsCarryTheirMessageAndNoToken) {
    const std::string body = R"({"error":{"code":"request_token_expired","message":"The provided access token has expired."}})";
    const NSError error = LiveConnectClient::errorFromAnswer(401, std::vector<std::uint8_t>(body.begin(), body.end()), std::nullopt);
    EXPECT_EQ(error.localizedDescription(), "The provided access token has expired.");
    EXPECT_EQ(error.userInfo().at("message").asString(), "The provided access token has expired.");
    const NSError bare = LiveConnectClient::errorFromAnswer(500, {}, std::nullopt);
    EXPECT_EQ(bare.userInfo().count("message"), 0u);

    // Without a sign-in base address the sign-in fails naming the setting, at once.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(kMicrosoftSignInBaseURLSetting);
    auto unconfigured = client();
    // The login is started without a view controller; its failure is the second auth report, after
    // the one from initialisation.
    unconfigured->login(nullptr, listener_);
    ASSERT_TRUE(waitFor([&] { return listener_->auth.size() == 2; }));
    EXPECT_NE(listener_->auth[1].find("MicrosoftSignInBaseURL"), std::string::npos) << listener_->auth[1];
}

// Logs are collected so the test can wait for the line that reports the dropped late answer.
TEST_F(LiveConnectClientTest, ClientsOfOnePluginShareOneSignInAndASignOutOvertakesTheirRestore) {
    auto sink = std::make_shared<folivo::test::CollectingSink>();
    Logging::addSink(sink);
    auto first = client();
    ASSERT_TRUE(waitFor([&] { return !listener_->auth.empty(); }));
    signIn(first);

    // Two clients restoring together spend a refresh token the service rotates once: both connect.
    setSwitch("oauth-rotate");
    listener_->auth.clear();
    auto second = client();
    auto third = client();
    // One initialisation report per new client.
    ASSERT_TRUE(waitFor([&] { return listener_->auth.size() == 2; }));
    EXPECT_EQ(listener_->auth, (std::vector<std::string>{"connected initialize", "connected initialize"}));
    ASSERT_TRUE(second->session());
    EXPECT_EQ(second->session()->accessToken, third->session()->accessToken);

    // As a later run does: a fresh client restores from the stored refresh token, the sign-out
    // comes while the token answer is on its way, and the answer then arrives.
    listener_->auth.clear();
    auto restoring = client();
    // Signs out right after creation, while this client's refresh request is still in flight.
    restoring->logout();
    // The stored token set is gone at once, before the refresh answer has arrived.
    EXPECT_FALSE(storedSignIn());
    // Logs are flushed before each check because the sink sees only flushed lines; the awaited
    // line shows that the late answer was discarded.
    ASSERT_TRUE(waitFor([&] {
        Logging::flush();
        return sink->contains("came after the sign-out was dropped");
    }));
    // Lets any work that follows the dropped answer run before checking that nothing was stored
    // again.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(storedSignIn()) << "the answer after the sign-out was stored";
    EXPECT_EQ(listener_->auth, std::vector<std::string>{"not connected initialize"});
    EXPECT_FALSE(restoring->session());
    // The sign-out also clears the session of a client that was created earlier for the same
    // plug-in.
    EXPECT_FALSE(second->session()) << "every client of the plug-in is signed out";
    Logging::removeAllSinks();
}

}  // namespace
