/*
 * Test support that records what an engine reports and runs the fake service for connector tests.
 * ReportedEnd takes the export, login and directory-listing callbacks and keeps them as flags,
 * counters and the last error, so a test waits on ended() or on a counter. FakeServiceTest
 * installs a fresh memory keychain, starts the service process on a free port under a folder
 * beside the data root, and gives helpers to set user defaults, flip service switches over HTTP,
 * read what the service recorded and build one-file jobs. startService must run before base(),
 * setSwitch or recorded, because they depend on the port and the running process; TearDown stops
 * the server and removes the test keychain.
 */
#pragma once
// Shared by the note and receipt connector tests: a data root, a memory keychain, the fake
// service running on 127.0.0.1, a job over a small file, and a screen to sign in from.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSUserDefaults.h"
#include "Network/URLClient.h"
#include "Security/Keychain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "export/Engine.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "support/DataRoot.h"
#include "support/ServerProcess.h"

namespace folivo::test {

// Export failures and listing failures both land in error, so ended() also turns true after a
// failed listing, and listed marks either listing outcome.
struct ReportedEnd : EngineExportDelegate, ExportEngineLoginDelegate, ExportEngineDirectoryContentDelegate {
    bool done = false;
    std::optional<NSError> error;
    std::vector<double> progress;
    int logins = 0, logouts = 0, loginFailures = 0;
    std::optional<NSError> loginError;
    std::vector<std::shared_ptr<ExportDirectoryItem>> folders;
    bool listed = false;

    void engineDidExport() override { done = true; }
    void engineFailedToExportWithError(const NSError& e) override { error = e; }
    void engineUploadProgress(double p) override { progress.push_back(p); }
    void engineDidLogin() override { ++logins; }
    // The error is optional: a refused sign-in with no error leaves loginError empty while still
    // counting one failure.
    void engineLoginFailedWithError(const std::optional<NSError>& e) override {
        ++loginFailures;
        loginError = e;
    }
    void engineDidLogout() override { ++logouts; }
    void engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                          const std::shared_ptr<ExportDirectoryItem>&) override {
        folders = content;
        listed = true;
    }
    void engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& e) override {
        error = e;
        listed = true;
    }
    bool ended() const { return done || error.has_value(); }
};

class FakeServiceTest : public DataRootTest {
protected:
    // The keychain is made the default before the service starts, so anything the engine stores
    // goes into this one store. Because an ASSERT inside a void helper returns only from the
    // helper, a failed start still lets the calling test continue, and its later waits will time
    // out.
    void startService(const std::string& name) {
        keychain = std::make_shared<MemoryKeychainStore>();
        KeychainStore::setDefaultStoreForTesting(keychain);
        port = ServerProcess::freePort();
        std::string error;
        ASSERT_TRUE(server.start({FOLIVO_FAKESERVICES, "--service", name, "--port", std::to_string(port), "--root",
                                  (dataRoot() / ".." / "fake").string()},
                                 port, (dataRoot() / ".." / "fake.log").string(), &error))
            << error;
    }
    // The UI driver and window are dropped before the server stops and the default keychain is
    // cleared. The data root is torn down last.
    void TearDown() override {
        UITestDriver::reset();
        window.reset();
        server.stop();
        KeychainStore::setDefaultStoreForTesting(nullptr);
        DataRootTest::TearDown();
    }
    // Valid only after startService has set the port; before that it points at port 0.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::filesystem::path fakeRoot() const { return dataRoot() / ".." / "fake"; }
    void setSetting(const char* key, const std::string& value) {
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(value), key);
    }
    // Sends a GET to /_switch/<name>?value=<value> and waits only until the request completes,
    // whatever the answer was. The value is pasted into the query as given, so callers pass it
    // already percent-encoded, as in "Receipt%20rejected".
    void setSwitch(const std::string& name, const std::string& value) {
        URLClient client;
        bool finished = false;
        URLClientHandlers handlers;
        handlers.completion = [&](const URLClientResult&) { finished = true; };
        client.start(URLClientRequest(NSURLRequest(*NSURL::URLWithString(base() + "/_switch/" + name + "?value=" + value))), handlers);
        ASSERT_TRUE(waitFor([&] { return finished; }));
    }

    // Reads one JSON object per non-empty line of a file the service wrote under fakeRoot(). A
    // file that does not exist yet gives an empty vector, because getline fails on the unopened
    // stream. A line that is not JSON makes parse throw.
    std::vector<nlohmann::json> recorded(const std::string& file) const {
        std::vector<nlohmann::json> lines;
        std::ifstream in(fakeRoot() / file);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    // Every job writes its bytes to the same "Receipt scan.pdf" in tmp, so each call overwrites
    // the file from the previous one. The title is used both as the exportable's title and the
    // container's title, the plugin is "Test", and the options are moved into a new shared
    // dictionary.
    std::shared_ptr<ExportContainer> job(const std::string& bytes, const std::string& title, Value::Dictionary options = {},
                                         std::optional<std::string> destination = std::nullopt) {
        const auto file = dataRoot() / "tmp" / "Receipt scan.pdf";
        std::ofstream(file, std::ios::binary) << bytes;
        auto exportable = Exportable::initWithTitleTypeUID(title, "document", std::nullopt);
        exportable->setRenamedFileToExport(file.string());
        auto container = ExportContainer::initWithExportables({exportable});
        container->setPlugin("Test");
        container->setTitle(title);
        container->setDestinationID(destination);
        container->setPluginOptions(std::make_shared<Value::Dictionary>(std::move(options)));
        return container;
    }

    // A screen in a navigation controller, as the settings form is.
    std::shared_ptr<UIViewController> showScreen() {
        // The window keeps the navigation controller alive, so sign-in pages can be pushed onto
        // it. pump() lets the window come up before the caller starts the engine.
        auto screen = std::make_shared<UIViewController>();
        navigation = UINavigationController::initWithRootViewController(screen);
        window = std::make_shared<UIWindow>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        return screen;
    }
    // Returns false when the condition is still unmet after the given number of seconds (30 by
    // default).
    bool waitFor(const std::function<bool()>& done, double seconds = 30) { return RunLoop::main().runUntil(done, seconds); }

    // The same store that startService made the default, so tests can read stored pairs directly
    // or make its reads and writes fail.
    std::shared_ptr<MemoryKeychainStore> keychain;
    ServerProcess server;
    int port = 0;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> navigation;
};

}  // namespace folivo::test
