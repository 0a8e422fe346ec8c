// The Microsoft account connectors against a scripted account client: the gate that holds sends
// and listings until the client has restored the sign-in, the sign-in flag, and OneDrive's
// listing, upload reports and error translation.
#include <gtest/gtest.h>

#include <any>

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSUserDefaults.h"
#include "Security/Keychain.h"
#include "export/Export.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/live/LivePlugins.h"
#include "plugins/live/OneNoteEngine.h"
#include "plugins/live/SkyDriveEngine.h"
#include "support/DataRoot.h"

namespace {

// Records each login, logout, get and upload instead of performing it; a test then plays the
// initialisation report through initialized or calls the engine's delegate methods itself.
struct ScriptedClient : LiveClient {
    std::weak_ptr<LiveAuthDelegate> delegate;
    std::optional<LiveConnectSession> token;
    struct Call {
        std::string kind, path, name;
        std::any userState;
        // Held weakly, as by the client interface, so the last test can see it expire once the
        // connector is gone.
        std::weak_ptr<LiveOperationDelegate> delegate;
    };
    std::vector<Call> calls;
    int logins = 0;
    int logouts = 0;

    std::optional<LiveConnectSession> session() const override { return token; }
    void login(const std::shared_ptr<UIViewController>&, std::weak_ptr<LiveAuthDelegate> d) override {
        ++logins;
        delegate = d;
    }
    // Clearing the token makes session() empty, the same way the token set going away does.
    void logout() override {
        ++logouts;
        token.reset();
    }
    // The user state is kept so a test can replay an answer carrying the same state the engine
    // attached to the request.
    void get(const std::string& path, std::weak_ptr<LiveOperationDelegate> d, std::any state) override {
        calls.push_back({"get", path, "", std::move(state), d});
    }
    void upload(const std::string& folder, const std::string& name, const std::filesystem::path&, std::weak_ptr<LiveOperationDelegate> d,
                std::any state) override {
        calls.push_back({"upload", folder, name, std::move(state), d});
    }
    // The initialisation's report.
    void initialized(bool connected, std::optional<std::string> accessToken) {
        if (accessToken) token = LiveConnectSession{*accessToken};
        if (auto d = delegate.lock())
            d->authCompleted(connected ? LiveConnectSessionStatus::Connected : LiveConnectSessionStatus::NotConnected, token,
                             std::string("initialize"));
    }
};

// Puts every delegate callback into events in arrival order, keeps the errors and progress
// fractions, and keeps the content of the last listing.
struct Recorder : EngineExportDelegate, ExportEngineDirectoryContentDelegate, ExportEngineLoginDelegate {
    std::vector<std::string> events;
    std::vector<NSError> errors;
    std::vector<double> progress;
    std::vector<std::shared_ptr<ExportDirectoryItem>> items;
    void engineDidExport() override { events.push_back("exported"); }
    void engineFailedToExportWithError(const NSError& error) override {
        events.push_back("export failed");
        errors.push_back(error);
    }
    void engineUploadProgress(double fraction) override { progress.push_back(fraction); }
    void engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                          const std::shared_ptr<ExportDirectoryItem>&) override {
        events.push_back("listed");
        items = content;
    }
    void engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& error) override {
        events.push_back("listing failed");
        errors.push_back(error);
    }
    void engineDidLogin() override { events.push_back("login"); }
    void engineLoginFailedWithError(const std::optional<NSError>&) override { events.push_back("login failed"); }
    void engineDidLogout() override { events.push_back("logout"); }
};

// Its file does not exist; the title's apostrophe and '#' come through into the upload name
// "Rent's bill #2.pdf".
class MissingFileExportable : public Exportable {
public:
    MissingFileExportable() : Exportable("Rent's bill #2", "document", std::nullopt) {}
    std::filesystem::path fileToExport() const override { return "/nonexistent/file.pdf"; }
};

class LiveEngineTest : public folivo::test::DataRootTest {
protected:
    // Installs a factory so every client an engine makes is a ScriptedClient stored in clients,
    // with its configuration in configurations; the factory checks that the engine passes the
    // state "initialize".
    void SetUp() override {
        DataRootTest::SetUp();
        registerLivePlugins();
        UsageAnalytics::sharedAnalytics().reset();
        LiveClient::setFactoryForTesting([this](const LiveClientConfiguration& configuration, std::weak_ptr<LiveAuthDelegate> delegate,
                                                std::any state) {
            EXPECT_EQ(std::any_cast<std::string>(state), "initialize");
            configurations.push_back(configuration);
            auto client = std::make_shared<ScriptedClient>();
            client->delegate = delegate;
            clients.push_back(client);
            return client;
        });
        recorder = std::make_shared<Recorder>();
    }
    void TearDown() override {
        // Removes the factory so later tests get no scripted clients from this fixture.
        LiveClient::setFactoryForTesting(nullptr);
        DataRootTest::TearDown();
    }
    // Looks up the engine for the plug-in and sets the recorder as its export and directory
    // delegate; the login delegate is set only in the tests that need it.
    std::shared_ptr<LiveEngine> engine(const char* plugin = "SkyDrive") {
        auto made = std::dynamic_pointer_cast<LiveEngine>(Engine::engineForPlugin(plugin));
        made->setExportDelegate(recorder);
        made->setDirectoryDelegate(recorder);
        return made;
    }
    // One exportable with a missing file, sent to folder.receipts.
    static std::shared_ptr<ExportContainer> job() {
        auto container = ExportContainer::initWithExportables({std::make_shared<MissingFileExportable>()});
        container->setDestinationID("folder.receipts");
        return container;
    }

