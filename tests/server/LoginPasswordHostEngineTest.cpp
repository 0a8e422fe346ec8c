// The server connectors' common base: what sign-in stores and where, the address with its port,
// and a logout that leaves nothing behind.

#include <gtest/gtest.h>

#include <fstream>

#include "Foundation/NSUserDefaults.h"
#include "Security/Keychain.h"
#include "export/ExportUserDefaults.h"
#include "plugins/server/LoginPasswordHostEngine.h"
#include "support/DataRoot.h"

namespace {

// An empty subclass: the tests expect its service name to be its class name and every stored
// setting key to begin with that name.
class ExampleServerEngine : public LoginPasswordHostEngine {};

// Counts the delegate calls; each sign-in failure is kept with its error, which may be empty.
struct LoginEvents : ExportEngineLoginDelegate {
    int logins = 0;
    int logouts = 0;
    std::vector<std::optional<NSError>> failures;
    void engineDidLogin() override { ++logins; }
    void engineLoginFailedWithError(const std::optional<NSError>& error) override { failures.push_back(error); }
    void engineDidLogout() override { ++logouts; }
};

class LoginPasswordHostEngineTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        keychain = std::make_shared<MemoryKeychainStore>();
        // The memory keychain is installed before the engine exists, so every password the engine
        // stores lands in it.
        KeychainStore::setDefaultStoreForTesting(keychain);
        engine = std::make_shared<ExampleServerEngine>();
        events = std::make_shared<LoginEvents>();
        engine->setLoginDelegate(events);
    }
    // Clears the override so the memory keychain does not outlive this test.
    void TearDown() override {
        KeychainStore::setDefaultStoreForTesting(nullptr);
        DataRootTest::TearDown();
    }
    // Reads a setting straight from the standard user defaults and returns an empty optional when
    // the key is absent.
    std::optional<Value> stored(const std::string& key) { return NSUserDefaults::standardUserDefaults()->objectForKey(key); }

    std::shared_ptr<MemoryKeychainStore> keychain;
    std::shared_ptr<ExampleServerEngine> engine;
    std::shared_ptr<LoginEvents> events;
};

