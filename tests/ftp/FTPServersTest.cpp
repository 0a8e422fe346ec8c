// The FTP connector against real servers on 127.0.0.1: pyftpdlib with a login, and vsftpd with
// anonymous uploads (vsftpd starts only as root; the test says so and skips otherwise).

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Security/Keychain.h"
#include "UIKit/UIApplication.h"
#include "export/Export.h"
#include "export/ExportContainer.h"
#include "export/ExportOperation.h"
#include "export/Exportable.h"
#include "plugins/ftp/FTPEngine.h"
#include "store/DocumentManager.h"
#include "support/DataRoot.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char* kPython = "/usr/bin/python3";
const char* kVsftpd = "/usr/sbin/vsftpd";
// A login and a password that would break any URL they were put in.
const char* kLogin = "anna@example.org";
const char* kPassword = "p@ss:w/o#r?d";

struct FTPListingEvents : ExportEngineDirectoryContentDelegate {
    std::vector<std::shared_ptr<ExportDirectoryItem>> content;
    std::shared_ptr<ExportDirectoryItem> directory;
    std::optional<NSError> failure;
    int ends = 0;
    void engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& items,
                                          const std::shared_ptr<ExportDirectoryItem>& listed) override {
        ++ends;
        content = items;
        directory = listed;
    }
    void engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& error) override {
        ++ends;
        failure = error;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& item : content) out.push_back(item->displayTitle());
        return out;
    }
};

struct FTPExportEnds : EngineExportDelegate {
    int done = 0;
    int progress = 0;
    std::optional<NSError> failure;
    int ends = 0;
    void engineDidExport() override { ++done, ++ends; }
    void engineFailedToExportWithError(const NSError& error) override { failure = error, ++ends; }
    void engineUploadProgress(double) override { ++progress; }
};

class FTPServersTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        keychain_ = std::make_shared<MemoryKeychainStore>();
        KeychainStore::setDefaultStoreForTesting(keychain_);
        ::chmod(dir_.path().c_str(), 0755);
        root_ = dir_.path() / "ftp";
        for (const char* folder : {"b", "A", "100%"}) fs::create_directories(root_ / folder);
        std::ofstream(root_ / "scan.pdf") << "%PDF-1.4";
        port_ = folivo::test::ServerProcess::freePort();
    }
    void TearDown() override {
        server_.stop();
        KeychainStore::setDefaultStoreForTesting(nullptr);
        DataRootTest::TearDown();
    }

    void startPyftpdlib() {
        if (std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/setup installs it)";
        std::string error;
        ASSERT_TRUE(server_.start({kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_), "-d", root_.string(),
                                   "-u", kLogin, "-P", kPassword, "-w"},
                                  port_, (dir_.path() / "ftp.log").string(), &error))
            << error;
    }

    void startVsftpd() {
        if (::access(kVsftpd, X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed (scripts/setup installs it)";
        if (::geteuid() != 0) GTEST_SKIP() << "vsftpd runs only when started as root; this test runs as another user";
        if (!::getpwnam("ftp")) GTEST_SKIP() << "vsftpd's anonymous user \"ftp\" does not exist";
        // The anonymous root may not be writable; its folders are.
        ::chmod(root_.c_str(), 0755);
        for (const char* folder : {"b", "A", "100%"}) ::chmod((root_ / folder).c_str(), 0777);
        fs::create_directories(dir_.path() / "empty");
        const fs::path config = dir_.path() / "vsftpd.conf";
        std::ofstream(config) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\n"
                              << "background=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                              << "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nno_anon_password=YES\n"
                              << "ftp_username=ftp\nanon_root=" << root_.string() << "\n"
                              << "secure_chroot_dir=" << (dir_.path() / "empty").string() << "\n"
                              << "seccomp_sandbox=NO\npasv_enable=YES\nxferlog_enable=NO\nanon_umask=022\n";
        std::string error;
        ASSERT_TRUE(server_.start({kVsftpd, config.string()}, port_, (dir_.path() / "vsftpd.log").string(), &error)) << error;
    }

    std::shared_ptr<FTPEngine> signIn(const std::string& login, const std::string& password, const std::string& host = "127.0.0.1") {
        auto engine = std::make_shared<FTPEngine>();
        engine->loginWithLoginPasswordHostPortRootPath(login, password, host, port_, "/ignored");
        return engine;
    }

    std::shared_ptr<FTPListingEvents> list(const std::shared_ptr<FTPEngine>& engine, const std::shared_ptr<ExportDirectoryItem>& directory) {
        auto events = std::make_shared<FTPListingEvents>();
        engine->setDirectoryDelegate(events);
        engine->loadContent(directory);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return events->ends > 0; }, 60)) << "the listing never ended";
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(events->ends, 1);
        return events;
    }

    std::shared_ptr<FTPExportEnds> upload(const std::shared_ptr<FTPEngine>& engine, const fs::path& file, const std::string& title,
                                          const std::string& destination) {
        auto exportable = std::make_shared<Exportable>(title, "document", std::nullopt);
        exportable->setRenamedFileToExport(file.string());
        auto job = ExportContainer::initWithExportables({exportable});
        job->setDestinationID(destination);
        auto ends = std::make_shared<FTPExportEnds>();
        engine->setExportDelegate(ends);
        engine->send(job);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ends->ends > 0; }, 60)) << "the upload never ended";
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(ends->ends, 1);
        return ends;
    }

    fs::path makeFile(std::size_t size) {
        const fs::path file = dir_.path() / "upload.pdf";
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 13 + i / 509) % 256);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    static std::string contentOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Lists the top, uploads into "100%" under a name beyond ASCII, and asks for a missing folder.
    void listUploadAndMiss(const std::shared_ptr<FTPEngine>& engine) {
        auto root = engine->rootDirectory();
        EXPECT_EQ(root->displayTitle(), "Root");
        EXPECT_EQ(root->engineObject().asString(), "/") << "the stored root path is not this connector's";
        auto events = list(engine, root);
        ASSERT_FALSE(events->failure) << events->failure->description();
        EXPECT_EQ(events->titles(), (std::vector<std::string>{"100%", "A", "b"}));
        EXPECT_EQ(events->directory->engineObject().asString(), "/");
        const auto percent = events->content[0];
        EXPECT_EQ(percent->engineObject().asString(), "/100%");

        const fs::path file = makeFile(300000);
        auto ends = upload(engine, file, "Überweisung März #2 100%", percent->engineObject().asString());
        ASSERT_FALSE(ends->failure) << ends->failure->description();
        EXPECT_EQ(ends->progress, 0) << "an FTP export shows no progress";
        const fs::path arrived = root_ / "100%" / "Überweisung März #2 100%.pdf";
        ASSERT_TRUE(fs::exists(arrived));
        EXPECT_TRUE(contentOf(arrived) == contentOf(file)) << "the upload arrives byte for byte";

        events = list(engine, percent);
        ASSERT_FALSE(events->failure) << events->failure->description();
        EXPECT_TRUE(events->content.empty()) << "files are left out";
        EXPECT_EQ(events->directory->displayTitle(), "100%");

        events = list(engine, ExportDirectoryItem::directoryWithDisplayTitleEngineObject("missing", "/missing"));
        ASSERT_TRUE(events->failure);
        EXPECT_EQ(events->failure->code(), 550);
        EXPECT_EQ(events->failure->localizedDescription(),
                  "Requested action not taken. File unavailable (e.g., file not found, no access).");
    }

    std::shared_ptr<MemoryKeychainStore> keychain_;
    folivo::test::TempDir dir_;
    folivo::test::ServerProcess server_;
    fs::path root_;
    int port_ = 0;
};

