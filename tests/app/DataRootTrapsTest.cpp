/*
 * Plants odd filesystem objects where start-up reads or appends the app's files inside the data
 * root, makes the app touch each file, and checks that nothing outside the root was changed or
 * created. kTraps tells how each object is made and kTargets how each file is reached; the first
 * test crosses them, skipping linked folders for files that are only read. The second test checks
 * that preferences found as a fifo or as a link to /dev/zero are moved aside with a .corrupt
 * suffix and that a new regular file is written in their place.
 */
#include <fstream>
#include <sys/stat.h>

#include "CrashReporting/CrashReporter.h"
#include "Foundation/NSUserDefaults.h"
#include "app/AppTestSupport.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes, so the check against "outside" catches any change at all.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Trap {
    const char* name;
    bool appendsOnly;  // a trap that only files appended to are guarded against
    // Plants the trap at `at` (a file the app reads or appends to); `outside` is a file beyond the root.
    void (*plant)(const fs::path& at, const fs::path& outside);
};

const Trap kTraps[] = {
    {"fifo", false, [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"link to /dev/zero", false, [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }},
    {"link out of the root", false, [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
    // The file's folder itself leads out of the root.
    {"linked folder", true,
     [](const fs::path& at, const fs::path& outside) {
         // The file's folder becomes a link to the outside file's folder, so the target's name
         // inside it resolves to the outside file.
         fs::remove_all(at.parent_path());
         fs::create_symlink(outside.parent_path(), at.parent_path());
     }},
};

// The files start-up reads or appends to, and how the app comes to touch each.
struct Target {
    const char* name;
    // True for files the app appends to; only those face the linked-folder trap.
    bool appendedTo;
    fs::path relative;
    void (*touch)();
};

const Target kTargets[] = {
    {"preferences", false, "Library/Preferences/com.folivo.scan.plist",
     [] {
         // Resetting makes the defaults load the file again before the write.
         NSUserDefaults::resetStandardUserDefaults();
         NSUserDefaults::standardUserDefaults()->setObjectForKey("value", "Key");
     }},
    {"crash log", true, "Library/Caches/CrashReports/crash-log.txt",
     [] {
         CrashReporter::sharedReporter().startWithAPIKey("key");
         CrashReporter::sharedReporter().log("a line");
     }},
    {"analytics events", true, "Library/Caches/Analytics/events.txt", [] { UsageAnalytics::sharedAnalytics().logEvent("EVENT"); }},
};

}  // namespace

// None of these may hang, read without end, or write outside the data root; start-up goes on.
TEST_F(AppTest, FilesOfTheDataRootThatAreNotTheAppsAreNeitherReadNorFollowed) {
    for (const Target& target : kTargets) {
        for (const Trap& trap : kTraps) {
            if (trap.appendsOnly && !target.appendedTo) continue;
            SCOPED_TRACE(std::string(target.name) + ", " + trap.name);
            folivo::test::TempDir elsewhere;
            // The outside file has the target's own name, so a followed link or linked folder
            // lands on it.
            const auto outside = elsewhere.path() / fs::path(target.relative).filename();
            std::ofstream(outside) << "outside";
            const auto at = dataRoot() / target.relative;
            fs::create_directories(at.parent_path());
            // Clears whatever the previous round left at the path before planting.
            fs::remove_all(at);
            trap.plant(at, outside);

            target.touch();

            EXPECT_EQ(contents(outside), "outside");
            // The folder must hold only the outside file; a second entry means the app created
            // something outside the root.
            EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator{}), 1)
                << "nothing new outside";
            // Resets the reporter and rebuilds the folder, so the next trap starts from an empty
            // one.
            CrashReporter::sharedReporter().reset();
            fs::remove_all(at.parent_path());
            fs::create_directories(at.parent_path());
        }
    }
}

TEST_F(AppTest, PreferencesThatAreNotARegularFileAreSetAsideAndNewOnesWritten) {
    const auto file = dataRoot() / "Library/Preferences/com.folivo.scan.plist";
    // Only the fifo and the /dev/zero link; neither uses `outside`, so an empty path is passed.
    for (const Trap& trap : {kTraps[0], kTraps[1]}) {
        SCOPED_TRACE(trap.name);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        trap.plant(file, {});
        NSUserDefaults::resetStandardUserDefaults();
        auto defaults = NSUserDefaults::standardUserDefaults();
        // The unusable file yields empty defaults rather than a hang or an endless read.
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        auto aside = file;
        aside += ".corrupt";
        // symlink_status finds a link set aside as a link, without following it.
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << "the odd file is kept, out of the way";
        defaults->setObjectForKey("fresh", "Key");
        // The file now at the path is regular, not the planted link or fifo.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        NSUserDefaults::resetStandardUserDefaults();
        // Reloading reads the new value back from the new file.
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("Key"), "fresh");
    }
}