    std::vector<LiveClientConfiguration> configurations;
    std::vector<std::shared_ptr<ScriptedClient>> clients;
    std::shared_ptr<Recorder> recorder;
};

// Each case uses a new engine and checks which calls reach the client and which events reach the
// recorder; a failing case must also log its one usage event and report "Microsoft Live" code 1
// with the sign-in message.
TEST_F(LiveEngineTest, TheGateHoldsSendsAndListingsUntilTheClientHasRestoredTheSignIn) {
    const std::string failure = "Unable to authenticate with Microsoft Live. Please logout and log back in.";
    struct Case {
        const char* name;
        bool sending;
        int reports;  // initialisation reports before the request: 0 none, 1 connected with a token, 2 connected then token gone
        std::vector<std::string> calls;
        std::vector<std::string> events;
        const char* usageEvent;
    } cases[] = {
        {"send before the client is initialised", true, 0, {}, {}, nullptr},
        {"listing before the client is initialised", false, 0, {}, {}, nullptr},
        {"send with a token set", true, 1, {"upload folder.receipts"}, {}, nullptr},
        {"listing with a token set", false, 1, {"get folder.documents/files"}, {}, nullptr},
        {"send after the token set went", true, 2, {}, {"export failed"}, "ENGINE_LIVE_AUTHENTICATION_FAILED_SEND"},
        {"listing after the token set went", false, 2, {}, {"listing failed"}, "ENGINE_LIVE_AUTHENTICATION_FAILED_LOAD_CONTENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        recorder->errors.clear();
        UsageAnalytics::sharedAnalytics().reset();
        auto connector = engine();
        // static_pointer_cast relies on the factory installed in SetUp having made this client.
        auto client = std::static_pointer_cast<ScriptedClient>(connector->liveConnectClient());
        if (c.reports >= 1) client->initialized(true, "token");
        // Case 2 reports a connected initialisation and then drops the token, so the gate is open
        // but session() is empty; the request fails without reaching the client.
        if (c.reports == 2) client->token.reset();
        if (c.sending) connector->send(job());
        else connector->loadContent(ExportDirectoryItem::directoryWithDisplayTitleEngineObject("Documents", Value("folder.documents")));
        std::vector<std::string> calls;
        for (const auto& call : client->calls) calls.push_back(call.kind + " " + call.path);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(recorder->events, c.events);
        if (c.usageEvent) {
            EXPECT_EQ(UsageAnalytics::sharedAnalytics().loggedEvents(), std::vector<std::string>{c.usageEvent});
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0].domain(), "Microsoft Live");
            EXPECT_EQ(recorder->errors[0].code(), 1);
            EXPECT_EQ(recorder->errors[0].localizedDescription(), failure);
        }
        // With no report yet the request is held; a later connected report must release exactly
        // that one call.
        if (c.reports == 0) {
            // The request goes once the client reports a connected initialisation.
            client->initialized(true, "token");
            ASSERT_EQ(client->calls.size(), 1u);
            EXPECT_EQ(client->calls[0].kind, c.sending ? "upload" : "get");
        }
    }
    ASSERT_FALSE(configurations.empty());
    EXPECT_EQ(configurations[0].plugin, "SkyDrive");
    // Besides the two scopes a client is given in the other file, the engine asks for wl.basic and
    // wl.skydrive_update.
    EXPECT_EQ(configurations[0].scopes, (std::vector<std::string>{"wl.signin", "wl.basic", "wl.offline_access", "wl.skydrive_update"}));
}

