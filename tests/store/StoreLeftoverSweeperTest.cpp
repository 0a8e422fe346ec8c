// The start-up sweep of what unfinished saves and damaged stores leave under Documents/documents.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "StoreTestSupport.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/SafeFile.h"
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

// The name an atomic write of another process gives its temporary file, beside `destination`.
fs::path anotherProcessesTemporaryFile(const fs::path& destination, const std::string& unique = "Ab12Cd") {
    return destination.parent_path() / ("." + destination.filename().string() + ".0123456789abcdef-" + unique + ".folivo-partial");
}

std::string contentOf(const fs::path& path) { return SafeFile::read(path).value_or("(unreadable)"); }

std::map<fs::path, std::string> regularFiles(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder)] = contentOf(entry.path());
    return files;
}

TEST_F(Sweeper, DeletesOnlyInterruptedWritesAndSetsAsideWhatNoRowNames) {
    auto firstRun = mainContext();
    auto document = makeDocument(firstRun, "Kept", {11, 12});
    ASSERT_TRUE(manager().save());
    // The sweep runs at a later start, on the store this one saved.
    DocumentManager::resetSharedManagerForTesting();
    const auto page = document->sortedPages().front();
    const auto pageFile = page->image()->filename();
    const auto thumbnail = page->thumbnailPath();
    write(thumbnail, "thumbnail");
    const auto folder = documentsDirectory() / "documents";

    // What saves cut off by a kill leave: folders of a document and of a page never committed, the
    // temporary file of an atomic write that never got renamed, and a page folder that holds
    // nothing else.
    const auto orphanDocument = folder / "0AF1D3C2-ORPHAN";
    write(orphanDocument / "P1" / "I1-page.jpg", "orphan page");
    const auto orphanPage = document->directory() / "ORPHAN-PAGE";
    write(orphanPage / "I2-page.jpg", "orphan page of a stored document");
    const auto halfWritten = anotherProcessesTemporaryFile(pageFile);
    write(halfWritten);
    const auto onlyHalfWritten = document->directory() / "HALF-PAGE";
    write(anotherProcessesTemporaryFile(onlyHalfWritten / "I3-page.jpg"));
    // What carries no proof of being an unfinished write: a temporary file named as other programs
    // name theirs, and an odd file in a stored page's folder.
    const auto foreignTemporary = page->directory() / ("." + pageFile.filename().string() + ".Ab12Cd");
    write(foreignTemporary, "maybe a page");
    const auto oddFile = page->directory() / "notes.txt";
    write(oddFile, "odd");
    // A link planted in the folder leads outside: the link is set aside, what it points at stays.
    TempDir elsewhere;
    write(elsewhere.path() / "precious.txt", "keep");
    fs::create_symlink(elsewhere.path(), folder / "link");
    // Beside the folder, not in it.
    write(documentsDirectory() / "notes.txt");

    StoreLeftoverSweeper::sweepLeftovers();

    EXPECT_FALSE(fs::exists(halfWritten));
    const auto aside = documentsDirectory() / "documents-kept-1";
    const std::pair<fs::path, std::string> setAside[] = {
        {orphanDocument / "P1" / "I1-page.jpg", "orphan page"},
        {orphanPage / "I2-page.jpg", "orphan page of a stored document"},
        // Written for a file that is not there and that no row names: maybe all that is left of a page.
        {anotherProcessesTemporaryFile(onlyHalfWritten / "I3-page.jpg"), "x"},
        {foreignTemporary, "maybe a page"},
        {oddFile, "odd"},
    };
    for (const auto& [path, content] : setAside) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_EQ(contentOf(aside / fs::relative(path, folder)), content) << path;
    }
    EXPECT_TRUE(fs::is_symlink(aside / "link"));
    EXPECT_EQ(contentOf(elsewhere.path() / "precious.txt"), "keep");
    EXPECT_TRUE(fs::exists(documentsDirectory() / "notes.txt"));
    EXPECT_EQ(contentOf(thumbnail), "thumbnail");
    EXPECT_EQ(pageWidths(document), (std::vector<int>{11, 12}));
    EXPECT_TRUE(logged("Set 6 entries under " + folder.string() + " aside in " + aside.string()));
    EXPECT_TRUE(logged("Removed a write an ended run never finished: " + halfWritten.string()));
}

