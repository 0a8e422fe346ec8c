// The crash-report client's local log: every record kept in one file, which stays within its bound.

#include <gtest/gtest.h>

#include <fstream>

#include "CrashReporting/CrashReporter.h"
#include "Foundation/UTF8.h"
#include "support/DataRoot.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

}  // namespace
