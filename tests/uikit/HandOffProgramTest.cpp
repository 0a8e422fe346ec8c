/*
 * Tests UIHandOffProgram and the URL hand-off in UIApplication, which runs a program for a file
 * and reports the outcome through a callback on the main run loop. The fixture writes small shell
 * scripts into its data root to act as that program. runAndWait spins the run loop until the
 * callback fires. Other tests cover the wait limit taken from user defaults and its clamping, a
 * child left running past the limit, and the descriptors a child holds. copyInto picking free
 * names, and opened URLs being kept as files in an Outbox, complete the set.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/RunLoopIdle.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIHandOffProgram.h"
#include "support/DataRoot.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that is missing or not yet written gives an empty string,
// which the pid polling below relies on.
std::string handOffFileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class HandOffProgramTest : public folivo::test::DataRootTest {
protected:
    // A shell script in the data root, run as the program handed a file.
    fs::path script(const std::string& name, const std::string& body) {
        const auto file = dataRoot() / name;
        std::ofstream(file) << "#!/bin/sh\n" << body;
        // The owner gets execute permission so the script can run through its #!/bin/sh line.
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    struct Outcome {
        bool succeeded = false;
        std::string reason;
    };
    std::optional<Outcome> runAndWait(const fs::path& program) {
        // The outcome is held by a shared pointer the callback keeps, so a callback arriving after
        // the 30-second wait still writes to live memory. A timeout returns an empty optional.
        auto outcome = std::make_shared<std::optional<Outcome>>();
        UIHandOffProgram::run(program, {}, [outcome](bool ok, const std::string& reason) { *outcome = Outcome{ok, reason}; });
        RunLoop::main().runUntil([outcome] { return outcome->has_value(); }, 30);
        return *outcome;
    }
};

TEST_F(HandOffProgramTest, TheProgramReadsNothingOfTheAppsStandardInput) {
    const auto seen = dataRoot() / "stdin.txt";
    // readlink of descriptor 0 records what the child got as standard input.
    const auto program = script("opener", "readlink /proc/self/fd/0 > '" + seen.string() + "'\n");
    const auto outcome = runAndWait(program);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->succeeded) << outcome->reason;
    EXPECT_EQ(handOffFileText(seen), "/dev/null\n");
}

TEST_F(HandOffProgramTest, AProgramStillRunningAtTheLimitCountsAsHandedOverAndIsReapedWhenItEnds) {
    // A 0.2-second limit against a 120-second sleep makes sure the program is still running when
    // the limit passes.
    NSUserDefaults::standardUserDefaults()->setDoubleForKey(0.2, UIHandOffProgram::kWaitLimitKey);
    const auto pidFile = dataRoot() / "pid";
    const auto program = script("viewer", "echo $$ > '" + pidFile.string() + "'\nexec sleep 120\n");
    std::optional<Outcome> outcome;
    UIHandOffProgram::run(program, {}, [&outcome](bool ok, const std::string& reason) { outcome = Outcome{ok, reason}; });
    // Right after run, background work is pending until the outcome is delivered.
    EXPECT_FALSE(dispatch_idle::backgroundIsQuiet()) << "the app is busy until the outcome is known";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 30));
    EXPECT_TRUE(outcome->succeeded);
    EXPECT_TRUE(RunLoop::main().runUntil([] { return dispatch_idle::backgroundIsQuiet(); }, 30))
        << "a program that goes on running keeps nobody waiting";

    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !handOffFileText(pidFile).empty(); }, 30));
    const pid_t pid = std::stoi(handOffFileText(pidFile));
    // Signal 0 only probes whether the process exists.
    ASSERT_EQ(::kill(pid, 0), 0) << "still running after its outcome";
    ::kill(pid, SIGTERM);
    // A child nobody waits for stays a zombie, which still answers kill(pid, 0).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool reaped = false;
    // Polls every 10 ms, for up to 30 s, until kill fails with ESRCH, which happens only once the
    // zombie has been reaped.
    while (!(reaped = ::kill(pid, 0) != 0 && errno == ESRCH) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(reaped) << "the program was not reaped when it ended";
}

TEST_F(HandOffProgramTest, AWaitLimitThatIsNoPositiveFiniteNumberIsTheDefaultAndAnHourAtMost) {
    const auto defaults = NSUserDefaults::standardUserDefaults();
    struct Case {
        Value setting;
        double seconds;
    };
    // Finite positive values up to an hour pass through, larger ones are capped at 3600, and
    // infinite, NaN, zero or negative values fall back to 10. Strings are parsed by the same
    // rules.
    const std::vector<Case> cases = {
        {Value(2.5), 2.5},
        {Value(1e12), 3600},
        {Value(HUGE_VAL), 10},
        {Value(std::nan("")), 10},
        {Value(0.0), 10},
        {Value(-4.0), 10},
        {Value("1e12"), 3600},
        {Value("inf"), 10},
        {Value("soon"), 10},
    };
    for (const auto& c : cases) {
        defaults->setObjectForKey(c.setting, UIHandOffProgram::kWaitLimitKey);
        EXPECT_EQ(UIHandOffProgram::waitLimit(), c.seconds) << c.setting.description();
    }

    // However long the wait, a program that fails at once is not taken as handed over.
    const auto failing = script("failing", "exit 3\n");
    // Even with a huge or infinite limit, a script that exits at once with status 3 fails, with a
    // reason that names the script's file and its status.
    for (const auto& setting : {Value(1e12), Value(HUGE_VAL)}) {
        defaults->setObjectForKey(setting, UIHandOffProgram::kWaitLimitKey);
        const auto outcome = runAndWait(failing);
        ASSERT_TRUE(outcome) << setting.description();
        EXPECT_FALSE(outcome->succeeded) << setting.description();
        EXPECT_EQ(outcome->reason, "failing ended with status 3");
    }
}

TEST_F(HandOffProgramTest, AViewerLeftOpenHoldsNothingOfTheAppsButDevNull) {
    // A pipe of the app's that a child could inherit, as the console's output could be.
    int pipeEnds[2];
    // This pipe is open in the app while the program starts; if the child inherited it, the pipe
    // would show among the child's descriptors.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    NSUserDefaults::standardUserDefaults()->setDoubleForKey(0.2, UIHandOffProgram::kWaitLimitKey);
    const auto pidFile = dataRoot() / "pid";
    const auto program = script("viewer", "echo $$ > '" + pidFile.string() + "'\nexec sleep 120\n");
    const auto outcome = runAndWait(program);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->succeeded) << outcome->reason;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !handOffFileText(pidFile).empty(); }, 30));
    const pid_t pid = std::stoi(handOffFileText(pidFile));
    const fs::path process = "/proc/" + std::to_string(pid);
    // Once the script has become the viewer, what it holds is what it was given.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return handOffFileText(process / "comm") == "sleep\n"; }, 30));
    std::set<std::string> held;
    std::error_code ec;
    // Each entry is recorded as the descriptor number and its link target, and the error code
    // keeps a vanished process from throwing.
    for (const auto& entry : fs::directory_iterator(process / "fd", ec))
        held.insert(entry.path().filename().string() + " " + fs::read_symlink(entry.path(), ec).string());
    ::kill(pid, SIGTERM);
    EXPECT_EQ(held, (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

TEST_F(HandOffProgramTest, NewFilesTakeAFreeNameAndNeverReplaceOrFollowWhatIsThere) {
    const auto folder = dataRoot() / "Print";
    fs::create_directories(folder);
    // Bill.pdf exists and Bill 2.pdf is a symlink to a file elsewhere, so the copy must skip both
    // names, end as Bill 3.pdf and leave both targets untouched.
    std::ofstream(folder / "Bill.pdf") << "first";
    const auto elsewhere = dataRoot() / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep";
    fs::create_symlink(elsewhere, folder / "Bill 2.pdf");
    const auto source = dataRoot() / "cache-id.pdf";
    std::ofstream(source) << "second";

    std::string reason;
    const auto copy = UIHandOffProgram::copyInto(source, folder, &reason, "Bill.pdf");
    ASSERT_TRUE(copy) << reason;
    EXPECT_EQ(copy->filename(), "Bill 3.pdf");
    EXPECT_EQ(handOffFileText(*copy), "second");
    EXPECT_EQ(handOffFileText(folder / "Bill.pdf"), "first");
    EXPECT_EQ(handOffFileText(elsewhere), "keep");

    const auto own = UIHandOffProgram::copyInto(source, folder, &reason);
    ASSERT_TRUE(own) << reason;
    // Without a wanted name the source's own name is used, and it is free in the folder.
    EXPECT_EQ(own->filename(), "cache-id.pdf") << "without a name, the file's own";

    // A folder that does not exist gives no copy and a reason that contains "cannot write into".
    EXPECT_FALSE(UIHandOffProgram::copyInto(source, dataRoot() / "missing", &reason));
    EXPECT_NE(reason.find("cannot write into"), std::string::npos) << reason;
}

TEST_F(HandOffProgramTest, EachOpenedURLKeepsAFileOfItsOwnAcrossRuns) {
    auto& application = UIApplication::sharedApplication();
    application.reset();
    // The scheme is made openable through user defaults before any URL is opened.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(Value::Array{Value("dizerevad")}), UIApplication::kOpenableURLSchemesKey);
    ASSERT_TRUE(application.openURL(*NSURL::URLWithString("dizerevad://open?title=first")));
    // Resetting between the opens means the second file's name, dizerevad 2.url, must come from
    // what is already on disk.
    application.reset();  // as a new process starts
    ASSERT_TRUE(application.openURL(*NSURL::URLWithString("dizerevad://open?title=second")));
    const auto outbox = DataRoot::path() / "Outbox";
    EXPECT_EQ(handOffFileText(outbox / "dizerevad.url"), "dizerevad://open?title=first");
    EXPECT_EQ(handOffFileText(outbox / "dizerevad 2.url"), "dizerevad://open?title=second");
    // The shared application is reset again so later tests start clean.
    application.reset();
}

}  // namespace