// A crash can keep an ended run's temporary file whole, and the row committed after its rename, yet
// take the rename back. The name of such a file proves only that it was never renamed: it goes only
// where the file it was written for is there, it is moved into the place when a row names the page
// image, and it is set aside otherwise. A thumbnail's goes when a row names its page: a thumbnail is
// made again from the page, and a whole write of one may be of the page before a rotation. What the
// first start moves into place, the next one leaves.
TEST_F(Sweeper, MovesAnEndedRunsWriteIntoTheEmptyPlaceARowNames) {
    auto firstRun = mainContext();
    auto document = makeDocument(firstRun, "Kept", {11, 12, 13, 14});
    ASSERT_TRUE(manager().save());
    const auto pages = document->sortedPages();
    ASSERT_EQ(pages.size(), 4u);
    DocumentManager::resetSharedManagerForTesting();
    const auto folder = documentsDirectory() / "documents";
    const auto aside = documentsDirectory() / "documents-kept-1";
    const auto pageFile = pages[0]->image()->filename();
    const std::string pageBytes = contentOf(pageFile);

    // The saved page whose rename was lost.
    fs::rename(pageFile, anotherProcessesTemporaryFile(pageFile));
    // Thumbnails of a stored page, whole, one of them written twice: none takes the empty place.
    const std::vector<fs::path> thumbnailWrites{anotherProcessesTemporaryFile(pages[0]->thumbnailPath()),
                                                anotherProcessesTemporaryFile(pages[1]->miniThumbnailPath(), "Copy01"),
                                                anotherProcessesTemporaryFile(pages[1]->miniThumbnailPath(), "Copy02")};
    for (const auto& path : thumbnailWrites) write(path, "thumbnail of the page before its rotation");
    // Two writes for one place: one goes there, and the other, which may hold the later bytes, is kept.
    const auto twiceWritten = pages[3]->image()->filename();
    fs::remove(twiceWritten);
    const std::map<std::string, std::string> copies{{"Copy01", "one copy"}, {"Copy02", "another copy"}};
    for (const auto& [unique, content] : copies) write(anotherProcessesTemporaryFile(twiceWritten, unique), content);
    // Cut off, or overtaken by a later write: the file it was written for is there.
    const auto overtaken = anotherProcessesTemporaryFile(pages[1]->image()->filename());
    write(overtaken, "cut off");
    // A link in the place is not the file it was written for.
    TempDir elsewhere;
    write(elsewhere.path() / "target", "target");
    fs::create_symlink(elsewhere.path() / "target", pages[1]->thumbnailPath());
    const auto besideALink = anotherProcessesTemporaryFile(pages[1]->thumbnailPath());
    write(besideALink, "beside a link");
    // Written for a file no row names, and for a page's folder, which no file may take.
    const auto unnamed = anotherProcessesTemporaryFile(pages[1]->directory() / "UNNAMED-page.jpg");
    write(unnamed, "unnamed");
    fs::remove_all(pages[2]->directory());
    const auto forAFolder = anotherProcessesTemporaryFile(pages[2]->directory());
    write(forAFolder, "not a folder");
    ageAll(documentsDirectory());

    StoreLeftoverSweeper::sweepLeftovers();
    EXPECT_EQ(contentOf(pageFile), pageBytes);
    for (const auto& path : thumbnailWrites) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_TRUE(logged("Removed a write an ended run never finished: " + path.string())) << path;
    }
    EXPECT_FALSE(fs::exists(pages[0]->thumbnailPath()));
    EXPECT_FALSE(fs::exists(pages[1]->miniThumbnailPath()));
    const std::string placedCopy = contentOf(twiceWritten);
    const std::string keptCopy = placedCopy == copies.at("Copy01") ? "Copy02" : "Copy01";
    EXPECT_EQ(placedCopy, copies.at(keptCopy == "Copy01" ? "Copy02" : "Copy01"));
    EXPECT_EQ(pageWidths(document), (std::vector<int>{11, 12, -1, -1}));
    EXPECT_FALSE(fs::exists(overtaken));
    EXPECT_FALSE(fs::exists(pages[2]->directory())) << "no file in a page folder's place";
    EXPECT_TRUE(fs::is_symlink(pages[1]->thumbnailPath()));
    EXPECT_EQ(contentOf(elsewhere.path() / "target"), "target");
    const std::map<fs::path, std::string> keptAside{
        {fs::relative(anotherProcessesTemporaryFile(twiceWritten, keptCopy), folder), copies.at(keptCopy)},
        {fs::relative(unnamed, folder), "unnamed"},
        {fs::relative(besideALink, folder), "beside a link"},
        {fs::relative(forAFolder, folder), "not a folder"}};
    EXPECT_EQ(regularFiles(aside), keptAside);
    EXPECT_TRUE(logged("Moved " + anotherProcessesTemporaryFile(pageFile).string() + " into place as " + pageFile.string()));

    // The next start finds every file in place.
    DocumentManager::resetSharedManagerForTesting();
    ageAll(documentsDirectory());
    StoreLeftoverSweeper::sweepLeftovers();
    EXPECT_EQ(contentOf(pageFile), pageBytes);
    EXPECT_EQ(contentOf(twiceWritten), placedCopy);
    EXPECT_FALSE(fs::exists(documentsDirectory() / "documents-kept-2"));
}

