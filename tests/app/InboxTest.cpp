/*
 * Checks how files handed over by another application are taken into the inbox under the data
 * root. openFileFromApplication copies the file into UIApplication::inboxDirectory and passes the
 * copy's file URL on, as services->importedURLs records; its optional result holds the app's yes
 * or no, and holds nothing when the file is refused, with the reason written through the error
 * pointer. copyFileIntoInbox is the copying step on its own. The tests cover unique names, refusal
 * of missing, folder, pipe and oversized sources, removal of copies the app declines, shortening
 * of overlong names, copies cut short by a size limit, and an inbox path taken by a file.
 */
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/AppTestSupport.h"
#include "import/FileImportOperation.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {
void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
// Reads the whole file as text to compare contents.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST_F(AppTest, HandedOverFilesAreCopiedIntoTheInboxAndOnlyTheCopyIsRemoved) {
    launch();
    folivo::test::TempDir elsewhere;
    const auto original = elsewhere.path() / "scan.pdf";
    write(original, "%PDF-1.4");

    auto& application = UIApplication::sharedApplication();
    EXPECT_EQ(application.openFileFromApplication(original, "Mail"), std::optional<bool>(true));
    // The same file handed over twice gets scan-1.pdf the second time, since scan.pdf is taken.
    EXPECT_EQ(application.openFileFromApplication(original, "Mail"), std::optional<bool>(true));
    const auto inbox = UIApplication::inboxDirectory();
    const std::vector<std::string> expected = {NSURL::fileURLWithPath(inbox / "scan.pdf").absoluteString(),
                                               NSURL::fileURLWithPath(inbox / "scan-1.pdf").absoluteString()};
    EXPECT_EQ(services->importedURLs, expected) << "a second copy never overwrites the first";
    EXPECT_EQ(read(inbox / "scan-1.pdf"), "%PDF-1.4");

    std::string error;
    // A folder is refused, and the error holds a reason.
    EXPECT_FALSE(application.openFileFromApplication(elsewhere.path(), "Mail", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(application.openFileFromApplication(elsewhere.path() / "missing.pdf", "Mail"));

    // The importer removes its inbox copy, and nothing outside the inbox.
    auto importCopy = FileImportOperation::initWithURL(NSURL::fileURLWithPath(inbox / "scan.pdf"));
    // Importing the inbox copy removes it.
    importCopy->start();
    EXPECT_FALSE(fs::exists(inbox / "scan.pdf"));
    // The source path, and the same file reached through a relative path from the inbox, both lie
    // outside the inbox, so importing either must delete neither.
    for (const auto& path : std::vector<fs::path>{original, inbox / fs::relative(original, inbox)}) {
        FileImportOperation::initWithURL(NSURL::fileURLWithPath(path))->start();
    }
    EXPECT_TRUE(fs::exists(original));
    EXPECT_EQ(read(original), "%PDF-1.4");
    // Waits for queued operations so none runs on into the next test.
    FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
}

namespace {

// Sorted names of the inbox's entries, used to check that nothing was left behind.
std::vector<std::string> inboxEntries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(UIApplication::inboxDirectory())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Restores the inbox's size limit when a test ends.
struct InboxLimit {
    // Saves the current limit before setting a new one and restores it in the destructor, even
    // when an assertion ends the test early.
    explicit InboxLimit(std::uint64_t bytes) : saved(UIApplication::inboxSizeLimit()) { UIApplication::setInboxSizeLimit(bytes); }
    ~InboxLimit() { UIApplication::setInboxSizeLimit(saved); }
    std::uint64_t saved;
};

}  // namespace

TEST_F(AppTest, HandedOverFilesThatCannotBeTakenAreRefusedWithTheirReasonAndLeaveNothing) {
    launch();
    InboxLimit limit(1000);
    folivo::test::TempDir elsewhere;
    // 1001 bytes is one over the 1000-byte limit set above.
    write(elsewhere.path() / "big.pdf", std::string(1001, 'x'));
    ASSERT_EQ(::mkfifo((elsewhere.path() / "pipe.pdf").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path file;
        std::string message;
    };
    const Case cases[] = {
        {"missing", elsewhere.path() / "missing.pdf", "no such file: " + (elsewhere.path() / "missing.pdf").string()},
        {"folder", elsewhere.path(), "not a regular file: " + elsewhere.path().string()},
        // A pipe with no writer would stop the copy for good.
        {"pipe", elsewhere.path() / "pipe.pdf", "not a regular file: "},
        {"larger than the limit", elsewhere.path() / "big.pdf", "too large to take: "},
    };
    // Each refusal gives a reason starting with the expected text and leaves the inbox empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(UIApplication::sharedApplication().openFileFromApplication(c.file, "Mail", &error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_TRUE(inboxEntries().empty());
    }
    // No refused file ever reached the app.
    EXPECT_TRUE(services->importedURLs.empty());
}

TEST_F(AppTest, AFileTheAppDoesNotTakeIsNotKeptInTheInbox) {
    launch();
    folivo::test::TempDir elsewhere;
    for (const char* name : {"x.txt", "README"}) {
        SCOPED_TRACE(name);
        write(elsewhere.path() / name, "text");
        // The app declines these names: the result holds false, and the inbox copy is removed
        // while the file outside is kept.
        EXPECT_EQ(UIApplication::sharedApplication().openFileFromApplication(elsewhere.path() / name, "Mail"),
                  std::optional<bool>(false));
        EXPECT_TRUE(inboxEntries().empty());
        EXPECT_TRUE(fs::exists(elsewhere.path() / name)) << "the original is not the app's";
    }

    // The same at launch: a launch that answers NO leaves no copy behind.
    write(elsewhere.path() / "y.txt", "text");
    // Copies without any hand-over, so there is an inbox file for a refusing launch.
    auto copy = UIApplication::copyFileIntoInbox(elsewhere.path() / "y.txt");
    ASSERT_TRUE(copy);
    struct Refusing : UIApplicationDelegate {
        bool applicationDidFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions&) override { return false; }
    };
    UIApplication::sharedApplication().reset();
    UIApplication::sharedApplication().setDelegate(std::make_shared<Refusing>());
    UIApplicationLaunchOptions options;
    // The inbox copy is passed as the launch URL; the refused launch must remove it.
    options[std::string(UIApplicationLaunchOptionsURLKey)] = NSURL::fileURLWithPath(*copy);
    EXPECT_FALSE(UIApplication::sharedApplication().launchWithOptions(options));
    EXPECT_TRUE(inboxEntries().empty());
}

