// The server settings form: what it refuses before the connector hears of it, what it stores, and
// which rows it shows signed in and signed out.

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSException.h"
#include "Foundation/NSUserDefaults.h"
#include "Security/Keychain.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "plugins/server/LoginPasswordHostExportSettingsViewController.h"
#include "support/DataRoot.h"

namespace {

// Registered under this name in SetUp; the form named ExampleFormServer is expected to store its
// settings under keys beginning with this name.
class ExampleFormServerEngine : public LoginPasswordHostEngine {};

// Supplies the placeholders the base form needs; scheme is set for each case, and an empty scheme
// means no default one.
class ExampleFormServerExportSettingsViewController : public LoginPasswordHostExportSettingsViewController {
public:
    using LoginPasswordHostExportSettingsViewController::LoginPasswordHostExportSettingsViewController;
    std::string hostPlaceholder() const override { return "server.example.org"; }
    std::string portPlaceholder() const override { return "21"; }
    std::string defaultURLScheme() const override { return scheme; }
    std::string scheme;
};

// Overrides no placeholder, so building its login section is expected to throw.
class UnfinishedServerExportSettingsViewController : public LoginPasswordHostExportSettingsViewController {
public:
    using LoginPasswordHostExportSettingsViewController::LoginPasswordHostExportSettingsViewController;
};

class LoginPasswordHostFormTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // Virtual time keeps the driver's waits from sleeping.
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        keychain = std::make_shared<MemoryKeychainStore>();
        KeychainStore::setDefaultStoreForTesting(keychain);
        Engine::registerEngineClass<ExampleFormServerEngine>("ExampleFormServerEngine");
    }
    // Alerts close without notifying their delegates, so no callback runs while the fixture is
    // torn down.
    void TearDown() override {
        UIAlertView::closeAllWithoutNotifying();
        UITestDriver::reset();
        window.reset();
        // The window is dropped first and the main run loop drained, so pending work runs before
        // the loop is reset and the keychain override cleared.
        RunLoop::main().runUntilIdle();
        RunLoop::main().reset();
        KeychainStore::setDefaultStoreForTesting(nullptr);
        DataRootTest::TearDown();
    }

    // Each call builds a new form in a new window and pumps the driver once, so the view is loaded
    // before it is filled.
    std::shared_ptr<ExampleFormServerExportSettingsViewController> show(const std::string& scheme = "") {
        auto form = std::make_shared<ExampleFormServerExportSettingsViewController>("ExampleFormServer");
        form->scheme = scheme;
        window = std::make_shared<UIWindow>();
        window->setRootViewController(UINavigationController::initWithRootViewController(form));
        window->makeKeyAndVisible();
        // Without this pump the form's elements may not exist yet.
        UITestDriver::pump();
        return form;
    }
    // Sets the four text entries directly, without going through the keyboard.
    static void fill(const std::shared_ptr<ExampleFormServerExportSettingsViewController>& form, const std::string& host,
                     const std::string& port, const std::string& login, const std::string& password) {
        form->hostElement()->setTextValue(host);
        form->portElement()->setTextValue(port);
        form->loginElement()->setTextValue(login);
        form->passwordElement()->setTextValue(password);
    }
    // Returns an empty string when no alert is showing, and checks the title of any alert that is.
    static std::string alertBody() {
        auto alerts = UIAlertView::visibleAlertViews();
        if (alerts.empty()) return "";
        EXPECT_EQ(alerts.front()->title(), "Invalid Login Details");
        return alerts.front()->message();
    }
    // The suffix is appended to the engine's name, the prefix of the stored keys.
    std::optional<Value> stored(const std::string& suffix) {
        return NSUserDefaults::standardUserDefaults()->objectForKey("ExampleFormServerEngine" + suffix);
    }

    std::shared_ptr<MemoryKeychainStore> keychain;
    std::shared_ptr<UIWindow> window;
};