// The sweep runs while this process may already be saving: files of objects it inserted, whose rows
// are not committed yet, and its own temporary files stay, however old their dates look.
TEST_F(Sweeper, LeavesWhatThisProcessIsSavingAlone) {
    auto firstRun = mainContext();
    auto stored = makeDocument(firstRun, "Stored", {11});
    ASSERT_TRUE(manager().save());
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();

    auto context = manager().privateManagedObjectContext();
    std::vector<fs::path> saving;
    context->performBlockAndWait([&] {
        auto document = manager().createDocumentInManagedObjectContext(context);
        auto newDocumentPage = document->addPageWithImage(picture(12));
        auto storedDocument = Document::instanceWithObjectIDInManagedObjectContext(stored->objectID(), context);
        ASSERT_TRUE(storedDocument);
        auto newPageOfStored = storedDocument->addPageWithImage(picture(13));
        for (const auto& page : {newDocumentPage, newPageOfStored}) {
            saving.push_back(page->image()->filename());
            saving.push_back(page->thumbnailPath());
        }
    });
    for (const auto& path : saving) write(path, "being saved");
    std::string temporary;
    const int fd = NSFileManager::createTemporaryFileBeside(stored->sortedPages().front()->thumbnailPath(), temporary);
    ASSERT_GE(fd, 0);
    ::close(fd);
    saving.push_back(temporary);
    // A clock set back after the launch makes them look as old as any leftover.
    ageAll(documentsDirectory());

    StoreLeftoverSweeper::sweepLeftovers();
    for (const auto& path : saving) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(documentsDirectory() / "documents-kept-1"));
}

TEST_F(Sweeper, NothingIsTouchedWhenTheStoreCannotBeRead) {
    const auto store = documentsDirectory() / "Archive.sqlite";
    ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
    const auto orphan = documentsDirectory() / "documents" / "ORPHAN" / "P" / "I-page.jpg";
    write(orphan);

    // A FIFO in the store's place is refused at once instead of hanging the opening.
    EXPECT_FALSE(StoreLeftoverSweeper::committedOwners(manager()));
    ASSERT_TRUE(manager().persistentStoreError());
    EXPECT_NE(manager().persistentStoreError()->localizedDescription().find("not a regular file"), std::string::npos);
    StoreLeftoverSweeper::sweepLeftovers();
    EXPECT_TRUE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(documentsDirectory() / "documents-kept-1"));
    EXPECT_TRUE(fs::is_fifo(store)) << "the store file stays as it is";
}

