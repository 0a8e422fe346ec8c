// The crash-report client's local log: every record kept in one file, which stays within its bound.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "CrashReporting/CrashReporter.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/UTF8.h"
#include "support/DataRoot.h"
#include "support/FileCalls.h"

namespace {

namespace fs = std::filesystem;
namespace filecalls = folivo::test::filecalls;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Numbered lines, as many as `size` bytes hold.
std::string numberedLines(std::size_t size) {
    std::string lines;
    for (int i = 0;; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        if (lines.size() + line.size() > size) return lines;
        lines += line;
    }
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CrashReporterTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        reporter().reset();
    }
    void TearDown() override {
        reporter().reset();
        DataRootTest::TearDown();
    }
    static CrashReporter& reporter() { return CrashReporter::sharedReporter(); }
    static fs::path logFile() { return reporter().logFilePath(); }
    // Puts `text` in the log's place, and nothing else in its folder.
    static void plantLog(const std::string& text) {
        fs::remove_all(logFile().parent_path());
        fs::create_directories(logFile().parent_path());
        std::ofstream(logFile(), std::ios::binary) << text;
    }
};

TEST_F(CrashReporterTest, ALogLeftFarPastTheBoundIsCutToItsNewestLinesAtTheFirstRecord) {
    // 20 MB of numbered lines, as a long use before the bound, or a planted file, leaves it.
    fs::create_directories(logFile().parent_path());
    {
        std::ofstream planted(logFile(), std::ios::binary);
        const std::string filler(90, '.');
        for (int i = 0; i < 210'000; ++i) planted << "line " << i << ' ' << filler << '\n';
    }
    ASSERT_GT(fs::file_size(logFile()), 20'000'000u);

    reporter().startWithAPIKey("key");
    reporter().log("after the start");

    const std::string log = contents(logFile());
    EXPECT_LE(log.size(), CrashReporter::kMaximumLogSize);
    EXPECT_GE(log.size(), CrashReporter::kMaximumLogSize / 2 - 200) << "the newest half is kept";
    EXPECT_EQ(log.rfind("line ", 0), 0u) << "it begins with a whole line";
    EXPECT_TRUE(log.ends_with("line 209999 " + std::string(90, '.') + "\nstart\nafter the start\n"));
}

TEST_F(CrashReporterTest, TheLogNeverPassesItsBoundKeepsTheNewestRecordsAndCutsOneLongerThanTheBound) {
    constexpr std::uint64_t kBound = 4096;
    reporter().setMaximumLogSize(kBound);
    std::uintmax_t largest = 0;
    for (int i = 0; i < 2000; ++i) {
        reporter().log("record " + std::to_string(i));
        largest = std::max(largest, fs::file_size(logFile()));
    }
    EXPECT_LE(largest, kBound);
    const std::string log = contents(logFile());
    EXPECT_GE(log.size(), kBound / 2 - 20);
    EXPECT_EQ(log.rfind("record ", 0), 0u);
    EXPECT_TRUE(log.ends_with("record 1998\nrecord 1999\n"));
    EXPECT_EQ(namesIn(logFile().parent_path()), std::vector<std::string>{"crash-log.txt"}) << "nothing left beside it";

    // A record longer than the bound: cut to it, on a whole character, and the only one left.
    std::string wide;
    while (wide.size() < 3 * kBound) wide += "\xc3\xa9";  // é
    reporter().log("x" + wide);
    const std::string cut = contents(logFile());
    EXPECT_EQ(cut.size(), kBound);
    EXPECT_TRUE(cut.ends_with("\n"));
    EXPECT_TRUE(UTF8::isValid(cut));
    EXPECT_EQ(cut.rfind("x\xc3\xa9", 0), 0u);
    reporter().log("next");
    EXPECT_EQ(contents(logFile()), "next\n") << "the cut record is no whole line within half the bound";
}

// A kill at any moment of a cut, at each of its file calls in turn, leaves the log as it was or as
// cut, never short of a line; at most a temporary file of the log's stays beside it.
TEST_F(CrashReporterTest, AKillAtAnyFileCallOfACutLosesNoLine) {
    constexpr std::uint64_t kBound = 4096;
    reporter().setMaximumLogSize(kBound);
    const std::string before = numberedLines(kBound);
    plantLog(before);
    reporter().log("the record");
    const std::string after = contents(logFile());
    ASSERT_TRUE(after.size() <= kBound / 2 + 11 && after.ends_with("\nthe record\n")) << "a cut, to its newest lines";

    // The child's ends: killed at the call, or through with the record.
    constexpr int kKilled = 41, kThrough = 42;
    constexpr int kMostCalls = 500;
    bool through = false;
    int killAt = 1;
    for (; killAt <= kMostCalls && !through; ++killAt) {
        SCOPED_TRACE("killed at file call " + std::to_string(killAt));
        plantLog(before);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            filecalls::exitAtCall(killAt, kKilled);
            reporter().log("the record");
            ::_exit(kThrough);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == kKilled || WEXITSTATUS(status) == kThrough)) << status;
        through = WEXITSTATUS(status) == kThrough;
        const std::string log = contents(logFile());
        EXPECT_TRUE(log == before || log == after) << log.size() << " bytes:\n" << log;
        for (const auto& name : namesIn(logFile().parent_path())) {
            if (name == "crash-log.txt") continue;
            EXPECT_EQ(NSFileManager::temporaryFileDestinationName(name), "crash-log.txt") << name;
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(through) << "no cut ended within " << kMostCalls << " file calls";
    EXPECT_GT(killAt, 10) << "the calls were not seen";
}

// A cut whose file calls fail leaves the log as it was, and nothing beside it.
TEST_F(CrashReporterTest, ACutThatFailsLeavesTheLogAsItWas) {
    constexpr std::uint64_t kBound = 4096;
    const std::string before = numberedLines(kBound);
    for (const std::string_view failing : {"write", "fsync", "renameat"}) {
        SCOPED_TRACE(failing);
        reporter().reset();
        reporter().setMaximumLogSize(kBound);
        plantLog(before);
        const auto thread = std::this_thread::get_id();
        int failed = 0;
        filecalls::failCalls([&](const filecalls::FileCall& call) {
            if (call.function != failing || std::this_thread::get_id() != thread) return 0;
            ++failed;
            return EIO;
        });
        reporter().log("the record");
        filecalls::failCalls(nullptr);
        EXPECT_GT(failed, 0);
        EXPECT_EQ(contents(logFile()), before);
        EXPECT_EQ(namesIn(logFile().parent_path()), std::vector<std::string>{"crash-log.txt"});
    }
}

}  // namespace
