/*
 * Exercises the logging front end and its file sink. The FVLog macros write to every sink added
 * through Logging; RecordingSink captures each payload and each flush in arrival order;
 * RollingFileSink keeps a folder of time-stamped files that roll by age, size and count. The
 * fixture removes all sinks around each test and installs a clock that returns now_, so file
 * names, stamps, rolling and repeat windows move only when a test advances now_. Tests often build
 * a second RollingFileSink on the same folder only to list its files, newest first.
 * RepeatedLogLines is tested on its own window and counting.
 */
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "Logging/Logging.h"
#include "Logging/RepeatedLogLines.h"
#include "Logging/RollingFileSink.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono;

// Big enough that no test here fills a file unless it means to.
constexpr std::uint64_t kRoomyLogFile = 1 << 20;

// Records lines and flushes in the order they come.
class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Returns a copy taken under the sink's mutex, since the logging thread may append at the same
    // time.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Searches a copy, so the lock is not held during the search.
    bool contains(const std::string& text) {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Waits (for the logging thread, not for a time) until a line holding `text` has arrived.
    bool waitFor(const std::string& text) {
        // spdlog's base_sink calls sink_it_ while holding mutex_, so checking lines_ under the
        // same lock sees each line once it is stored; returns false if 30 seconds pass without a
        // match.
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, seconds(30), [&] {
            for (const auto& line : lines_)
                if (line.find(text) != std::string::npos) return true;
            return false;
        });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // Only the payload is kept, without the pattern's time stamp, so tests compare the bare
        // message text.
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
        events_.push_back("line");
        arrived_.notify_all();
    }
    // Flushes are recorded as events among the lines, so a test can tell whether a flush came
    // after the last line.
    void flush_() override { events_.push_back("flush"); }

private:
    std::vector<std::string> lines_;
    std::vector<std::string> events_;
    std::condition_variable_any arrived_;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sinks from an earlier test must not receive this test's lines.
        Logging::removeAllSinks();
        // All logging time comes from now_ through this, so advancing now_ moves the logger's
        // clock.
        Logging::setClock([this] { return now_; });
    }
    void TearDown() override {
        Logging::removeAllSinks();
        Logging::setClock(nullptr);
    }

    // The 42 extra milliseconds make the millisecond field of a stamp a visible ":042".
    system_clock::time_point now_ = system_clock::from_time_t(1'700'000'000) + milliseconds(42);
};

TEST_F(LoggingTest, ErrorIsWrittenBeforeTheCallReturnsAndInfoKeepsItsOrder) {
    auto sink = std::make_shared<RecordingSink>();
    Logging::addSink(sink);
    FVLogInfo("first {}", 1);
    FVLogWarn("second");
    FVLogError("third");
    // No flush precedes this check: the error must be written before FVLogError returns, with the
    // info and warning lines before it already there in order.
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"first 1", "second", "third"}));
    FVLogDebug("never");
    // The debug line is dropped at this level, not held back: even after a flush only three lines
    // exist.
    Logging::flush();
    EXPECT_EQ(sink->lines().size(), 3u);
}

TEST_F(LoggingTest, TextFromOutsideIsLoggedVerbatim) {
    auto sink = std::make_shared<RecordingSink>();
    Logging::addSink(sink);
    // Braces and printf-style sequences in an argument must come out unchanged, not be taken as
    // format directives.
    const std::string hostile = "name {} with %@ and %d and {0} and %s%n";
    FVLogError("Saved {}", hostile);
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_EQ(sink->lines()[0], "Saved " + hostile);
}

TEST_F(LoggingTest, FileLinesHaveTheTimeStampTwoBlanksAndTheMessage) {
    folivo::test::TempDir dir;
    auto sink = std::make_shared<RollingFileSink>(dir.path() / "Logs", 86400, 7, kRoomyLogFile);
    Logging::addSink(sink);
    FVLogError("hello {}", "world");
    const auto files = sink->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    // The stamp is built in local time, as the sink writes it, so the test passes in any time
    // zone.
    const std::time_t t = system_clock::to_time_t(now_);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    // Date and time, a colon, three-digit milliseconds, two spaces, the message, newline.
    EXPECT_EQ(readFile(files[0]), std::string(stamp) + ":042  hello world\n");
}