TEST_F(AppTest, ANameTooLongForTheInboxIsShortenedNotRefused) {
    launch();
    folivo::test::TempDir elsewhere;
    // The longest name a folder takes, in two-byte characters: a second copy needs a suffix.
    std::string stem;
    while (stem.size() + 2 + 4 <= 255) stem += "\u00e9";
    // The loop stops with a 250-byte stem (125 two-byte characters), so the name is 254 bytes and
    // a "-1" suffix would make 256.
    const auto original = elsewhere.path() / (stem + ".pdf");
    write(original, "%PDF-1.4");
    auto first = UIApplication::copyFileIntoInbox(original);
    std::string error;
    auto second = UIApplication::copyFileIntoInbox(original, &error);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second) << error;
    const auto name = second->filename().string();
    // The shortened name must fit in 255 bytes and still end with the suffix and extension.
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with("-1.pdf")) << name;
    EXPECT_EQ(read(*second), "%PDF-1.4");
}

TEST_F(AppTest, ACopyThatFailsHalfWayLeavesNothingInTheInbox) {
    launch();
    folivo::test::TempDir elsewhere;
    write(elsewhere.path() / "scan.pdf", std::string(200000, 'x'));
    UIApplication::inboxDirectory();
    // A file-size limit fails the write part-way, as a full disk does.
    rlimit saved{};
    // The current limit is saved so it can be restored right after the copy.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 100000 bytes is half of the 200000-byte file, so the copy fails part-way.
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    auto copy = UIApplication::copyFileIntoInbox(elsewhere.path() / "scan.pdf", &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(copy);
    // The error names the data root the inbox lies in.
    EXPECT_NE(error.find("into the inbox of the data root " + dataRoot().string()), std::string::npos) << error;
    // The partial copy is removed.
    EXPECT_TRUE(inboxEntries().empty());
}

TEST_F(AppTest, AnInboxThatCannotBeMadeNamesTheDataRoot) {
    launch();
    folivo::test::TempDir elsewhere;
    write(elsewhere.path() / "scan.pdf", "%PDF-1.4");
    fs::remove_all(dataRoot() / "Documents/Inbox");
    // A regular file at the inbox's path keeps the inbox folder from being made.
    write(dataRoot() / "Documents/Inbox", "in the way");
    std::string error;
    EXPECT_FALSE(UIApplication::copyFileIntoInbox(elsewhere.path() / "scan.pdf", &error));
    EXPECT_NE(error.find("data root " + dataRoot().string()), std::string::npos) << error;
}
