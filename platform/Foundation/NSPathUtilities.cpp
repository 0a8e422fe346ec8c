#include "Foundation/NSPathUtilities.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace {

std::mutex rootMutex;
std::optional<std::filesystem::path> testRoot;
std::optional<std::filesystem::path> preparedRoot;  // the root whose folders exist

std::filesystem::path userHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return std::filesystem::temp_directory_path();
}

void prepare(const std::filesystem::path& root) {
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        std::error_code ec;
        std::filesystem::create_directories(root / folder, ec);
        if (ec) std::cerr << "Cannot create " << (root / folder).string() << ": " << ec.message() << std::endl;
    }
}

}  // namespace

std::filesystem::path DataRoot::defaultPath() {
    if (const char* home = std::getenv("FOLIVO_HOME"); home && *home) return std::filesystem::absolute(home);
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / "folivo-scan";
    return userHome() / ".local/share/folivo-scan";
}

std::filesystem::path DataRoot::path() {
    std::lock_guard lock(rootMutex);
    std::filesystem::path root = testRoot ? *testRoot : defaultPath();
    if (preparedRoot != root) {
        prepare(root);
        preparedRoot = root;
    }
    return root;
}

void DataRoot::setPathForTesting(std::optional<std::filesystem::path> root) {
    std::lock_guard lock(rootMutex);
    testRoot = root ? std::optional(std::filesystem::absolute(*root)) : std::nullopt;
    preparedRoot.reset();
}

std::filesystem::path NSHomeDirectory() { return DataRoot::path(); }

std::filesystem::path NSTemporaryDirectory() { return DataRoot::path() / "tmp"; }

std::vector<std::filesystem::path> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                                       NSSearchPathDomainMask domain, bool) {
    if (!(domain & NSUserDomainMask)) return {};
    switch (directory) {
        case NSDocumentDirectory: return {DataRoot::path() / "Documents"};
        case NSCachesDirectory: return {DataRoot::path() / "Library/Caches"};
        case NSLibraryDirectory: return {DataRoot::path() / "Library"};
    }
    return {};
}