// Runs statements on the store file, as another program would between two runs; the number of rows
// they changed.
int changeStore(const fs::path& store, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << (message ? message : "");
    const int changes = sqlite3_total_changes(db);
    sqlite3_free(message);
    sqlite3_close(db);
    return changes;
}

// The store damaged, emptied or replaced between two runs, after pages were saved.
struct Damage {
    const char* name;
    enum class Store { Changed, Emptied, Removed, OlderCopy } store;
    // Run on the store when it is changed; {A}, {B}, {a1} and {a1image} stand for the saved rows' uids.
    std::string sql;
    // What the log says of what was set aside; nullptr when every page file is still named.
    const char* logged;
    bool keptNameTaken = false;  // a file already bears the name documents-kept-1
    bool futureDates = false;    // the page files are dated a day ahead of the clock
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedStoreSweep : public DocumentStoreTest, public ::testing::WithParamInterface<Damage> {};

// No start loses a page file: each is found, byte for byte, where it was or set aside under the same
// path in a documents-kept folder, after every one of several starts, while documents are saved in
// between; only the unfinished write goes.
TEST_P(DamagedStoreSweep, NoStartLosesAPageFile) {
    const Damage& damage = GetParam();
    const auto folder = documentsDirectory() / "documents";
    const auto store = documentsDirectory() / "Archive.sqlite";
    const auto olderCopy = documentsDirectory() / "older-copy.sqlite";
    std::map<std::string, std::string> uids;
    fs::path unfinished;
    {
        auto a = makeDocument(mainContext(), "A", {11, 12});
        ASSERT_TRUE(manager().save());
        changeStore(store, "VACUUM INTO '" + olderCopy.string() + "'");
        auto b = makeDocument(mainContext(), "B", {13});
        ASSERT_TRUE(manager().save());
        for (const auto& document : {a, b}) {
            for (const auto& page : document->sortedPages()) {
                write(page->thumbnailPath(), "thumbnail of " + page->uid());
                write(page->miniThumbnailPath(), "mini thumbnail of " + page->uid());
            }
        }
        const auto a1 = a->sortedPages().front();
        uids = {{"{A}", a->uid()}, {"{B}", b->uid()}, {"{a1}", a1->uid()}, {"{a1image}", a1->image()->uid()}};
        unfinished = anotherProcessesTemporaryFile(a1->image()->filename());
    }
    const auto pageFiles = regularFiles(folder);
    ASSERT_EQ(pageFiles.size(), 9u);
    write(unfinished);
    if (damage.keptNameTaken) write(documentsDirectory() / "documents-kept-1", "not a folder");
    if (damage.futureDates) {
        const auto tomorrow = Clock::now() + std::chrono::hours(24);
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(tomorrow.time_since_epoch()).count();
        const timespec times[2] = {{whole, 0}, {whole, 0}};
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // The damage, done while the app is not running.
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();
    for (const char* companion : {"-wal", "-shm"}) fs::remove(fs::path(store.string() + companion));
    switch (damage.store) {
    case Damage::Store::Emptied:
        fs::resize_file(store, 0);
        break;
    case Damage::Store::Removed:
        fs::remove(store);
        break;
    case Damage::Store::OlderCopy:
        fs::rename(olderCopy, store);
        break;
    case Damage::Store::Changed: {
        std::string sql = damage.sql;
        for (const auto& [token, uid] : uids)
            for (auto at = sql.find(token); at != std::string::npos; at = sql.find(token)) sql.replace(at, token.size(), uid);
        const int changes = changeStore(store, sql);
        if (!sql.starts_with("DROP")) {
            EXPECT_GT(changes, 0) << sql;
        }
        break;
    }
    }

    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        StoreLeftoverSweeper::sweepLeftovers();
        std::vector<fs::path> places{folder};
        for (const auto& entry : fs::directory_iterator(documentsDirectory()))
            if (entry.is_directory() && entry.path().filename().string().starts_with("documents-kept-")) places.push_back(entry.path());
        for (const auto& [file, content] : pageFiles) {
            int found = 0;
            for (const auto& place : places)
                if (fs::exists(place / file)) {
                    ++found;
                    EXPECT_EQ(contentOf(place / file), content) << place / file;
                }
            EXPECT_EQ(found, 1) << file;
        }
        EXPECT_FALSE(fs::exists(unfinished)) << "the one unfinished write";
        if (start == 1) {
            if (damage.logged) {
                EXPECT_TRUE(logged(damage.logged)) << damage.logged;
            } else {
                EXPECT_FALSE(logged("aside")) << "every page file is still named";
            }
            if (damage.keptNameTaken) {
                EXPECT_EQ(contentOf(documentsDirectory() / "documents-kept-1"), "not a folder");
            }
        }
        // The user saves a document, so the store names something whatever it lost; time passes
        // beyond every file's date before the next start.
        makeDocument(mainContext(), "Saved at start " + std::to_string(start), {14});
        ASSERT_TRUE(manager().save());
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        ageAll(documentsDirectory());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeper, DamagedStoreSweep,
    ::testing::Values(
        Damage{"StoreFileEmptied", Damage::Store::Emptied, "", "made afresh at this start"},
        Damage{"StoreFileRemoved", Damage::Store::Removed, "", "made afresh at this start"},
        Damage{"OlderCopyOfTheStore", Damage::Store::OlderCopy, "", "no stored document, page or page image names them"},
        Damage{"EveryRowDeleted", Damage::Store::Changed,
               "DELETE FROM DocumentPageImage; DELETE FROM DocumentPage; DELETE FROM Document", "holds no documents"},
        Damage{"EveryDocumentRowDeleted", Damage::Store::Changed, "DELETE FROM Document", nullptr},
        Damage{"PageTableDropped", Damage::Store::Changed, "DROP TABLE DocumentPage", "no stored document, page or page image names them"},
        Damage{"EveryPageRowDeleted", Damage::Store::Changed, "DELETE FROM DocumentPage", "no stored document, page or page image names them"},
        Damage{"UidsChanged", Damage::Store::Changed,
               "UPDATE Document SET uid = lower(uid); UPDATE DocumentPage SET uid = lower(uid); "
               "UPDATE DocumentPageImage SET uid = lower(uid)",
               "no stored document, page or page image names them"},
        Damage{"PagesOfAnotherDocument", Damage::Store::Changed,
               "UPDATE DocumentPage SET document = (SELECT Z_PK FROM Document WHERE uid = '{B}')", nullptr},
        Damage{"PageOfAMissingDocument", Damage::Store::Changed, "DELETE FROM Document WHERE uid = '{B}'", nullptr},
        Damage{"PageWithoutImage", Damage::Store::Changed, "UPDATE DocumentPage SET image = NULL WHERE uid = '{a1}'", nullptr},
        Damage{"PageWithoutUid", Damage::Store::Changed, "UPDATE DocumentPage SET uid = NULL WHERE uid = '{a1}'",
               "1 stored row has no uid"},
        Damage{"DocumentWithoutUid", Damage::Store::Changed, "UPDATE Document SET uid = NULL WHERE uid = '{B}'", nullptr},
        Damage{"PageImageWithoutUid", Damage::Store::Changed,
               "UPDATE DocumentPageImage SET uid = NULL WHERE uid = '{a1image}'", "1 stored row has no uid"},
        Damage{"KeptNameTakenByAFile", Damage::Store::Removed, "", "documents-kept-2", true},
        Damage{"FilesDatedAheadOfTheClock", Damage::Store::Removed, "", "made afresh at this start", false, true}),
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
