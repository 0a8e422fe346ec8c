// The start-up sweep of what unfinished saves left under Documents/documents.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "StoreTestSupport.h"
#include "Dispatch/Dispatch.h"
#include "store/StoreLeftoverSweeper.h"
#include "support/TempDir.h"

namespace folivo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using Sweeper = DocumentStoreTest;

void write(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Gives the entry (a link itself, not its target) the modification time `seconds` ago.
void age(const fs::path& path, int seconds) {
    const auto then = Clock::now() - std::chrono::seconds(seconds);
    const auto since = then.time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec times[2] = {{whole.count(), 0}, {whole.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Everything under `root`, made as old as a crash of an earlier process.
void ageAll(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) age(entry.path(), 3600);
    age(root, 3600);
}

TEST_F(Sweeper, RemovesWhatNoCommittedObjectOwnsAndOnlyWhatIsOlderThanTheLaunch) {
    auto firstRun = mainContext();
    auto document = makeDocument(firstRun, "Kept", {11, 12});
    ASSERT_TRUE(manager().save());
    // The sweep runs at a later start, on the store this one saved.
    DocumentManager::resetSharedManagerForTesting();
    const auto page = document->sortedPages().front();
    const auto pageFile = page->image()->filename();
    const auto thumbnail = page->thumbnailPath();
    write(thumbnail);
    const auto folder = documentsDirectory() / "documents";

    // What a save cut off by a kill leaves: folders of a document and of a page never committed,
    // and the temporary file of an atomic write that never got renamed.
    const auto orphanDocument = folder / "0AF1D3C2-ORPHAN";
    write(orphanDocument / "P1" / "I1-page.jpg");
    const auto orphanPage = document->directory() / "ORPHAN-PAGE";
    write(orphanPage / "I2-page.jpg");
    const auto halfWritten = page->directory() / ("." + pageFile.filename().string() + ".Ab12Cd");
    write(halfWritten);
    // A link planted in the folder leads outside: the link goes, what it points at stays.
    TempDir elsewhere;
    write(elsewhere.path() / "precious.txt", "keep");
    fs::create_symlink(elsewhere.path(), folder / "link");
    // Beside the folder, not in it.
    write(documentsDirectory() / "notes.txt");
    ageAll(documentsDirectory());

    // This process's own saves may be writing right now: newer than the launch, left alone, and
    // so is an old folder that holds something new.
    const auto fresh = folder / "FRESH-DOCUMENT";
    write(fresh / "P" / "I-page.jpg");
    const auto oldWithNew = folder / "OLD-WITH-NEW";
    write(oldWithNew / "P" / "I-page.jpg");
    age(oldWithNew, 3600);

    auto owners = StoreLeftoverSweeper::committedOwners(manager());
    ASSERT_TRUE(owners);
    const auto removed = StoreLeftoverSweeper::sweep(folder, *owners, Clock::now() - std::chrono::seconds(60)).removed;

    EXPECT_FALSE(fs::exists(orphanDocument));
    EXPECT_FALSE(fs::exists(orphanPage));
    EXPECT_FALSE(fs::exists(halfWritten));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
    EXPECT_EQ(removed.size(), 4u);

    for (const auto& p : document->sortedPages()) EXPECT_TRUE(fs::exists(p->image()->filename())) << "a committed page's file";
    EXPECT_TRUE(fs::exists(thumbnail));
    EXPECT_TRUE(fs::exists(elsewhere.path() / "precious.txt"));
    EXPECT_TRUE(fs::exists(documentsDirectory() / "notes.txt"));
    EXPECT_TRUE(fs::exists(fresh / "P" / "I-page.jpg"));
    EXPECT_TRUE(fs::exists(oldWithNew / "P" / "I-page.jpg"));
    EXPECT_EQ(pageWidths(document), (std::vector<int>{11, 12}));
}

TEST_F(Sweeper, NothingIsSweptWhenTheStoreCannotBeRead) {
    const auto store = documentsDirectory() / "Archive.sqlite";
    ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
    const auto orphan = documentsDirectory() / "documents" / "ORPHAN" / "P" / "I-page.jpg";
    write(orphan);
    ageAll(documentsDirectory() / "documents");

    // A FIFO in the store's place is refused at once instead of hanging the opening.
    EXPECT_FALSE(StoreLeftoverSweeper::committedOwners(manager()));
    ASSERT_TRUE(manager().persistentStoreError());
    EXPECT_NE(manager().persistentStoreError()->localizedDescription().find("not a regular file"), std::string::npos);
    StoreLeftoverSweeper::sweepLeftovers(Clock::now());
    EXPECT_TRUE(fs::exists(orphan));
    EXPECT_TRUE(fs::is_fifo(store)) << "the store file stays as it is";
}

// Runs one statement on the store file, as another program would between two runs.
void changeStore(const fs::path& store, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << (message ? message : "");
    EXPECT_GT(sqlite3_changes(db), 0) << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

std::vector<fs::path> regularFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

// A store emptied, removed or damaged row by row between two runs: the next start's sweep keeps
// every page file a row may still name, says once why, and still removes what it can tell an
// unfinished save left.
struct Damage {
    const char* name;
    enum class File { Kept, Emptied, Removed } file;
    // Run on the kept file; {A}, {B}, {a1} and {a1image} stand for the saved rows' uids.
    std::string sql;
    bool unfinishedSaveGoes;
    const char* reason;
    // The store can claim nothing that is there: what it kept is moved out of later sweeps' way.
    bool setAside = false;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedStoreSweep : public DocumentStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStoreSweep, KeepsEveryPageFileTheRowsMayStillName) {
    const Damage& damage = GetParam();
    const auto folder = documentsDirectory() / "documents";
    const auto store = documentsDirectory() / "Archive.sqlite";
    std::map<std::string, std::string> uids;
    {
        auto a = makeDocument(mainContext(), "A", {11, 12});
        auto b = makeDocument(mainContext(), "B", {13});
        ASSERT_TRUE(manager().save());
        const auto a1 = a->sortedPages().front();
        uids = {{"{A}", a->uid()}, {"{B}", b->uid()}, {"{a1}", a1->uid()}, {"{a1image}", a1->image()->uid()}};
    }
    const auto pageFiles = regularFiles(folder);
    ASSERT_EQ(pageFiles.size(), 3u);
    const auto unfinished = folder / "0AF1D3C2-UNFINISHED" / "P1" / "I1-page.jpg";
    write(unfinished);
    ageAll(folder);

    // The next start, on the store as the damage left it.
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();
    if (damage.file != Damage::File::Kept) {
        for (const char* companion : {"-wal", "-shm"}) fs::remove(fs::path(store.string() + companion));
        if (damage.file == Damage::File::Emptied) fs::resize_file(store, 0);
        else fs::remove(store);
    } else {
        std::string sql = damage.sql;
        for (const auto& [token, uid] : uids)
            for (auto at = sql.find(token); at != std::string::npos; at = sql.find(token)) sql.replace(at, token.size(), uid);
        changeStore(store, sql);
    }
    StoreLeftoverSweeper::sweepLeftovers(Clock::now());

    const auto aside = documentsDirectory() / "documents-kept-1";
    auto whereNow = [&](const fs::path& file) { return damage.setAside ? aside / fs::relative(file, folder) : file; };
    for (const auto& file : pageFiles) EXPECT_TRUE(fs::exists(whereNow(file))) << file;
    EXPECT_EQ(!fs::exists(whereNow(unfinished)), damage.unfinishedSaveGoes);
    Logging::flush();
    const auto lines = sink_->lines();
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Kept") != std::string::npos && line.find("the document store cannot account for") != std::string::npos;
    });
    EXPECT_EQ(warnings, 1) << "one line, not one per file";
    EXPECT_TRUE(logged(damage.reason));
    if (damage.setAside) {
        EXPECT_TRUE(logged("documents-kept-1"));
    }

    // A document saved afterwards makes the store account for something; the start after that
    // still takes nothing of what the damage left.
    RunLoop::main().runUntilIdle();
    makeDocument(mainContext(), "C", {14});
    ASSERT_TRUE(manager().save());
    ageAll(folder);
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();
    StoreLeftoverSweeper::sweepLeftovers(Clock::now());
    for (const auto& file : pageFiles) EXPECT_TRUE(fs::exists(whereNow(file))) << file << " after a later start";
}

INSTANTIATE_TEST_SUITE_P(
    Sweeper, DamagedStoreSweep,
    ::testing::Values(
        Damage{"StoreFileEmptied", Damage::File::Emptied, "", false, "made afresh at this start", true},
        Damage{"StoreFileRemoved", Damage::File::Removed, "", false, "made afresh at this start", true},
        Damage{"EveryDocumentRowDeleted", Damage::File::Kept, "DELETE FROM Document", false, "holds no documents", true},
        Damage{"PageOfAMissingDocument", Damage::File::Kept, "DELETE FROM Document WHERE uid = '{B}'", true,
               "1 page belongs to no stored document"},
        Damage{"PageWithoutUid", Damage::File::Kept, "UPDATE DocumentPage SET uid = NULL WHERE uid = '{a1}'", true,
               "1 page has no uid"},
        Damage{"DocumentWithoutUid", Damage::File::Kept, "UPDATE Document SET uid = NULL WHERE uid = '{B}'", false,
               "1 document has no uid"},
        Damage{"PageImageWithoutUid", Damage::File::Kept, "UPDATE DocumentPageImage SET uid = NULL WHERE uid = '{a1image}'",
               true, "1 page image has no uid"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Copies of handed-over files whose import or scan a quit or a kill cut off: what is older than
// the launch goes, what this run was handed stays, and nothing outside the inbox is touched.
TEST_F(Sweeper, InboxCopiesOlderThanTheLaunchGo) {
    const auto inbox = documentsDirectory() / "Inbox";
    const auto leftPDF = inbox / "statement.pdf";
    const auto leftPhoto = inbox / "portrait-1.jpg";
    const auto launchFile = inbox / "handed-at-launch.jpg";
    write(leftPDF);
    write(leftPhoto);
    write(launchFile);
    TempDir elsewhere;
    write(elsewhere.path() / "precious.txt", "keep");
    fs::create_symlink(elsewhere.path() / "precious.txt", inbox / "link.jpg");
    ageAll(inbox);
    const auto fresh = inbox / "being-copied.jpg";
    write(fresh);

    StoreLeftoverSweeper::sweepInboxLeftovers(Clock::now(), launchFile);
    EXPECT_FALSE(fs::exists(leftPDF));
    EXPECT_FALSE(fs::exists(leftPhoto));
    EXPECT_FALSE(fs::exists(fs::symlink_status(inbox / "link.jpg")));
    EXPECT_TRUE(fs::exists(launchFile)) << "the file this launch was handed";
    EXPECT_TRUE(fs::exists(fresh)) << "a copy this run is making";
    EXPECT_TRUE(fs::exists(elsewhere.path() / "precious.txt"));
    EXPECT_TRUE(fs::is_directory(inbox));
    EXPECT_TRUE(logged("Removed a handed-over file left by an earlier run"));

    // A link in the inbox's place leads nowhere the sweep goes.
    fs::remove_all(inbox);
    fs::create_symlink(elsewhere.path(), inbox);
    ageAll(elsewhere.path());
    StoreLeftoverSweeper::sweepInboxLeftovers(Clock::now());
    EXPECT_TRUE(fs::exists(elsewhere.path() / "precious.txt"));
}

}  // namespace
}  // namespace folivo::test