// Each row fills the form and signs in; an empty alert means the sign-in must succeed.
TEST_F(LoginPasswordHostFormTest, WhatTheFormRefusesAndWhatItStores) {
    struct Case {
        const char* name;
        const char* host;
        const char* port;
        const char* login;
        const char* password;
        const char* scheme;
        const char* alert;  // empty: signed in
        std::optional<int64_t> storedPort;
    };
    // An all-empty form lists its problems in order: login, password, host. The port "-5" is
    // accepted but no port is stored, while "0" and "abc" are refused. A bare host needs a default
    // scheme, and "localhost:8080" is refused even with one.
    const Case cases[] = {
        {"all empty", "", "", "", "", "", "The login cannot be empty. The password cannot be empty. The host is invalid.", {}},
        {"port 0", "https://h/dav", "0", "anna", "secret", "", "The port is invalid.", {}},
        {"port of letters", "https://h/dav", "abc", "anna", "secret", "", "The port is invalid.", {}},
        {"negative port", "https://h/dav", "-5", "anna", "secret", "", "", std::nullopt},
        {"port 8080", "https://h/dav", "8080", "anna", "secret", "", "", 8080},
        {"bare host with a default scheme", "ftp.example.org", "", "anna", "secret", "ftp", "", std::nullopt},
        {"bare host without one", "ftp.example.org", "", "anna", "secret", "", "The host is invalid.", {}},
        {"localhost:8080 names no host", "localhost:8080", "", "anna", "secret", "ftp", "The host is invalid.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so no text from the previous row carries over.
        auto form = show(c.scheme);
        fill(form, c.host, c.port, c.login, c.password);
        form->login();
        UITestDriver::pump();
        EXPECT_EQ(alertBody(), c.alert);
        // An empty alert text marks the cases that are expected to sign in.
        if (std::string(c.alert).empty()) {
            EXPECT_TRUE(form->hasCredentials());
            // Neither the port nor the default scheme is added to the stored host.
            EXPECT_EQ(stored("Host")->asString(), c.host) << "the host is stored as typed";
            // An absent Port key compares as an empty optional, so rows without a stored port
            // expect nullopt.
            EXPECT_EQ(stored("Port") ? std::optional<int64_t>(stored("Port")->integerValue()) : std::nullopt, c.storedPort);
        } else {
            // A refused form stores neither settings nor a password.
            EXPECT_FALSE(stored("User")) << "nothing is stored";
            EXPECT_EQ(keychain->count(), 0u);
        }
        // Closing the alert and signing out leaves the next case to start signed out.
        UIAlertView::closeAllWithoutNotifying();
        form->logout();
    }
}

// Signed out, the section shows six elements; signed in, only "Clear login" remains, and the same
// button toggles between the two states.
TEST_F(LoginPasswordHostFormTest, TheEntriesShowOnlyWhileNobodyIsSignedIn) {
    auto form = show();
    fill(form, "https://h/dav", "", "anna", "hunter2-secret");
    form->tableView()->reloadData();
    UITestDriver::pump();
    std::string dump = UITestDriver::screenDump();
    EXPECT_EQ(dump.find("hunter2"), std::string::npos) << "the password is masked on screen";
    // "hunter2-secret" has 14 characters, so 14 mask characters show on screen.
    EXPECT_NE(dump.find("**************"), std::string::npos);
    EXPECT_EQ(form->loginSection()->visibleElements().size(), 6u);

    // Invokes the button's selection handler with the button itself, as a tap would.
    form->loginButton()->onSelected()(*form->loginButton());
    UITestDriver::pump();
    ASSERT_TRUE(form->hasCredentials());
    // Once signed in, the entries are hidden and only the clear button remains.
    ASSERT_EQ(form->loginSection()->visibleElements().size(), 1u);
    EXPECT_EQ(form->loginSection()->visibleElements()[0]->title(), "Clear login");
    EXPECT_EQ(form->loginSection()->footer(), "ExampleFormServer login info is saved.");
    EXPECT_EQ(UITestDriver::screenDump().find("hunter2"), std::string::npos);

    // The same button now signs out, and the five entries come back.
    form->loginButton()->onSelected()(*form->loginButton());
    UITestDriver::pump();
    EXPECT_FALSE(form->hasCredentials());
    EXPECT_EQ(form->loginSection()->visibleElements().size(), 6u);
    EXPECT_EQ(form->loginButton()->title(), "Login");
    EXPECT_EQ(keychain->count(), 0u);

    // A keychain that refuses the password leaves the form saying so.
    keychain->failWrites(errSecIO);
    // With keychain writes failing, signing in leaves the form marked as having incorrect
    // credentials, with a failure footer.
    fill(form, "https://h/dav", "", "anna", "secret");
    form->login();
    UITestDriver::pump();
    EXPECT_TRUE(form->incorrectCredentials());
    EXPECT_EQ(form->loginSection()->footer(), "Failed to login into ExampleFormServer.");
}

// The base form throws an NSException named "Implement me!" when a subclass gives no placeholders.
TEST_F(LoginPasswordHostFormTest, AFormWithoutPlaceholdersCannotBuildItsSection) {
    auto form = std::make_shared<UnfinishedServerExportSettingsViewController>("ExampleFormServer");
    try {
        form->createLoginSection();
        FAIL() << "no exception";
    } catch (const NSException& exception) {
        EXPECT_EQ(exception.name(), "Implement me!");
    }
}

}  // namespace
