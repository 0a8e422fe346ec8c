/*
 * Tests NSFileManager and the paths of a data root, the environment's choice of the default root,
 * NSUserDefaults saving, and ClassRegistry lookups. The program defines its own fsync, which takes
 * the place of the C library's for this program. It first lets a test watch each flush, or makes
 * folder flushes fail with EIO, and then hands the call on to the real fsync. The watch and the
 * failure flag are process-wide, so a test that sets them must clear them before its expectations
 * run. Atomic-write tests use them to check that the folder is flushed after the rename, and what
 * happens when that flush fails.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <mutex>

#include "Foundation/ClassRegistry.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "support/DataRoot.h"

namespace {

// Sees each descriptor this program flushes, before it is flushed: the disk as it then is.
std::mutex flushWatchLock;
// Called with the descriptor while flushWatchLock is held, so the watch must not call watchFlushes
// itself.
std::function<void(int)> flushWatch;

void watchFlushes(std::function<void(int)> watch) {
    std::lock_guard lock(flushWatchLock);
    flushWatch = std::move(watch);
}

// While set, a folder's flush fails as a failing disk's does, flushing nothing.
std::atomic<bool> folderFlushesFail{false};

// A descriptor that fstat cannot read counts as no folder, so the injected failure never applies
// to it.
bool isFolderDescriptor(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Takes the place of the C library's for this program's code, and hands each call on to it.
extern "C" int fsync(int fd) {
    // Looked up once; RTLD_NEXT finds the next fsync in load order, the C library's, and avoids
    // calling this function again.
    static const auto flush = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard lock(flushWatchLock);
        // The watch runs before the real flush, so it sees the disk as the flush is about to make
        // it durable.
        if (flushWatch) flushWatch(fd);
    }
    // Only folder descriptors fail; file flushes still reach the C library while the flag is set.
    if (folderFlushesFail && isFolderDescriptor(fd)) {
        errno = EIO;
        return -1;
    }
    return flush(fd);
}

namespace {

namespace fs = std::filesystem;
using folivo::test::DataRootTest;

// A missing or unreadable file yields an empty string rather than an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileManagerTest : public DataRootTest {
protected:
    // at() places each test's paths under Documents in that test's own data root.
    NSFileManager& files = NSFileManager::defaultManager();
    fs::path at(const std::string& relative) const { return dataRoot() / "Documents" / relative; }
};

TEST_F(DataRootTest, TheRootHasTheSandboxLayout) {
    EXPECT_EQ(NSHomeDirectory(), dataRoot());
    EXPECT_EQ(NSTemporaryDirectory(), dataRoot() / "tmp");
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true),
              std::vector<fs::path>{dataRoot() / "Documents"});
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true),
              std::vector<fs::path>{dataRoot() / "Library/Caches"});
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true),
              std::vector<fs::path>{dataRoot() / "Library"});
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"})
        EXPECT_TRUE(fs::is_directory(dataRoot() / folder)) << folder;
}

// The order of precedence is FOLIVO_HOME, then an absolute XDG_DATA_HOME, then HOME/.local/share;
// a relative XDG_DATA_HOME is skipped. The three variables are saved first and restored at the
// end, so later tests see the environment as it was.
TEST(DataRootChoice, EnvironmentDecidesTheDefault) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"FOLIVO_HOME", "XDG_DATA_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    setenv("HOME", "/home/reader", 1);
    unsetenv("FOLIVO_HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DataRoot::defaultPath(), "/home/reader/.local/share/folivo-scan");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(DataRoot::defaultPath(), "/home/reader/.local/share/folivo-scan");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(DataRoot::defaultPath(), "/data/folivo-scan");
    setenv("FOLIVO_HOME", "/srv/folivo", 1);
    EXPECT_EQ(DataRoot::defaultPath(), "/srv/folivo");
    for (const Saved& s : saved) {
        if (s.value) setenv(s.name, s.value->c_str(), 1);
        else unsetenv(s.name);
    }
}

TEST_F(FileManagerTest, CreateListMoveCopyRemove) {
    NSError error;
    // With intermediates allowed, a folder that already exists is success. Without them, an
    // existing folder fails with NSFileWriteFileExistsError, and a missing parent (x) fails too.
    ASSERT_TRUE(files.createDirectoryAtPathWithIntermediateDirectories(at("a/b/c"), true, &error));
    EXPECT_TRUE(files.createDirectoryAtPathWithIntermediateDirectories(at("a/b/c"), true)) << "existing is fine";
    EXPECT_FALSE(files.createDirectoryAtPathWithIntermediateDirectories(at("a/b/c"), false, &error));
    EXPECT_EQ(error.code(), NSFileWriteFileExistsError);
    EXPECT_FALSE(files.createDirectoryAtPathWithIntermediateDirectories(at("x/y"), false, &error));

    ASSERT_TRUE(files.writeDataToFileAtomically(std::string_view("page"), at("a/page.jpg"), &error));
    ASSERT_TRUE(files.writeDataToFileAtomically(NSData{1, 2, 3}, at("a/b/thumb.jpg"), &error));
    EXPECT_EQ(files.contentsOfDirectoryAtPath(at("a")), (std::vector<std::string>{"b", "page.jpg"}));

    bool isDirectory = true;
    EXPECT_TRUE(files.fileExistsAtPathIsDirectory(at("a/page.jpg"), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(files.fileExistsAtPathIsDirectory(at("a/b"), &isDirectory));
    EXPECT_TRUE(isDirectory);

    ASSERT_TRUE(files.copyItemAtPathToPath(at("a"), at("copy"), &error)) << error.localizedDescription();
    EXPECT_EQ(files.contentsAtPath(at("copy/b/thumb.jpg")), (NSData{1, 2, 3}));
    // Copying onto an existing destination is refused rather than merged.
    EXPECT_FALSE(files.copyItemAtPathToPath(at("a"), at("copy"), &error));
    EXPECT_EQ(error.code(), NSFileWriteFileExistsError);

    ASSERT_TRUE(files.moveItemAtPathToPath(at("a/page.jpg"), at("moved.jpg"), &error));
    EXPECT_FALSE(files.fileExistsAtPath(at("a/page.jpg")));
    // The move onto moved.jpg fails and its content is still "page".
    EXPECT_FALSE(files.moveItemAtPathToPath(at("copy/page.jpg"), at("moved.jpg"), &error)) << "never replaces";
    EXPECT_EQ(readFile(at("moved.jpg")), "page");

    ASSERT_TRUE(files.removeItemAtPath(at("copy"), &error));
    EXPECT_FALSE(files.fileExistsAtPath(at("copy")));
    EXPECT_FALSE(files.removeItemAtPath(at("copy"), &error));
    EXPECT_EQ(error.code(), NSFileNoSuchFileError);
    // The error's userInfo carries the path that was asked for under NSFilePath.
    EXPECT_EQ(error.userInfo().at("NSFilePath"), Value(at("copy").string()));
}

// Removing a folder that holds a file link, and removing a link to a folder, deletes only the
// links. Both the outside file and Library/Preferences survive.
TEST_F(FileManagerTest, RemovingALinkLeavesItsTarget) {
    fs::path outside = dataRoot() / "outside.txt";
    std::ofstream(outside) << "keep me";
    fs::create_directories(at("dir"));
    fs::create_symlink(outside, at("dir/link"));
    fs::create_directory_symlink(dataRoot() / "Library", at("dirlink"));
    EXPECT_TRUE(files.removeItemAtPath(at("dir")));
    EXPECT_TRUE(files.removeItemAtPath(at("dirlink")));
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_TRUE(fs::is_directory(dataRoot() / "Library/Preferences"));
}

TEST_F(FileManagerTest, AttributesAndErrors) {
    ASSERT_TRUE(files.writeDataToFileAtomically(std::string_view("12345"), at("f")));
    // The modification time is set 48 hours back; the 600-second tolerance allows for clock and
    // filesystem rounding.
    fs::last_write_time(at("f"), fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto attributes = files.attributesOfItemAtPath(at("f"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->fileSize, 5u);
    EXPECT_FALSE(attributes->isDirectory);
    double age = NSDateHelpers::timeIntervalSinceDate(std::chrono::system_clock::now(), attributes->modificationDate);
    EXPECT_NEAR(age, 48 * 3600, 600);

    NSError error;
    EXPECT_FALSE(files.attributesOfItemAtPath(at("none"), &error));
    EXPECT_EQ(error.domain(), NSCocoaErrorDomain);
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_FALSE(files.contentsAtPath(at("none"), &error));
    EXPECT_EQ(error.code(), NSFileReadNoSuchFileError);
    EXPECT_FALSE(files.contentsOfDirectoryAtPath(at("f"), &error));
    EXPECT_FALSE(files.writeDataToFileAtomically(std::string_view("x"), at("no/such/folder/f"), &error));
}

TEST_F(FileManagerTest, AtomicWriteReplacesWholeAndLeavesNoLitter) {
    ASSERT_TRUE(files.writeDataToFileAtomically(std::string_view("old content"), at("f")));
    ASSERT_TRUE(files.writeDataToFileAtomically(std::string_view("new"), at("f")));
    EXPECT_EQ(readFile(at("f")), "new");
    // Only f is left, so the replacing write removed whatever it wrote on the way.
    EXPECT_EQ(files.contentsOfDirectoryAtPath(dataRoot() / "Documents"), std::vector<std::string>{"f"});
}

// The caller of an atomic write may commit, next, a row that names the file: by then a power cut
// must not be able to take the rename back, so the folder is flushed after it.
TEST_F(FileManagerTest, AtomicWriteFlushesTheFolderAfterItsRename) {
    // The first write makes the file, so the watched write below replaces it.
    ASSERT_TRUE(files.writeDataToFileAtomically(std::string_view("old"), at("page.jpg")));
    struct stat folder {};
    // The folder is known by its device and inode, so each flushed descriptor can be matched to
    // it.
    ASSERT_EQ(::stat(at("").c_str(), &folder), 0);
    std::vector<std::string> atFolderFlush;
    watchFlushes([&](int fd) {
        struct stat flushed {};
        // Records the file's content at each flush of the folder. One entry of "new" means the
        // rename happened before the folder flush, and the folder was flushed once.
        if (::fstat(fd, &flushed) == 0 && flushed.st_dev == folder.st_dev && flushed.st_ino == folder.st_ino)
            atFolderFlush.push_back(readFile(at("page.jpg")));
    });
    const bool written = files.writeDataToFileAtomically(std::string_view("new"), at("page.jpg"));
    // Cleared before any ASSERT can return, so the watch never outlives the locals it captured.
    watchFlushes(nullptr);
    ASSERT_TRUE(written);
    EXPECT_EQ(atFolderFlush, std::vector<std::string>{"new"});
}

// Once the rename is made the file holds the new content: a folder that then cannot be flushed is
// no failed write for a caller that is ready to hear of it, and a failed one for a caller that is
// not (the page files of a new page, which a row is about to name).
TEST_F(FileManagerTest, AFolderThatCannotBeFlushedAfterTheRenameIsToldApartFromAFailedWrite) {
    ASSERT_TRUE(files.writeDataToFileAtomically(std::string_view("old"), at("page.jpg")));
    // Both writes run while folder flushes fail, and the flag is cleared before the checks so a
    // failed expectation cannot leave it set.
    folderFlushesFail = true;
    NSError error;
    bool folderFlushed = true;
    // With the folderFlushed out-parameter given, a failed folder flush is reported there and in
    // error, and the write still counts as made.
    const bool told = files.writeDataToFileAtomically(std::string_view("new"), at("page.jpg"), &error, &folderFlushed);
    const std::string toldContent = readFile(at("page.jpg"));
    NSError failure;
    // Without that out-parameter the same situation is a failure, although the rename has already
    // put "newer" in place.
    const bool untold = files.writeDataToFileAtomically(std::string_view("newer"), at("page.jpg"), &failure);
    folderFlushesFail = false;

    EXPECT_TRUE(told);
    EXPECT_FALSE(folderFlushed);
    EXPECT_NE(error.localizedDescription().find("Input/output error"), std::string::npos) << error.localizedDescription();
    EXPECT_EQ(toldContent, "new");
    EXPECT_FALSE(untold);
    EXPECT_EQ(readFile(at("page.jpg")), "newer");
    // Neither failing write left a temporary file beside the page.
    EXPECT_EQ(files.contentsOfDirectoryAtPath(dataRoot() / "Documents"), std::vector<std::string>{"page.jpg"});

    // With folder flushes working again, folderFlushed is set back to true.
    ASSERT_TRUE(files.writeDataToFileAtomically(std::string_view("last"), at("page.jpg"), &error, &folderFlushed));
    EXPECT_TRUE(folderFlushed);
}

// The settings file is in place even when its folder cannot be flushed: the save says so in the log
// and counts as made, and nothing is left to write again.
TEST_F(FileManagerTest, SettingsWhoseFolderCannotBeFlushedAreSaved) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Sets A4 and saves nothing yet; the Letter save below is the one made while folder flushes
    // fail.
    defaults->setObjectForKey(Value("A4"), "PdfPageSize");
    testing::internal::CaptureStderr();
    folderFlushesFail = true;
    defaults->setObjectForKey(Value("Letter"), "PdfPageSize");
    const bool saved = defaults->synchronize();
    folderFlushesFail = false;
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(saved);
    // The save must be logged as written, with the I/O error named, and never as a failed write.
    EXPECT_EQ(logged.find("cannot write"), std::string::npos) << logged;
    EXPECT_NE(logged.find("NSUserDefaults: wrote " + defaults->filePath().string()), std::string::npos) << logged;
    EXPECT_NE(logged.find("Input/output error"), std::string::npos) << logged;
    // A new NSUserDefaults on the same file reads Letter, so the saved value reached the disk.
    EXPECT_EQ(NSUserDefaults(defaults->filePath()).stringForKey("PdfPageSize"), "Letter");
}

// The registration below makes PDFImporter creatable by its class name from
// ClassRegistry<Importer>::shared().
struct Importer {
    virtual ~Importer() = default;
    virtual std::string kind() const = 0;
};
struct PDFImporter : Importer {
    std::string kind() const override { return "pdf"; }
};
FOLIVO_REGISTER_CLASS(Importer, PDFImporter)

TEST(ClassRegistryLookup, FindsClassesByName) {
    auto& registry = ClassRegistry<Importer>::shared();
    EXPECT_TRUE(registry.exists("PDFImporter"));
    EXPECT_EQ(registry.create("PDFImporter")->kind(), "pdf");
    // The two adjacent literals join into one name, which is not registered.
    EXPECT_FALSE(registry.exists("P" "Workflow"));
    EXPECT_EQ(registry.create("Nothing"), nullptr);

    // The second template argument is the constructor argument; create passes "tiff" on to the
    // registered factory.
    ClassRegistry<Importer, std::string> withArguments;
    struct Named : Importer {
        explicit Named(std::string k) : k_(std::move(k)) {}
        std::string kind() const override { return k_; }
        std::string k_;
    };
    withArguments.registerClass("Named", [](std::string k) { return std::make_shared<Named>(std::move(k)); });
    EXPECT_EQ(withArguments.create("Named", "tiff")->kind(), "tiff");
}

}  // namespace
