#pragma once
// A cloud service's fake on 127.0.0.1 for one test, the connector's settings pointing at it, a
// client with short time-outs, and the delegates that record what a connector reports.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Foundation/NSUserDefaults.h"
#include "Network/URLClient.h"
#include "export/Engine.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/cloudcommon/CloudHTTP.h"
#include "support/DataRoot.h"
#include "support/ServerProcess.h"

namespace folivo::test {

class FileExportable : public Exportable {
public:
    FileExportable(std::filesystem::path file, std::string title) : Exportable(std::move(title), "document", std::nullopt), file_(std::move(file)) {}
    std::filesystem::path fileToExport() const override { return file_; }
    int64_t sizeOfFileToExport() const override {
        std::error_code ec;
        auto size = std::filesystem::file_size(file_, ec);
        return ec ? 0 : static_cast<int64_t>(size);
    }

private:
    std::filesystem::path file_;
};

struct Ends : EngineExportDelegate {
    int done = 0;
    std::vector<double> progress;
    std::vector<NSError> failures;
    void engineDidExport() override { ++done; }
    void engineFailedToExportWithError(const NSError& error) override { failures.push_back(error); }
    void engineUploadProgress(double value) override { progress.push_back(value); }
    int ends() const { return done + static_cast<int>(failures.size()); }
};

struct Listing : ExportEngineDirectoryContentDelegate {
    int reports = 0;
    std::vector<std::shared_ptr<ExportDirectoryItem>> content;
    std::shared_ptr<ExportDirectoryItem> directory;
    std::optional<NSError> error;
    void engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& items,
                                          const std::shared_ptr<ExportDirectoryItem>& folder) override {
        ++reports;
        content = items;
        directory = folder;
    }
    void engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& failure) override {
        ++reports;
        error = failure;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& item : content) out.push_back((item->isDirectory() ? "d:" : "f:") + item->displayTitle());
        return out;
    }
};

// A token item as a sign-in stored it before its answers were checked: the tokens beside a member
// one level deeper than the nesting bound lets back in.
inline std::string unreadableStoredTokens() {
    return R"({"access_token":"stored-access","refresh_token":"stored-refresh","extra":{"x":)" + std::string(63, '[') +
           std::string(63, ']') + "}}";
}

class CloudFixture : public DataRootTest {
protected:
    // Starts the fake of `service` and points `baseURLKey` at it.
    void startService(const std::string& service, const std::string& baseURLKey) {
        port_ = ServerProcess::freePort();
        fakeRoot_ = dataRoot() / "fake";
        std::string error;
        ASSERT_TRUE(server_.start({FOLIVO_FAKESERVICES, "--service", service, "--port", std::to_string(port_), "--root", fakeRoot_.string()},
                                  port_, (dataRoot() / "fake.log").string(), &error))
            << error;
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(base()), baseURLKey);
        URLClientConfiguration configuration;
        configuration.requestTimeout = 20;
        configuration.idleTimeout = 2;
        cloud::setSharedURLClientForTesting(std::make_shared<URLClient>(configuration));
        file_ = dataRoot() / "scan.pdf";
        std::string bytes = "%PDF-1.4\n";
        for (int i = 0; i < 20000; ++i) bytes += static_cast<char>('a' + i % 26);
        bytes += "\n%%EOF\n";
        std::ofstream(file_, std::ios::binary) << bytes;
        fileBytes_ = bytes;
    }
    void TearDown() override {
        cloud::setSharedURLClientForTesting(nullptr);
        server_.stop();
        DataRootTest::TearDown();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::filesystem::path& fakeRoot() const { return fakeRoot_; }

    void setSwitch(const std::string& name, const std::string& value) {
        URLClient client;
        bool done = false;
        URLClientHandlers handlers;
        handlers.completion = [&](const URLClientResult&) { done = true; };
        client.start(URLClientRequest(NSURLRequest(*NSURL::URLWithString(base() + "/_switch/" + name + "?value=" + value))), handlers);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 30));
    }
    // A switch that holds JSON text (a token with a NUL is "\u0000…"), sent escaped.
    void setJSONSwitch(const std::string& name, const nlohmann::json& value) {
        setSwitch(name, NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(value.dump(), NSURLCharacterSet::URLUnreserved));
    }

    std::shared_ptr<ExportContainer> job(const std::string& title, std::optional<std::string> destination) {
        auto container = ExportContainer::initWithExportables({std::make_shared<FileExportable>(file_, title)});
        container->setDestinationID(std::move(destination));
        return container;
    }

    std::shared_ptr<Ends> send(const std::shared_ptr<Engine>& engine, const std::shared_ptr<ExportContainer>& container) {
        auto ends = std::make_shared<Ends>();
        engine->setExportDelegate(ends);
        engine->send(container);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ends->ends() > 0; }, 60));
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(ends->ends(), 1);
        return ends;
    }

    std::shared_ptr<Listing> list(const std::shared_ptr<Engine>& engine, const std::shared_ptr<ExportDirectoryItem>& folder) {
        auto listing = std::make_shared<Listing>();
        engine->setDirectoryDelegate(listing);
        engine->loadContent(folder);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return listing->reports > 0; }, 60));
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(listing->reports, 1);
        return listing;
    }

    // The requests the fake received, in order.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream log(fakeRoot_ / "requests.jsonl");
        std::string line;
        while (std::getline(log, line)) {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed["path"].get<std::string>().rfind("/_switch", 0) != 0) out.push_back(parsed);
        }
        return out;
    }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path file_;
    std::string fileBytes_;

private:
    ServerProcess server_;
    int port_ = 0;
    std::filesystem::path fakeRoot_;
};

}  // namespace folivo::test