TEST_F(LoginPasswordHostEngineTest, SignInStoresTheSettingsAndThePasswordApart) {
    EXPECT_EQ(engine->serviceName(), "ExampleServerEngine");
    EXPECT_FALSE(engine->hasCredentials());
    // An e-mail login and a password holding URL delimiters are stored as they are.
    engine->loginWithLoginPasswordHostPortRootPath("anna@example.org", "p@ss:w/o#r?d", "https://h/dav", 8443, "Scans");
    EXPECT_EQ(events->logins, 1);
    // Settings are stored under the service name followed by User, Host, Port or RootPath.
    EXPECT_EQ(stored("ExampleServerEngineUser")->asString(), "anna@example.org");
    EXPECT_EQ(stored("ExampleServerEngineHost")->asString(), "https://h/dav");
    EXPECT_EQ(stored("ExampleServerEnginePort")->integerValue(), 8443);
    EXPECT_EQ(stored("ExampleServerEngineRootPath")->asString(), "Scans");
    std::string password;
    // The keychain item uses the service name as its service and the login as its account.
    EXPECT_EQ(keychain->copyPassword("ExampleServerEngine", "anna@example.org", &password), errSecSuccess);
    EXPECT_EQ(password, "p@ss:w/o#r?d");
    EXPECT_EQ(engine->password(), "p@ss:w/o#r?d");
    EXPECT_TRUE(engine->hasCredentials());
    EXPECT_EQ(engine->host(), "https://h:8443/dav");
    EXPECT_EQ(engine->rootPath(), "Scans");
    // Reads the raw preferences file, so the password would be found even in a form the defaults
    // API does not show.
    const std::string preferences = [&] {
        std::ifstream in(NSUserDefaults::standardUserDefaults()->filePath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(preferences.find("p@ss"), std::string::npos) << "the password lives in the keychain only";

    // Signing in again without a port removes the stored one; an empty root path reads as "/".
    engine->loginWithLoginPasswordHostPortRootPath("anna@example.org", "other", "ftp.example.org", std::nullopt, "");
    EXPECT_FALSE(stored("ExampleServerEnginePort"));
    EXPECT_EQ(engine->host(), "ftp.example.org");
    EXPECT_EQ(engine->rootPath(), "/");
    EXPECT_EQ(engine->password(), "other");
    // The second sign-in uses the same account, so its password replaces the first item instead of
    // adding one.
    EXPECT_EQ(keychain->count(), 1u);
}

// hostWithPort trims surrounding whitespace and puts the port after any user and server name,
// before any path or query.
TEST_F(LoginPasswordHostEngineTest, ThePortGoesAfterTheServerName) {
    struct Case {
        const char* host;
        int64_t port;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h/dav", 8443, "https://h:8443/dav"},
        {"https://webdav.example.org", 8443, "https://webdav.example.org:8443"},
        {"ftp.example.org", 21, "ftp.example.org:21"},
        {"ftp.example.org/pub/in", 2121, "ftp.example.org:2121/pub/in"},
        {"ftp://anna@h/pub", 2121, "ftp://anna@h:2121/pub"},
        {"https://h?x=1", 443, "https://h:443?x=1"},
        {"  https://h/dav/ \n", 80, "https://h:80/dav/"},
    };
    // The host is streamed with each failure so the failing case can be named.
    for (const auto& c : cases) EXPECT_EQ(LoginPasswordHostEngine::hostWithPort(c.host, c.port), c.expected) << c.host;
}

TEST_F(LoginPasswordHostEngineTest, LogoutRemovesTheKeychainItemTheFiveKeysAndTheFolders) {
    engine->loginWithLoginPasswordHostPortRootPath("anna", "secret", "https://h/dav", 8443, "/Scans");
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The upload directory key is written directly so logout must remove a key the sign-in never
    // set.
    defaults->setObjectForKey(Value("/Scans/In"), "ExampleServerEngineUploadDirectory");
    auto choices = engine->defaults();
    // A default export directory and auto-upload are also chosen, so logout must reset the
    // engine's export choices too.
    choices->setDirectoryForType(*ExportDirectoryItem::directoryWithDisplayTitleEngineObject("In", "/Scans/In"),
                                 ExportUserDefaults::DefaultDirectory);
    choices->setAutoUploadEnabled(true);

    engine->logout();
    EXPECT_EQ(keychain->count(), 0u);
    // All five keys, including UploadDirectory, must be gone.
    for (const char* suffix : {"Host", "Port", "RootPath", "User", "UploadDirectory"})
        EXPECT_FALSE(stored(std::string("ExampleServerEngine") + suffix)) << suffix;
    EXPECT_FALSE(engine->hasCredentials());
    EXPECT_FALSE(choices->isAutoUploadEnabled());
    EXPECT_FALSE(stored(choices->directoryIdKeyForType(ExportUserDefaults::DefaultDirectory)));
    EXPECT_EQ(events->logouts, 1);
}

// With keychain writes failing, the sign-in must report one failure carrying the keychain's status
// and no login.
TEST_F(LoginPasswordHostEngineTest, AKeychainThatRefusesTheSecretFailsTheSignIn) {
    keychain->failWrites(errSecIO);
    engine->loginWithLoginPasswordHostPortRootPath("anna", "secret", "https://h", std::nullopt, "/");
    ASSERT_EQ(events->failures.size(), 1u);
    ASSERT_TRUE(events->failures[0]);
    EXPECT_EQ(events->failures[0]->code(), errSecIO);
    EXPECT_EQ(events->logins, 0);
    // The settings stay stored, but without a password nobody is signed in.
    EXPECT_EQ(stored("ExampleServerEngineUser")->asString(), "anna");
    // The user setting is stored, but hasCredentials() needs the password as well.
    EXPECT_FALSE(engine->hasCredentials());

    // A keychain that cannot be read leaves the connector signed out too.
    keychain->failWrites(errSecSuccess);
    // With writes working again the same sign-in succeeds.
    engine->loginWithLoginPasswordHostPortRootPath("anna", "secret", "https://h", std::nullopt, "/");
    EXPECT_TRUE(engine->hasCredentials());
    // When reads fail afterwards, hasCredentials() is false and password() is empty, although the
    // item is still stored.
    keychain->failReads(errSecInteractionNotAllowed);
    EXPECT_FALSE(engine->hasCredentials());
    EXPECT_FALSE(engine->password());
}

}  // namespace