TEST_F(LoggingTest, FileLogRollsDailyAndKeepsSevenFiles) {
    folivo::test::TempDir dir;
    auto sink = std::make_shared<RollingFileSink>(dir.path() / "Logs", 86400, 7, kRoomyLogFile);
    Logging::addSink(sink);
    for (int day = 0; day < 10; ++day) {
        FVLogError("day {} morning", day);
        now_ += hours(12);
        FVLogError("day {} evening", day);
        now_ += hours(12);
    }
    const auto files = sink->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 7u);
    // Files are listed newest first, so front holds day 9 and back the oldest kept, day 3.
    EXPECT_EQ(readFile(files.front()).find("day 9 morning") != std::string::npos, true);
    EXPECT_NE(readFile(files.front()).find("day 9 evening"), std::string::npos);
    EXPECT_NE(readFile(files.back()).find("day 3 morning"), std::string::npos);
}

// However much is logged, the folder holds the newest lines in a few files of bounded size, and
// nothing of anyone else's is touched.
TEST_F(LoggingTest, FileLogRollsBySizeAndKeepsTheFolderBounded) {
    folivo::test::TempDir dir;
    const auto logs = dir.path() / "Logs";
    std::filesystem::create_directories(logs);
    // Limits small enough that 200 lines of about 95 bytes each with their stamps force many
    // rolls.
    constexpr std::uint64_t kFileSize = 1000;
    constexpr size_t kFiles = 3;
    // An oversized file of an earlier, unbounded run, young enough to be continued; and files that
    // are not the sink's, however their names look.
    std::ofstream(logs / RollingFileSink::fileNameFor(now_ - hours(1))) << std::string(50'000, 'x');
    // These names look like logs but, by the check below, the sink must neither count nor change
    // them.
    const std::vector<std::string> foreign = {"notes.txt", "folivo-scan backup.log", "folivo-scan 2023-1-1.log"};
    for (const auto& name : foreign) std::ofstream(logs / name) << std::string(20'000, 'y');

    // A second sink on the same folder and limits, made only to list which files it counts as its
    // own.
    const auto ownFiles = [&] { return RollingFileSink(logs, 86400, kFiles, kFileSize).sortedLogFilePaths(); };
    const auto expectBounded = [&](const std::vector<std::filesystem::path>& files) {
        EXPECT_LE(files.size(), kFiles);
        for (const auto& file : files) EXPECT_LE(std::filesystem::file_size(file), kFileSize) << file;
    };

    auto sink = std::make_shared<RollingFileSink>(logs, 86400, kFiles, kFileSize);
    Logging::addSink(sink);
    // Many lines within one millisecond: files begun together must not share a name.
    for (int i = 0; i < 200; ++i) FVLogInfo("line {:03} {}", i, std::string(60, 'z'));
    FVLogWarn("{}", std::string(5000, 'w'));  // longer than a file may hold
    FVLogWarn("last line");
    Logging::flush();
    Logging::removeAllSinks();

    auto files = ownFiles();
    expectBounded(files);
    // Exactly three files must remain, the newest first.
    ASSERT_EQ(files.size(), kFiles);
    EXPECT_TRUE(readFile(files.front()).ends_with("  last line\n"));
    EXPECT_NE(readFile(files[1]).find("  wwww"), std::string::npos) << "the long line is kept, cut";
    // The kept files hold the newest lines without a gap.
    const std::string newestLines = readFile(files[2]) + readFile(files[1]) + readFile(files[0]);
    EXPECT_NE(newestLines.find("line 199 "), std::string::npos);
    // The first "line " found is followed by the three-digit number of the oldest kept line; every
    // number from there to 199 must appear.
    const auto first = newestLines.find("line ");
    ASSERT_NE(first, std::string::npos);
    for (int i = std::stoi(newestLines.substr(first + 5, 3)); i < 200; ++i)
        EXPECT_NE(newestLines.find(fmt::format("line {:03} ", i)), std::string::npos) << i;
    for (const auto& name : foreign) {
        std::error_code ec;
        // With an error code, a deleted file makes file_size return its error value rather than
        // throw, so removal also fails this check.
        EXPECT_EQ(std::filesystem::file_size(logs / name, ec), 20'000u) << name << " is not the log's own";
    }

    // A relaunch goes on with the newest file, counting what it already holds.
    now_ += seconds(1);
    // One second later, a new sink must append to the newest file, counting its bytes toward the
    // limit, and still roll as 20 lines of about 100 bytes each overflow it.
    sink = std::make_shared<RollingFileSink>(logs, 86400, kFiles, kFileSize);
    Logging::addSink(sink);
    for (int i = 0; i < 20; ++i) FVLogError("relaunched {:02} {}", i, std::string(60, 'r'));
    Logging::removeAllSinks();
    files = ownFiles();
    expectBounded(files);
    EXPECT_TRUE(readFile(files.front()).ends_with(fmt::format("relaunched 19 {}\n", std::string(60, 'r'))));
}

// A flood of one kind costs a line and a count per window; other kinds are logged as they come.
TEST_F(LoggingTest, RepeatedLinesAreCountedAndToldOncePerWindow) {
    auto sink = std::make_shared<RecordingSink>();
    Logging::addSink(sink);
    // Each kind of line gets its own 60-second window.
    RepeatedLogLines repeats(seconds(60));
    int made = 0;
    const auto refuse = [&](const std::string& kind, const std::string& text) {
        // The text comes from a callback so a counted line costs no formatting; made counts the
        // calls.
        repeats.log(kind, LogLevel::Warning, __FILE__, __func__, __LINE__, [&] {
            ++made;
            return text;
        });
    };
    const auto start = now_;
    // Over 9.99 seconds "malformed" comes 1000 times and "too big" at i = 0, 100, ..., 900; only
    // the first of each is written in full.
    for (int i = 0; i < 1000; ++i) {
        refuse("malformed", fmt::format("malformed {}", i));
        if (i % 100 == 0) refuse("too big", "too big");
        now_ += milliseconds(10);
    }
    // At 61 seconds the malformed window has ended: its summary is written with the first line's
    // text, the 999 repeats and the 10-second span to the last, then this line in full, opening a
    // new window.
    now_ = start + seconds(61);
    refuse("malformed", "malformed again");
    now_ += seconds(3);
    // Three seconds into the new window, so this one is only counted.
    refuse("malformed", "within the new window");
    // Quiet for a while, then a single one: in full again.
    now_ += seconds(120);
    // The too big window ended long ago; its summary of nine repeats within 9 seconds is written
    // only now that the kind appears again, followed by this line in full.
    refuse("too big", "too big, later");
    Logging::flush();
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{
                                 "malformed 0",
                                 "too big",
                                 "malformed 0 (999 more like this within 10 s)",
                                 "malformed again",
                                 "too big (9 more like this within 9 s)",
                                 "too big, later",
                             }));
    // Formatted only for the four lines written in full; summaries reuse the first line's text.
    EXPECT_EQ(made, 4) << "counted lines are never formatted";
    // Flushing writes the pending malformed summary; the second flush has nothing left and adds no
    // line.
    repeats.flush();
    repeats.flush();
    Logging::flush();
    EXPECT_EQ(sink->lines().back(), "malformed again (1 more like this within 3 s)");
    EXPECT_EQ(sink->lines().size(), 7u);
}

TEST_F(LoggingTest, FlushWritesTheQueueAndFlushesEverySink) {
    auto sink = std::make_shared<RecordingSink>();
    Logging::addSink(sink);
    FVLogInfo("queued");
    Logging::flush();
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"queued"});
    ASSERT_FALSE(sink->events().empty());
    // A flush as the last event shows Logging::flush reaches the sinks after the queued line is
    // written.
    EXPECT_EQ(sink->events().back(), "flush") << "a buffered sink would still hold the line";
}

