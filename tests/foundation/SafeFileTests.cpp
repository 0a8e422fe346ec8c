/*
 * Plants files that are not ordinary files where SafeFile expects one, and checks how SafeFile
 * reads, appends, and appends within a size bound. Traps are FIFOs, symbolic links, directories
 * and missing files. For each, read, append and appendWithin must refuse with a reason, and a file
 * outside must stay unchanged. The other tests cover the read cap and appends beneath a root,
 * which create missing folders and refuse links and a way up. They also cover how appendWithin
 * drops the oldest whole lines to stay within its bound, and how it treats hard links and
 * temporary files left beside the log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/NSFileManager.h"
#include "Foundation/SafeFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using folivo::test::TempDir;

// One trap per kTraps entry: plant creates it at the given path, and reason is the exact refusal
// text that read must report.
struct Trap {
    const char* name;
    // The second path is the file outside the trap; only the link trap that points out of the root
    // uses it.
    void (*plant)(const fs::path& at, const fs::path& outside);
    const char* reason;
};

// Each trap stands where the app expects an ordinary file; none may hang, exhaust memory or
// reach the outside file.
const Trap kTraps[] = {
    {"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
     "is not a regular file"},
    {"link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
     "is a symbolic link"},
    {"link out of the root", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
     "is a symbolic link"},
    {"directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, "is not a regular file"},
    {"missing", [](const fs::path&, const fs::path&) {}, "no such file"},
};

TEST(SafeFileTest, ReadsAndAppendsRefuseEveryTrap) {
    // Each trap gets its own TempDir, so one trap's leftovers cannot change the next one's result.
    for (const Trap& trap : kTraps) {
        SCOPED_TRACE(trap.name);
        TempDir dir;
        fs::path outside = dir.path() / "outside.txt";
        // Holds keep, so any write that follows a link to it shows up in the final check.
        std::ofstream(outside) << "keep";
        fs::path at = dir.path() / "file";
        trap.plant(at, outside);

        SafeFile::Refusal refusal;
        EXPECT_FALSE(SafeFile::read(at, 1024, &refusal));
        EXPECT_EQ(refusal.reason, trap.reason);
        // A missing file is skipped for the append calls, because append creates a file that does
        // not exist yet.
        if (std::string(trap.name) != "missing") {
            EXPECT_FALSE(SafeFile::append(at, "x", &refusal));
            // A bound of 4 with one new byte would not need a cut; the refusal has to come from
            // the trap itself.
            EXPECT_FALSE(SafeFile::appendWithin(dir.path(), "file", "x", 4, &refusal));
        }
        std::ifstream in(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    }
}

TEST(SafeFileTest, ReadHonoursItsCapAndAppendCreatesAndExtends) {
    TempDir dir;
    fs::path file = dir.path() / "log.txt";
    ASSERT_TRUE(SafeFile::append(file, "one\n"));
    ASSERT_TRUE(SafeFile::append(file, "two\n"));
    EXPECT_EQ(SafeFile::read(file).value_or(""), "one\ntwo\n");

    SafeFile::Refusal refusal;
    // The file is 8 bytes. A cap of 7 refuses with EFBIG, and a cap of 8 reads it whole, so the
    // cap is the largest size still allowed.
    EXPECT_FALSE(SafeFile::read(file, 7, &refusal));
    EXPECT_EQ(refusal.code, EFBIG);
    EXPECT_EQ(SafeFile::read(file, 8).value_or(""), "one\ntwo\n");
}

TEST(SafeFileTest, AppendsBeneathARootMakeTheirFoldersAndNeverLeaveTheRoot) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    // The folders Library, Caches and Log do not exist yet; append with a root and a relative path
    // creates them.
    ASSERT_TRUE(SafeFile::append(root, "Library/Caches/Log/log.txt", "one\n"));
    ASSERT_TRUE(SafeFile::append(root, "Library/Caches/Log/log.txt", "two\n"));
    EXPECT_EQ(SafeFile::read(root / "Library/Caches/Log/log.txt").value_or(""), "one\ntwo\n");

    // A folder on the way that is a link, and a way up, are refused.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, root / "Library/Linked");
    SafeFile::Refusal refusal;
    EXPECT_FALSE(SafeFile::append(root, "Library/Linked/log.txt", "x", &refusal));
    // The refusal reason names the folder on the way that is a link.
    EXPECT_NE(refusal.reason.find("Linked"), std::string::npos) << refusal.reason;
    // A relative path that climbs out with .. is refused before anything is written.
    EXPECT_FALSE(SafeFile::append(root, "../outside/log.txt", "x", &refusal));
    EXPECT_FALSE(SafeFile::appendWithin(root, "Library/Linked/log.txt", "x", 4, &refusal));
    // No refused call created anything in the outside folder.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(SafeFileTest, AnAppendWithinABoundFirstDropsTheOldestLinesKeepingWholeOnes) {
    struct Case {
        const char* name;
        std::string before, bytes;
        std::uint64_t bound;
        std::string after;
    };
    // Each case gives the old content, the bytes to append, the bound and the expected file. In
    // the past it case, 15 old bytes plus 2 new bytes exceed 16. The oldest lines are dropped up
    // to a line start, so only 3333 with its newline is kept before 4. In the filled exactly case,
    // 5 plus 5 equals the bound of 10, so nothing is dropped.
    const Case cases[] = {
        {"room left", "a\nb\n", "c\n", 10, "a\nb\nc\n"},
        {"filled to the bound exactly", "aaaa\n", "bbbb\n", 10, "aaaa\nbbbb\n"},
        {"past it: the newest half, from a line's start", "1111\n2222\n3333\n", "4\n", 16, "3333\n4\n"},
        {"the half begins a line", "aaa\nbbb\n", "c\n", 8, "bbb\nc\n"},
        {"the half is one line's end only", "a\n" + std::string(20, 'y') + "\n", "z\n", 20, "z\n"},
        {"long bytes leave less", "aaaa\nbbbb\ncccc\n", "dddddddd\n", 16, "cccc\ndddddddd\n"},
        {"bytes the size of the bound", "aaaa\n", "bbbbbbb\n", 8, "bbbbbbb\n"},
        {"a file far past it", std::string(1000, 'o') + "\nold\n", "new\n", 10, "old\nnew\n"},
        {"no file yet", "", "new\n", 10, "new\n"},
        // A write cut off before its newline: the new line begins a line of its own.
        {"a last line without its newline", "a\nb", "c\n", 10, "a\nb\nc\n"},
        {"that newline filling the bound exactly", "aaaa", "bbbb\n", 10, "aaaa\nbbbb\n"},
        {"that newline taking it past the bound", "aaaa\nbbb", "cc\n", 11, "bbb\ncc\n"},
        {"the kept lines' last one without its newline", "1111\n2222\n333", "4\n", 14, "333\n4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An empty before means no file is written, so the no file yet case starts with no log at
        // all.
        if (!c.before.empty()) std::ofstream(dir.path() / "log.txt", std::ios::binary) << c.before;
        // In the case that takes it past the bound, the newline added after bbb counts: 8 old
        // bytes, plus 1, plus 3 new bytes gives 12, over 11.
        ASSERT_TRUE(SafeFile::appendWithin(dir.path(), "log.txt", c.bytes, c.bound));
        EXPECT_EQ(SafeFile::read(dir.path() / "log.txt").value_or("unreadable"), c.after);
    }
}

// Another name elsewhere would keep the old file if it were replaced: such a file grows instead.
TEST(SafeFileTest, AFileWithAnotherLinkIsAppendedToNotCut) {
    TempDir dir;
    const fs::path log = dir.path() / "log.txt";
    std::ofstream(log, std::ios::binary) << "1111\n2222\n3333\n";
    const fs::path other = dir.path() / "other.txt";
    // A second name for the same file, which a replacement would leave pointing at the old
    // content.
    fs::create_hard_link(log, other);
    ASSERT_TRUE(SafeFile::appendWithin(dir.path(), "log.txt", "4\n", 16));
    // Still the same file, so the log was extended in place rather than replaced.
    EXPECT_TRUE(fs::equivalent(log, other));
    // 15 old bytes plus 2 new bytes exceed the bound of 16, but nothing was dropped.
    EXPECT_EQ(SafeFile::read(other).value_or("unreadable"), "1111\n2222\n3333\n4\n");
}

// A cut that an ended process began and a kill stopped leaves a temporary file of the log beside it:
// the next cut removes that and nothing else.
TEST(SafeFileTest, ACutRemovesOnlyTheLogsTemporaryFilesOfEndedProcesses) {
    TempDir dir;
    const fs::path log = dir.path() / "log.txt";
    std::ofstream(log, std::ios::binary) << "1111\n2222\n3333\n";
    // Builds a name beside the log in the form a cut recognises as a temporary file of the given
    // file.
    const auto temporaryOf = [&](const std::string& name, const std::string& unique) {
        return dir.path() / ("." + name + ".0123456789abcdef-" + unique + ".folivo-partial");
    };
    const fs::path ended = temporaryOf("log.txt", "Ab12Cd");
    std::ofstream(ended) << "3333\n4\n";
    const fs::path ofAnotherFile = temporaryOf("other.txt", "Ab12Cd");
    std::ofstream(ofAnotherFile) << "other";
    const fs::path outside = dir.path() / "outside.txt";
    std::ofstream(outside) << "keep";
    const fs::path link = temporaryOf("log.txt", "Lnk123");
    // Has the temporary form of the log but is a link out of the directory; the cut must leave it
    // and its target alone.
    fs::create_symlink(outside, link);
    std::string own;
    // A temporary file that this process creates beside the log; the cut must not remove it.
    const int fd = NSFileManager::createTemporaryFileBeside(log, own);
    ASSERT_GE(fd, 0);
    ::close(fd);

    ASSERT_TRUE(SafeFile::appendWithin(dir.path(), "log.txt", "5\n", 16));
    // The cut kept 3333 and added 5, and the leftover that held other content played no part in
    // the result.
    EXPECT_EQ(SafeFile::read(log).value_or("unreadable"), "3333\n5\n");
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(ofAnotherFile));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(SafeFile::read(outside).value_or("unreadable"), "keep");
    EXPECT_TRUE(fs::exists(own)) << "this process's own";
}

}  // namespace