TEST_F(LiveEngineTest, APendingSendWinsOverAPendingListingAndAnInitialisationWithoutConnectionFailsIt) {
    {
        auto connector = engine();
        auto client = std::static_pointer_cast<ScriptedClient>(connector->liveConnectClient());
        connector->loadContent(connector->rootDirectory());
        connector->send(job());
        // Only the upload reaches the client; the listing that was waiting before it is not sent.
        client->initialized(true, "token");
        ASSERT_EQ(client->calls.size(), 1u);
        EXPECT_EQ(client->calls[0].kind, "upload");
        EXPECT_EQ(client->calls[0].name, "Rent's bill #2.pdf");
    }
    {
        // Nothing stored: the waiting send ends instead of waiting for ever, once.
        auto connector = engine();
        auto client = std::static_pointer_cast<ScriptedClient>(connector->liveConnectClient());
        connector->send(job());
        client->initialized(false, std::nullopt);
        // A second report without a connection must not fail the send again: the events hold one
        // "export failed".
        client->initialized(false, std::nullopt);
        EXPECT_TRUE(client->calls.empty());
        EXPECT_EQ(recorder->events, std::vector<std::string>{"export failed"});
        EXPECT_EQ(UsageAnalytics::sharedAnalytics().loggedEvents(),
                  std::vector<std::string>{"ENGINE_LIVE_AUTHENTICATION_FAILED_SEND"});
    }
}

// The signed-in flag is a per-plug-in NSUserDefaults key; it is set only when a connected sign-in
// completes and there is a login delegate.
TEST_F(LiveEngineTest, TheSignedInFlagFollowsInteractiveSignInsAndLogout) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    {
        // Without a login delegate a completed sign-in stores nothing.
        auto connector = engine();
        connector->loginWithViewController(nullptr);
        auto client = clients.back();
        ASSERT_EQ(client->logins, 1);
        // The connector is the client's auth delegate, so the test calls authCompleted on it
        // directly.
        connector->authCompleted(LiveConnectSessionStatus::Connected, LiveConnectSession{"t"}, std::any());
        EXPECT_FALSE(connector->hasCredentials());
    }
    auto connector = engine("OneNote");
    connector->setLoginDelegate(recorder);
    connector->loginWithViewController(nullptr);
    connector->authCompleted(LiveConnectSessionStatus::NotConnected, std::nullopt, std::any());
    EXPECT_FALSE(connector->hasCredentials()) << "only a connected report counts";
    connector->authCompleted(LiveConnectSessionStatus::Connected, LiveConnectSession{"t"}, std::any());
    // The flag is written under the OneNote key only, not the SkyDrive key.
    EXPECT_TRUE(defaults->boolForKey("kOneNoteLoggedInSettingsKey"));
    EXPECT_FALSE(defaults->boolForKey("kSkyDriveLoggedInSettingsKey"));
    // A new instance knows it from the flag alone, before its client has restored anything.
    auto fresh = engine("OneNote");
    // hasCredentials reads the flag; that clients still holds two entries shows no client was made
    // for it.
    EXPECT_TRUE(fresh->hasCredentials());
    EXPECT_TRUE(clients.size() == 2u) << "hasCredentials makes no client";

    // A failed sign-in clears the flag, and the login delegate hears "login failed".
    connector->authFailed(NSError::errorWithDescription("Live", 5, "refused"), std::any());
    EXPECT_FALSE(connector->hasCredentials());
    connector->authCompleted(LiveConnectSessionStatus::Connected, LiveConnectSession{"t"}, std::any());
    defaults->setBoolForKey(true, "OneNoteEngineAutoUploadDirectoryEnabled");
    connector->logout();
    // Logout removes the key rather than setting it to false, and passes the sign-out on to the
    // connector's client.
    EXPECT_FALSE(defaults->objectForKey("kOneNoteLoggedInSettingsKey").has_value());
    EXPECT_EQ(clients[1]->logouts, 1);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"login", "login failed", "login", "logout"}));
}

// Logging out of a connector that has made no client must not make one, must delete only this
// plug-in's keychain entry and flag, and must still tell the login delegate.
TEST_F(LiveEngineTest, SigningOutOfAFreshConnectorRestoresNothingAndLeavesNoStoredSignIn) {
    auto keychain = KeychainStore::defaultStore();
    ASSERT_TRUE(keychain->setPasswordForService(R"({"access_token":"a","refresh_token":"r"})", "Microsoft Live", "SkyDrive", nullptr));
    ASSERT_TRUE(keychain->setPasswordForService(R"({"access_token":"a","refresh_token":"r"})", "Microsoft Live", "OneNote", nullptr));
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, "kSkyDriveLoggedInSettingsKey");
    auto connector = engine();
    connector->setLoginDelegate(recorder);
    connector->logout();
    EXPECT_TRUE(clients.empty()) << "a client would start restoring the sign-in being left";
    std::string stored;
    EXPECT_NE(keychain->copyPassword("Microsoft Live", "SkyDrive", &stored), 0);
    EXPECT_EQ(keychain->copyPassword("Microsoft Live", "OneNote", &stored), 0) << "the other plug-in keeps its sign-in";
    EXPECT_FALSE(connector->hasCredentials());
    EXPECT_EQ(recorder->events, std::vector<std::string>{"logout"});
}