TEST_F(LoggingTest, InfoLinesReachTheFileWithoutWaitingForAnError) {
    folivo::test::TempDir dir;
    auto file = std::make_shared<RollingFileSink>(dir.path() / "Logs", 86400, 7, kRoomyLogFile);
    auto after = std::make_shared<RecordingSink>();
    Logging::addSink(file);
    Logging::addSink(after);
    FVLogInfo("opened the store");
    FVLogWarn("slow answer");
    // The sinks are written in order: once the next sink has the line, the file has it too.
    ASSERT_TRUE(after->waitFor("slow answer"));
    const auto files = file->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readFile(files[0]);
    EXPECT_NE(text.find("  opened the store\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  slow answer\n"), std::string::npos) << text;
}

// Logs a burst and ends the process with `end` in a child process that really ends, then reads
// the file the child left.
void expectEveryLineInTheFileAfter(void (*end)(int)) {
    // The threadsafe style re-runs the test binary from the start in the child instead of forking
    // the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test again from the start; it finds the parent's folder by name.
    constexpr const char* kDirVariable = "FOLIVO_TEST_EXIT_LOG_DIR";
    std::optional<folivo::test::TempDir> made;
    // In the child the variable was set by the parent, so both sides name the same folder; only
    // the parent makes, and at return removes, the TempDir.
    const char* inherited = std::getenv(kDirVariable);
    if (!inherited) made.emplace();
    const std::filesystem::path logs = (inherited ? std::filesystem::path(inherited) : made->path()) / "Logs";
    if (made) setenv(kDirVariable, made->path().c_str(), 1);
    // The child logs 2001 lines and ends with status 0 without calling flush; the empty pattern
    // accepts any output on stderr.
    EXPECT_EXIT(
        {
            Logging::addSink(std::make_shared<RollingFileSink>(logs, 86400, 7, kRoomyLogFile));
            for (int i = 0; i < 2000; ++i) FVLogInfo("line {}", i);
            FVLogWarn("last words");
            end(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Cleared so later tests in this process make their own folder.
    unsetenv(kDirVariable);
    const auto files = RollingFileSink(logs, 86400, 7, kRoomyLogFile).sortedLogFilePaths();
    // About 2000 short lines stay far under kRoomyLogFile, so one file is expected.
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readFile(files[0]);
    EXPECT_NE(text.find("  line 1999\n"), std::string::npos);
    // On failure only the last 200 characters are printed.
    EXPECT_TRUE(text.ends_with("  last words\n")) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
}

// The app ends with quick_exit.
TEST_F(LoggingTest, EveryLineIsInTheFileAfterQuickExit) {
    // quick_exit runs neither static destructors nor atexit handlers, so queued lines must be
    // written without them.
    expectEveryLineInTheFileAfter([](int status) { std::quick_exit(status); });
}

TEST_F(LoggingTest, EveryLineIsInTheFileAfterExit) {
    // exit runs atexit handlers and static destructors, and every line must still be there.
    expectEveryLineInTheFileAfter([](int status) { std::exit(status); });
}

TEST_F(LoggingTest, RelaunchesOnOneDayShareItsFileAndAWeekOfFilesIsKept) {
    folivo::test::TempDir dir;
    const auto logs = dir.path() / "Logs";
    // Each launch is a new sink on the same folder, removed at once, as a process start and end
    // would be.
    const auto launch = [&](const std::string& line) {
        auto sink = std::make_shared<RollingFileSink>(logs, 86400, 7, kRoomyLogFile);
        Logging::addSink(sink);
        FVLogInfo("{}", line);
        Logging::removeAllSinks();
        return sink->sortedLogFilePaths();
    };
    const auto firstDay = now_;
    // Six daily launches make six files.
    for (int day = 0; day < 6; ++day) {
        launch(fmt::format("day {}", day));
        now_ += hours(24);
    }
    const auto today = now_;
    std::vector<std::filesystem::path> files;
    // Nine launches two hours apart span 16 hours from the first, all within 24 hours of it, so
    // they share one file: seven files in all, the first day still among them.
    for (int run = 0; run < 9; ++run) {
        files = launch(fmt::format("today, launch {}", run));
        now_ += hours(2);
    }
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files.front().filename(), RollingFileSink::fileNameFor(today));
    EXPECT_EQ(files.back().filename(), RollingFileSink::fileNameFor(firstDay)) << "the oldest day is still kept";
    const std::string todayText = readFile(files.front());
    for (int run = 0; run < 9; ++run)
        EXPECT_NE(todayText.find(fmt::format("today, launch {}\n", run)), std::string::npos) << run;

    // 24 hours after the day's file began, a launch starts the next file and the oldest goes.
    now_ = today + hours(24);
    files = launch("tomorrow");
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files.front().filename(), RollingFileSink::fileNameFor(now_));
    // The oldest day's file is removed, so the oldest left is the second day's.
    EXPECT_EQ(files.back().filename(), RollingFileSink::fileNameFor(firstDay + hours(24)));
}

// Whatever is planted in the log folder, nothing is written outside it, the console hears why,
// and the other sinks go on.
TEST_F(LoggingTest, PlantedLinksAndOddFilesAreNeverWrittenThrough) {
    folivo::test::TempDir dir;
    const auto logs = dir.path() / "Logs";
    const auto outside = dir.path() / "outside";
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* reason;
    };
    // The name the sink would give a new file at now_, where each case plants something.
    const std::string newName = RollingFileSink::fileNameFor(now_);
    const std::vector<Case> cases = {
        {"a link where the new file goes",
         [&] { std::filesystem::create_symlink(outside / "target.txt", logs / newName); }, "is a symbolic link"},
        {"a FIFO where the new file goes", [&] { ASSERT_EQ(::mkfifo((logs / newName).c_str(), 0600), 0); },
         "is not a regular file"},
        {"a folder where the new file goes", [&] { std::filesystem::create_directory(logs / newName); },
         "is not a regular file"},
        {"the log folder is a link",
         [&] {
             std::filesystem::remove(logs);
             std::filesystem::create_directory_symlink(outside, logs);
         },
         "is a symbolic link"},
    };
    // Each case starts from an empty log folder and an outside folder holding only target.txt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(logs);
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(logs);
        std::filesystem::create_directories(outside);
        std::ofstream(outside / "target.txt") << "precious\n";
        c.plant();
        // A fresh sink per case; the RecordingSink stands in for the console and must still
        // receive the lines.
        auto file = std::make_shared<RollingFileSink>(logs, 86400, 7, kRoomyLogFile);
        auto console = std::make_shared<RecordingSink>();
        Logging::addSink(file);
        Logging::addSink(console);
        FVLogError("first");
        FVLogInfo("second");
        Logging::flush();
        Logging::removeAllSinks();
        EXPECT_EQ(readFile(outside / "target.txt"), "precious\n");
        // Exactly one entry outside shows nothing was created through a link.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
        EXPECT_TRUE(console->contains("second"));
        // The refusal reason must reach the other sink.
        EXPECT_TRUE(console->contains(c.reason)) << ::testing::PrintToString(console->lines());
        // A sink that refused its file claims no files.
        EXPECT_TRUE(file->sortedLogFilePaths().empty());
    }
}

TEST_F(LoggingTest, ALinkNamedLikeTheNewestLogIsNotContinued) {
    folivo::test::TempDir dir;
    const auto logs = dir.path() / "Logs";
    std::filesystem::create_directories(logs);
    std::ofstream(dir.path() / "target.txt") << "precious\n";
    // The link is named for an hour ago, a file the sink would otherwise continue.
    std::filesystem::create_symlink(dir.path() / "target.txt", logs / RollingFileSink::fileNameFor(now_ - hours(1)));
    auto file = std::make_shared<RollingFileSink>(logs, 86400, 7, kRoomyLogFile);
    Logging::addSink(file);
    FVLogError("hello");
    EXPECT_EQ(readFile(dir.path() / "target.txt"), "precious\n");
    const auto files = file->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    // Instead a new file is begun under the name for now_, and the link is not listed as one of
    // the sink's files.
    EXPECT_EQ(files[0].filename(), RollingFileSink::fileNameFor(now_));
    EXPECT_NE(readFile(files[0]).find("hello"), std::string::npos);
}

}  // namespace
