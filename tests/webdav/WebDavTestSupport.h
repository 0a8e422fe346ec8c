/*
 * Gives the WebDAV tests a fixture that swaps an in-memory keychain in as the default store around
 * each test. It also provides helpers that sign an engine in, make a patterned file under the data
 * root, and read a file back. list and upload each set a fresh recording delegate on the engine
 * and start the work. They then spin the main run loop until that delegate has seen an ending,
 * drain the loop, and expect exactly one ending, so a duplicated callback fails the test.
 */
#pragma once
// What the WebDAV tests share: a data root with a keychain in memory, a signed-in connector, and
// delegates that record what a listing or an upload ended with.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Security/Keychain.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "plugins/webdav/WebDavEngine.h"
#include "support/DataRoot.h"

namespace folivo::test {

// Records listings as they end; contents and directories are pushed together, so index i in one
// matches index i in the other, while failures grow on their own.
struct WebDavListingEvents : ExportEngineDirectoryContentDelegate {
    std::vector<std::vector<std::shared_ptr<ExportDirectoryItem>>> contents;
    std::vector<std::shared_ptr<ExportDirectoryItem>> directories;
    std::vector<NSError> failures;
    void engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                          const std::shared_ptr<ExportDirectoryItem>& directory) override {
        contents.push_back(content);
        directories.push_back(directory);
    }
    void engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& error) override { failures.push_back(error); }
    // A listing should end once, with content or with a failure, and the list helper expects this
    // count to be exactly 1.
    std::size_t ends() const { return contents.size() + failures.size(); }
    // Gives the titles of the most recent successful listing only; the result is empty when none
    // has succeeded, even if failures were recorded.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        if (!contents.empty())
            for (const auto& item : contents.back()) out.push_back(item->displayTitle());
        return out;
    }
};

// Counts how each upload ended; progress calls are counted too but are not endings, so any number
// of them leaves ends() unchanged.
struct WebDavExportEnds : EngineExportDelegate {
    int done = 0;
    int progress = 0;
    std::vector<NSError> failures;
    void engineDidExport() override { ++done; }
    void engineFailedToExportWithError(const NSError& error) override { failures.push_back(error); }
    void engineUploadProgress(double) override { ++progress; }
    std::size_t ends() const { return static_cast<std::size_t>(done) + failures.size(); }
};

class WebDavTest : public DataRootTest {
protected:
    // The memory keychain is installed after the base set-up and removed before the base
    // tear-down, so each test of this fixture sees only what it stores in keychain_.
    void SetUp() override {
        DataRootTest::SetUp();
        keychain_ = std::make_shared<MemoryKeychainStore>();
        KeychainStore::setDefaultStoreForTesting(keychain_);
    }
    void TearDown() override {
        KeychainStore::setDefaultStoreForTesting(nullptr);
        DataRootTest::TearDown();
    }

    // Returns the engine right after the login call, with no port given and no wait on the run
    // loop.
    std::shared_ptr<WebDavEngine> signIn(const std::string& host, const std::string& login = "anna",
                                         const std::string& password = "secret", const std::string& rootPath = "/") {
        auto engine = std::make_shared<WebDavEngine>();
        engine->loginWithLoginPasswordHostPortRootPath(login, password, host, std::nullopt, rootPath);
        return engine;
    }

    std::shared_ptr<WebDavListingEvents> list(const std::shared_ptr<WebDavEngine>& engine,
                                              const std::shared_ptr<ExportDirectoryItem>& directory, double seconds = 30) {
        auto events = std::make_shared<WebDavListingEvents>();
        engine->setDirectoryDelegate(events);
        // A null directory lists the engine's root directory instead.
        engine->loadContent(directory ? directory : engine->rootDirectory());
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return events->ends() > 0; }, seconds)) << "the listing never ended";
        // Draining the loop after the first ending lets a late second callback arrive, so the
        // count check below can catch it.
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(events->ends(), 1u);
        return events;
    }

    // A file of `size` bytes in a pattern no two offsets of a short period share.
    std::filesystem::path makeFile(const std::string& name, std::size_t size) {
        const auto file = dataRoot() / name;
        std::string content(size, '\0');
        // Worked values: offset 1 holds 7 and offset 251 holds (1757 + 1) % 256 = 222. Moving 256
        // bytes on leaves i * 7 unchanged modulo 256 but raises i / 251 by 1 or 2, so bytes
        // written at a wrong offset show up in a comparison.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) % 256);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    std::shared_ptr<WebDavExportEnds> upload(const std::shared_ptr<WebDavEngine>& engine, const std::filesystem::path& file,
                                             const std::string& title, const std::optional<std::string>& destination,
                                             double seconds = 60) {
        // One exportable with a title and the type "document", whose file to send is the given
        // path; an empty destination leaves the job with no destination ID.
        auto exportable = std::make_shared<Exportable>(title, "document", std::nullopt);
        exportable->setRenamedFileToExport(file.string());
        auto job = ExportContainer::initWithExportables({exportable});
        job->setDestinationID(destination);
        auto ends = std::make_shared<WebDavExportEnds>();
        engine->setExportDelegate(ends);
        engine->send(job);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ends->ends() > 0; }, seconds)) << "the upload never ended";
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(ends->ends(), 1u);
        return ends;
    }

    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    static std::string contentOf(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Held so a test can look at or fill the in-memory keychain the engine reads.
    std::shared_ptr<MemoryKeychainStore> keychain_;
};

}  // namespace folivo::test
