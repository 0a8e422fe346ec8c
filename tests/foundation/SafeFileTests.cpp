#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/SafeFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using folivo::test::TempDir;

struct Trap {
    const char* name;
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
    for (const Trap& trap : kTraps) {
        SCOPED_TRACE(trap.name);
        TempDir dir;
        fs::path outside = dir.path() / "outside.txt";
        std::ofstream(outside) << "keep";
        fs::path at = dir.path() / "file";
        trap.plant(at, outside);

        SafeFile::Refusal refusal;
        EXPECT_FALSE(SafeFile::read(at, 1024, &refusal));
        EXPECT_EQ(refusal.reason, trap.reason);
        if (std::string(trap.name) != "missing") {
            EXPECT_FALSE(SafeFile::append(at, "x", &refusal));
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
    EXPECT_FALSE(SafeFile::read(file, 7, &refusal));
    EXPECT_EQ(refusal.code, EFBIG);
    EXPECT_EQ(SafeFile::read(file, 8).value_or(""), "one\ntwo\n");
}

TEST(SafeFileTest, AppendsBeneathARootMakeTheirFoldersAndNeverLeaveTheRoot) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    ASSERT_TRUE(SafeFile::append(root, "Library/Caches/Log/log.txt", "one\n"));
    ASSERT_TRUE(SafeFile::append(root, "Library/Caches/Log/log.txt", "two\n"));
    EXPECT_EQ(SafeFile::read(root / "Library/Caches/Log/log.txt").value_or(""), "one\ntwo\n");

    // A folder on the way that is a link, and a way up, are refused.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, root / "Library/Linked");
    SafeFile::Refusal refusal;
    EXPECT_FALSE(SafeFile::append(root, "Library/Linked/log.txt", "x", &refusal));
    EXPECT_NE(refusal.reason.find("Linked"), std::string::npos) << refusal.reason;
    EXPECT_FALSE(SafeFile::append(root, "../outside/log.txt", "x", &refusal));
    EXPECT_FALSE(SafeFile::appendWithin(root, "Library/Linked/log.txt", "x", 4, &refusal));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(SafeFileTest, AnAppendWithinABoundFirstDropsTheOldestLinesKeepingWholeOnes) {
    struct Case {
        const char* name;
        std::string before, bytes;
        std::uint64_t bound;
        std::string after;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.before.empty()) std::ofstream(dir.path() / "log.txt", std::ios::binary) << c.before;
        ASSERT_TRUE(SafeFile::appendWithin(dir.path(), "log.txt", c.bytes, c.bound));
        EXPECT_EQ(SafeFile::read(dir.path() / "log.txt").value_or("unreadable"), c.after);
    }
}

}  // namespace
