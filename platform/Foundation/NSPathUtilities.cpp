/*
 * Works out the data root from the environment or a test override, creates its four standard
 * folders once for each distinct root, and derives the home, temporary and search-path folders
 * from it. The lock side opens the root folder, finds or creates the mark file, and takes an
 * exclusive, non-blocking flock on it. The descriptor holding that lock is owned by DataRootLock
 * and is closed when the object is destroyed or assigned over.
 */
#include "Foundation/NSPathUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

namespace {

std::mutex rootMutex;
std::optional<std::filesystem::path> testRoot;
// Compared against the freshly resolved root on each call, so a changed environment variable or
// test root makes path() prepare the new root.
std::optional<std::filesystem::path> preparedRoot;  // the root whose folders exist

std::filesystem::path userHome() {
    // An unset or empty HOME falls through to the password entry, and then to the system temporary
    // folder.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return std::filesystem::temp_directory_path();
}

void prepare(const std::filesystem::path& root) {
    for (const char* folder : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        std::error_code ec;
        std::filesystem::create_directories(root / folder, ec);
        // A folder that cannot be made is only logged; the root is still returned.
        if (ec) std::cerr << "Cannot create " << (root / folder).string() << ": " << ec.message() << std::endl;
    }
}

}  // namespace

std::filesystem::path DataRoot::defaultPath() {
    // A relative FOLIVO_HOME is made absolute against the working directory at the time of the
    // call.
    if (const char* home = std::getenv("FOLIVO_HOME"); home && *home) return std::filesystem::absolute(home);
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / "folivo-scan";
    return userHome() / ".local/share/folivo-scan";
}

std::filesystem::path DataRoot::path() {
    std::lock_guard lock(rootMutex);
    // defaultPath is read again on every call, so changes to the environment take effect without a
    // restart.
    std::filesystem::path root = testRoot ? *testRoot : defaultPath();
    if (preparedRoot != root) {
        prepare(root);
        preparedRoot = root;
    }
    return root;
}

void DataRoot::setPathForTesting(std::optional<std::filesystem::path> root) {
    std::lock_guard lock(rootMutex);
    // Made absolute when set, so later changes of the working directory do not move it; clearing
    // preparedRoot makes the next path() create the folders even for the same root.
    testRoot = root ? std::optional(std::filesystem::absolute(*root)) : std::nullopt;
    preparedRoot.reset();
}

std::filesystem::path NSHomeDirectory() { return DataRoot::path(); }

std::filesystem::path NSTemporaryDirectory() { return DataRoot::path() / "tmp"; }

std::vector<std::filesystem::path> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                                       NSSearchPathDomainMask domain, bool) {
    // The domain is tested as a bit mask, and the tilde flag is ignored.
    if (!(domain & NSUserDomainMask)) return {};
    switch (directory) {
        case NSDocumentDirectory: return {DataRoot::path() / "Documents"};
        case NSCachesDirectory: return {DataRoot::path() / "Library/Caches"};
        case NSLibraryDirectory: return {DataRoot::path() / "Library"};
    }
    return {};
}

namespace {

int openMark(int root, int flags) {
    // O_NOFOLLOW refuses a mark that is a symlink, and O_NONBLOCK stops the open from hanging on a
    // FIFO, which the regular-file check in acquire then refuses; the mode only matters when
    // O_CREAT is passed.
    return ::openat(root, DataRootLock::kMarkFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0644);
}

// True when the folder holds nothing but, perhaps, the mark (another process may be making it now).
bool holdsNothingElse(int root) {
    // The descriptor is duplicated because closedir closes the one it was given, while the caller
    // keeps using the root folder's.
    int fd = ::dup(root);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != DataRootLock::kMarkFileName) empty = false;
    }
    ::closedir(listing);
    return empty;
}

// A root from before the mark: it holds the app's store file.
bool holdsTheAppsStore(int root) {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW means a symlink named Archive.sqlite does not count as the store.
    return ::fstatat(root, "Documents/Archive.sqlite", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

std::optional<DataRootLock> refuse(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return std::nullopt;
}

}  // namespace

std::optional<DataRootLock> DataRootLock::acquire(const std::filesystem::path& root, std::string* error) {
    const std::string name = root.string();
    std::error_code ec;
    // Its error is ignored; if the folder is still missing, the open below fails and gives the
    // reason.
    std::filesystem::create_directories(root, ec);
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return refuse(error, "cannot use the data root " + name + ": " + std::strerror(errno));

    int fd = openMark(folder, 0);
    // Only a missing mark leads to creation; other failures, such as ELOOP for a symlinked mark,
    // go straight to the report below.
    if (fd < 0 && errno == ENOENT) {
        // Without the mark, only an empty folder or a root of the app's from before the mark is
        // taken; the mark may also have come meanwhile from another instance starting at once.
        if (!holdsNothingElse(folder) && !holdsTheAppsStore(folder) && (fd = openMark(folder, 0)) < 0) {
            ::close(folder);
            return refuse(error, "the data root " + name +
                                     " holds other files and is not marked as Folivo Scan's; set FOLIVO_HOME to a new or "
                                     "empty folder");
        }
        // Reached for an empty folder or an old root, or with fd already set by the second open;
        // O_CREAT without O_EXCL opens a mark made meanwhile by another instance rather than
        // failing.
        if (fd < 0) fd = openMark(folder, O_CREAT);
    }
    // errno is saved before close, which may overwrite it; it only matters when fd is still
    // negative.
    const int openError = errno;
    ::close(folder);
    if (fd < 0) return refuse(error, "cannot use the data root " + name + ": " + kMarkFileName + ": " + std::strerror(openError));

    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(error, "cannot use the data root " + name + ": " + kMarkFileName + " is not a regular file");
    }
    // With LOCK_NB a second process fails at once with EWOULDBLOCK instead of waiting for the
    // first to exit.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK) return refuse(error, "the data root " + name + " is in use by another Folivo Scan process");
        return refuse(error, "cannot lock the data root " + name + ": " + std::strerror(lockError));
    }
    // The text is written only into an empty mark and only by the lock holder, so two instances
    // starting together never both write it.
    if (info.st_size == 0) {
        static constexpr char kText[] = "Folivo Scan data root\n";
        if (::write(fd, kText, sizeof kText - 1) < 0) {
            // The mark exists; its text is only for people who look.
        }
    }
    return DataRootLock(fd);
}

// The moved-from object holds -1, so its destructor closes nothing.
DataRootLock::DataRootLock(DataRootLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// The self-move guard keeps the object from closing its own descriptor.
DataRootLock& DataRootLock::operator=(DataRootLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DataRootLock::~DataRootLock() {
    if (fd_ >= 0) ::close(fd_);
}
