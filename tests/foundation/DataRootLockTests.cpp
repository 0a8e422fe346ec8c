/*
 * Checks DataRootLock::acquire, which takes a data root that is missing, empty, or laid out as an
 * older root and leaves a mark file in it. It refuses a folder holding other things, a second
 * holder while the first lock is alive, and a mark that is not a regular file. A refusal must
 * leave the folder as it was, which the tests check by comparing a sorted listing taken before and
 * after.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Foundation/NSPathUtilities.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using folivo::test::TempDir;

// Every entry under `folder`, with its size, so that "nothing touched" can be compared.
std::vector<std::string> listing(const fs::path& folder) {
    // Directories count as size 0; the error_code form of file_size keeps an unreadable entry from
    // throwing.
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::error_code ec;
        entries.push_back(entry.path().string() + " " + std::to_string(entry.is_regular_file() ? entry.file_size(ec) : 0));
    }
    // Sorted, so two listings compare equal whatever order the directory walk took.
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(DataRootLockTest, NewEmptyAndOlderRootsAreMarkedAndTaken) {
    // The prepare functions are captureless lambdas, so each converts to the plain function
    // pointer.
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& root);
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"empty", [](const fs::path& root) { fs::create_directories(root); }},
        {"from before the mark",
         [](const fs::path& root) {
             fs::create_directories(root / "Documents");
             std::ofstream(root / "Documents/Archive.sqlite") << "store";
             fs::create_directories(root / "tmp");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto root = dir.path() / "root";
        c.prepare(root);
        std::string error;
        auto lock = DataRootLock::acquire(root, &error);
        ASSERT_TRUE(lock) << error;
        EXPECT_TRUE(fs::is_regular_file(root / DataRootLock::kMarkFileName));
    }
}

TEST(DataRootLockTest, AFolderOfOtherThingsIsRefusedAndLeftAlone) {
    TempDir dir;
    const auto root = dir.path() / "projects";
    fs::create_directories(root / "tmp");
    std::ofstream(root / "tmp/notes.txt") << "mine";
    // Documents here is a file, not a folder, so the layout does not match a data root even though
    // the names do.
    std::ofstream(root / "Documents") << "not a folder";
    const auto before = listing(root);

    std::string error;
    EXPECT_FALSE(DataRootLock::acquire(root, &error));
    EXPECT_NE(error.find("holds other files"), std::string::npos) << error;
    // The refusal message must include the folder's path.
    EXPECT_NE(error.find(root.string()), std::string::npos) << "the message names the folder";
    EXPECT_EQ(listing(root), before);
}

TEST(DataRootLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    TempDir dir;
    const auto root = dir.path() / "root";
    std::string error;
    auto first = DataRootLock::acquire(root, &error);
    ASSERT_TRUE(first) << error;
    const auto before = listing(root);

    EXPECT_FALSE(DataRootLock::acquire(root, &error));
    EXPECT_NE(error.find("in use by another"), std::string::npos) << error;
    EXPECT_EQ(listing(root), before) << "a refused start touches nothing";

    // Dropping the first lock releases the root, so the same path can be taken again.
    first.reset();
    EXPECT_TRUE(DataRootLock::acquire(root, &error)) << error;
}

TEST(DataRootLockTest, AMarkThatIsNotARegularFileIsRefused) {
    TempDir dir;
    const auto root = dir.path() / "root";
    fs::create_directories(root);
    // The mark name points through a link at a device, so it exists but is not a regular file.
    fs::create_symlink("/dev/zero", root / DataRootLock::kMarkFileName);
    std::string error;
    EXPECT_FALSE(DataRootLock::acquire(root, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
