/*
 * Checks the shared environment against faked device, screen, defaults and logging. The tests
 * cover which app version has already launched, how system versions compare, screen scale and JPEG
 * quality, the order of the operation queue, where file logs go and how many are kept, and how the
 * crash-report log writes a message. The fixture resets the fakes and the shared environment after
 * every test, so each test starts from a fresh one.
 */
#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "CrashReporting/CrashReporter.h"
#include "Dispatch/NSOperation.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"
#include "store/FVCrashReportLogger.h"
#include "store/FVEnvironment.h"
#include "support/DataRoot.h"

namespace {

class EnvironmentTest : public folivo::test::DataRootTest {
protected:
    void TearDown() override {
        UIDevice::currentDevice().reset();
        UIScreen::mainScreen().reset();
        FVEnvironment::resetForTesting();
        DataRootTest::TearDown();
    }
    // Bound when the fixture is built, before TearDown resets the shared environment.
    FVEnvironment& env = FVEnvironment::sharedFVEnvironment();
};

TEST_F(EnvironmentTest, FirstLaunchWithVersionAnswersYesOncePerVersionAcrossRestarts) {
    const std::string running = env.version();
    ASSERT_FALSE(running.empty());
    // A version other than the running one answers no and is not recorded in the defaults. The
    // running one answers yes only the first time, and that record outlives a reset of the
    // defaults.
    EXPECT_FALSE(env.firstLaunchWithVersion("0.0.1"));
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("LaunchedWithVersion0.0.1"));
    EXPECT_TRUE(env.firstLaunchWithVersion(running));
    EXPECT_FALSE(env.firstLaunchWithVersion(running));
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(env.firstLaunchWithVersion(running));
}

TEST_F(EnvironmentTest, SystemVersionIsComparedPartByPart) {
    struct Case {
        const char* device;
        const char* required;
        bool expected;
    };
    // Parts compare as numbers, not text, so 10.0 beats 9.3. A missing part counts as zero: 8.1
    // meets 8.1.0, but 7.1 falls short of 7.1.1.
    for (const auto& c : {Case{"8.0.2", "8.0", true}, Case{"8.0.2", "8.1", false}, Case{"10.0", "9.3", true},
                          Case{"9.3", "10.0", false}, Case{"8.1", "8.1.0", true}, Case{"7.1", "7.1.1", false}}) {
        UIDevice::currentDevice().setSystemVersion(c.device);
        EXPECT_EQ(env.isRequiredIOSVersion(c.required), c.expected) << c.device << " vs " << c.required;
    }
}

TEST_F(EnvironmentTest, RetinaMeansScaleTwoExactly) {
    UIScreen::mainScreen().setScale(3.0);
    EXPECT_FALSE(env.isRetina());
    UIScreen::mainScreen().setScale(2.0);
    EXPECT_TRUE(env.isRetina());
    EXPECT_EQ(env.jpegQuality(), 0.75);
}

TEST_F(EnvironmentTest, OperationQueueRunsImportsOneAfterTheOther) {
    auto queue = env.operationQueue();
    EXPECT_EQ(queue, env.operationQueue());
    // running counts the blocks inside their body, so a block that finds it non-zero on entry
    // proves two ran at once. The recorded order must match the order the blocks were added.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    std::mutex orderLock;
    for (int i = 0; i < 8; ++i) {
        queue->addOperationWithBlock([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                std::lock_guard lock(orderLock);
                order.push_back(i);
            }
            running.fetch_sub(1);
        });
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(EnvironmentTest, FileLoggerLivesInCachesLogsAndKeepsAWeek) {
    auto logger = env.fileLogger();
    EXPECT_EQ(logger->logsDirectory(), dataRoot() / "Library" / "Caches" / "Logs");
    // 86400 seconds is one day, so seven daily files keep a week.
    EXPECT_EQ(logger->rollingFrequency(), 86400);
    EXPECT_EQ(logger->maximumNumberOfLogFiles(), 7u);
    // Whatever is logged, the folder stays within a few MB.
    EXPECT_LE(logger->maximumNumberOfLogFiles() * logger->maximumFileSize(), 4u << 20);
}

TEST_F(EnvironmentTest, CrashReportLogGetsFormatCharactersVerbatim) {
    Logging::removeAllSinks();
    Logging::addSink(FVCrashReportLogger::sharedInstance());
    // The format's {} takes the argument, and the %@, %d and {} inside the argument must reach the
    // file as they are, not expanded a second time.
    FVLogError("Loaded {}", "%@ and %d and {}");
    Logging::removeAllSinks();
    std::ifstream in(CrashReporter::sharedReporter().logFilePath());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Loaded %@ and %d and {}");
}

}  // namespace