TEST_F(LiveEngineTest, OneDriveListsInTheAnswersOrderAndRoutesReportsByUserState) {
    auto connector = std::static_pointer_cast<SkyDriveEngine>(engine());
    auto client = std::static_pointer_cast<ScriptedClient>(connector->liveConnectClient());
    client->initialized(true, "token");
    const auto root = connector->rootDirectory();
    EXPECT_EQ(root->displayTitle(), "OneDrive");
    connector->loadContent(root);
    connector->loadContent(ExportDirectoryItem::directoryWithDisplayTitleEngineObject("Docs", Value("folder.a")));
    ASSERT_EQ(client->calls.size(), 2u);
    EXPECT_EQ(client->calls[0].path, "me/skydrive/files");
    EXPECT_EQ(client->calls[1].path, "folder.a/files");

    // The answer carries the user state of the first get, which is how the engine knows it is the
    // listing's answer.
    LiveOperation listing{"me/skydrive/files",
                          nlohmann::json::parse(R"({"data":[{"id":"f.2","name":"zeta","type":"folder"},
                                                            {"id":"x.1","name":"Photo","type":"photo","size":3},
                                                            {"id":"f.1","name":"alpha","type":"folder"},
                                                            {"id":"a.1","name":"Trip","type":"album"}]})"),
                          client->calls[0].userState};
    connector->liveOperationSucceeded(listing);
    ASSERT_EQ(recorder->items.size(), 4u);
    // Items keep the answer's order: "zeta" comes before "alpha" with no sorting.
    EXPECT_EQ(recorder->items[0]->displayTitle(), "zeta");
    EXPECT_TRUE(recorder->items[0]->isDirectory());
    EXPECT_EQ(recorder->items[0]->engineObject().asString(), "f.2");
    EXPECT_FALSE(recorder->items[1]->isDirectory());
    // A file item's engine object is its whole JSON entry, while a folder's is only its id string.
    EXPECT_TRUE(recorder->items[1]->engineObject().isDictionary()) << "a file carries its whole entry";
    EXPECT_FALSE(recorder->items[3]->isDirectory()) << "only type folder is a folder";

    // A failure with the listing's user state is reported as a failed listing.
    connector->liveOperationFailed(NSError::errorWithDescription("LiveConnectClient", 404, "gone"), listing);
    connector->send(job());
    // The reports below carry the upload's user state, which routes them as upload reports.
    const LiveOperation upload{"folder.receipts/files/x", nullptr, client->calls.back().userState};
    // Progress of 0 of 0 is reported as 0.0 and 50 of 200 as 0.25.
    connector->liveUploadProgressed(0, 0, upload);
    connector->liveUploadProgressed(50, 200, upload);
    // Both the failure and the later success are passed on, giving "export failed" then
    // "exported".
    connector->liveOperationFailed(NSError::errorWithDescription("LiveConnectClient", 500, "busy"), upload);
    connector->liveOperationSucceeded(upload);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"listed", "listing failed", "export failed", "exported"}));
    EXPECT_EQ(recorder->progress, (std::vector<double>{0.0, 0.25}));
}

// Translated errors always use ExportErrorDomain with code 0; the service's "message" becomes the
// description, and an error without one gives empty user info.
TEST_F(LiveEngineTest, OneDriveErrorsBecomeExportErrorsWithTheServicesMessage) {
    auto connector = engine();
    const NSError withMessage("LiveConnectClient", 403, {{"message", Value("The quota is used up.")}});
    const NSError translated = connector->translateToUserError(withMessage);
    EXPECT_EQ(translated.domain(), ExportErrorDomain);
    EXPECT_EQ(translated.code(), 0);
    EXPECT_EQ(translated.localizedDescription(), "The quota is used up.");
    const NSError bare = connector->translateToUserError(NSError("LiveConnectClient", 500));
    EXPECT_EQ(bare.code(), 0);
    EXPECT_TRUE(bare.userInfo().empty());
}

// Once the connector is destroyed, the weak delegate given to the client expires, so a later
// report from the client reaches no one and the recorder stays empty.
TEST_F(LiveEngineTest, AConnectorThatHasGoneHearsNothing) {
    std::weak_ptr<LiveOperationDelegate> listener;
    std::shared_ptr<ScriptedClient> client;
    {
        auto connector = engine();
        client = std::static_pointer_cast<ScriptedClient>(connector->liveConnectClient());
        client->initialized(true, "token");
        connector->send(job());
        listener = client->calls.back().delegate;
    }
    EXPECT_TRUE(listener.expired());
    client->initialized(true, "token");  // no delegate left: nothing happens
    EXPECT_TRUE(recorder->events.empty());
}

}  // namespace
