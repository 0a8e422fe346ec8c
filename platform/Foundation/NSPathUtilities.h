#pragma once
// The data root stands for the app's sandbox: one folder holding Documents/, Library/Caches/,
// Library/Preferences/ and tmp/. It is $FOLIVO_HOME when set, else $XDG_DATA_HOME/folivo-scan,
// else ~/.local/share/folivo-scan. The four folders are created the first time the root is asked for.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum NSSearchPathDirectory {
    NSLibraryDirectory = 5,
    NSDocumentDirectory = 9,
    NSCachesDirectory = 13,
};

enum NSSearchPathDomainMask {
    NSUserDomainMask = 1,
};

// The data root.
std::filesystem::path NSHomeDirectory();
// <root>/tmp
std::filesystem::path NSTemporaryDirectory();
// The one folder of that kind in the user domain: <root>/Documents, <root>/Library/Caches,
// <root>/Library. Other domains have none (an empty list). The tilde flag is accepted for the
// platform's shape; paths are always absolute.
std::vector<std::filesystem::path> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                                       NSSearchPathDomainMask domain,
                                                                       bool expandTilde);

class DataRoot {
public:
    // The root, with its folders made on first use for each root.
    static std::filesystem::path path();
    // Points the root elsewhere (each test has its own), or back to the environment's choice.
    static void setPathForTesting(std::optional<std::filesystem::path> root);
    // The root the environment chooses, without creating anything.
    static std::filesystem::path defaultPath();
};

// The data root held by one process at a time. The root carries a mark file (".folivo-data-root")
// that says it is the app's, and an advisory lock on that file is held as long as this object (in
// the app: the process) lives. A missing or empty folder becomes a new root and gets the mark; a
// root from before the mark counts as the app's when it holds Documents/Archive.sqlite. Any other
// folder with things in it is refused and left untouched, as is a root another process holds.
class DataRootLock {
public:
    static constexpr const char* kMarkFileName = ".folivo-data-root";

    // The lock on `root`, or no value and the reason in `error`, one line fit for the user.
    static std::optional<DataRootLock> acquire(const std::filesystem::path& root, std::string* error);

    DataRootLock(DataRootLock&& other) noexcept;
    DataRootLock& operator=(DataRootLock&& other) noexcept;
    DataRootLock(const DataRootLock&) = delete;
    DataRootLock& operator=(const DataRootLock&) = delete;
    ~DataRootLock();

private:
    explicit DataRootLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};