TEST_F(FTPServersTest, PyftpdlibWithAnEmailLoginAndAPasswordFullOfDelimiters) {
    startPyftpdlib();
    listUploadAndMiss(signIn(kLogin, kPassword));
    // The address typed with its scheme is used as typed.
    auto events = list(signIn(kLogin, kPassword, "ftp://127.0.0.1"), nullptr);
    EXPECT_FALSE(events->failure);
}

TEST_F(FTPServersTest, AWrongPasswordEndsWith530AndNeverShowsThePassword) {
    startPyftpdlib();
    auto engine = signIn(kLogin, "wrong:p@ss");
    auto events = list(engine, engine->rootDirectory());
    ASSERT_TRUE(events->failure);
    EXPECT_EQ(events->failure->code(), 530);
    EXPECT_EQ(events->failure->localizedDescription(), "User not logged in.");
    auto ends = upload(engine, makeFile(1000), "refused", "/A");
    ASSERT_TRUE(ends->failure);
    EXPECT_EQ(ends->failure->code(), 530);
    EXPECT_EQ(ends->failure->description().find("p@ss"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "A" / "refused.pdf"));
}

TEST_F(FTPServersTest, AWrongPasswordLeavesAFailedRecordWithTheServersWords) {
    startPyftpdlib();
    FTPEngine::registerEngine();
    DocumentManager::resetSharedManagerForTesting();
    UIApplication::sharedApplication().reset();
    UIApplication::sharedApplication().becomeActive();
    signIn(kLogin, "wrong:p@ss");

    auto exportable = Exportable::initWithTitleTypeUID("Receipt", "DocumentPage", std::nullopt);
    exportable->setRenamedFileToExport(makeFile(1000).string());
    auto job = ExportContainer::initWithExportables({exportable});
    job->setPlugin("FTP");
    job->setResolution("PDFSizeActual");
    job->setFormat(ExportFormatPDF);
    job->setDestinationID("/A");
    auto operation = ExportOperation::startExport(job);
    ASSERT_TRUE(operation);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 60));
    auto record = operation->exportRecord();
    EXPECT_EQ(record->status(), 4);
    EXPECT_EQ(record->errorMessage(), "User not logged in.");
    EXPECT_EQ(record->errorType(), 530);
    EXPECT_EQ(record->shortErrorMessage(), "Unknown error");
    EXPECT_EQ(record->debugDescription().find("p@ss"), std::string::npos);

    ExportOperation::resetForTesting();
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();
    UIApplication::sharedApplication().reset();
}

TEST_F(FTPServersTest, VsftpdWithAnonymousUploads) {
    startVsftpd();
    listUploadAndMiss(signIn("anonymous", "scanner@example.org"));
    // A named login on an anonymous-only server is refused by its reply code.
    auto events = list(signIn("anna", "secret"), nullptr);
    ASSERT_TRUE(events->failure);
    EXPECT_EQ(events->failure->code(), 530);
}

}  // namespace
