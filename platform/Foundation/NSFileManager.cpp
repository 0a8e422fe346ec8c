/*
 * Wraps std::filesystem and POSIX calls in file operations that report failure by returning false
 * or no value. When given an NSError pointer, they also fill it with a Cocoa-domain error whose
 * code follows the errno, and which carries the path, a description and the POSIX error nested as
 * the underlying error. An atomic write creates a hidden, uniquely named temporary file beside the
 * destination, writes and flushes it, renames it over the destination and then flushes the folder.
 * Temporary names carry a random per-process token, so temporaryFileOwner and isEndedWriteOf can
 * tell this process's partial files from those another process left.
 */
#include "Foundation/NSFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

// Chooses the code by error condition and direction. A missing file gives
// NSFileReadNoSuchFileError when reading and NSFileNoSuchFileError when writing; conditions with
// no code of their own fall back to the read or write unknown code.
long codeFor(const std::error_code& ec, bool writing) {
    if (ec == std::errc::no_such_file_or_directory) return writing ? NSFileNoSuchFileError : NSFileReadNoSuchFileError;
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted || ec == std::errc::read_only_file_system)
        return writing ? NSFileWriteNoPermissionError : NSFileReadNoPermissionError;
    if (ec == std::errc::file_exists) return NSFileWriteFileExistsError;
    if (ec == std::errc::no_space_on_device) return NSFileWriteOutOfSpaceError;
    return writing ? NSFileWriteUnknownError : NSFileReadUnknownError;
}

// Always returns false so callers can return its result directly; the error is filled only when
// the caller passed a pointer.
bool fail(NSError* error, const std::string& what, const fs::path& path, const std::error_code& ec, bool writing) {
    if (error) {
        NSError underlying = NSError::errorWithDescription(std::string(NSPOSIXErrorDomain), ec.value(), ec.message());
        *error = NSError(std::string(NSCocoaErrorDomain), codeFor(ec, writing),
                         {{std::string(NSLocalizedDescriptionKey), Value(what + " \u201C" + path.string() + "\u201D: " + ec.message())},
                          {std::string(NSFilePathErrorKey), Value(path.string())},
                          {std::string(NSUnderlyingErrorKey), underlying.asValue()}});
    }
    return false;
}

constexpr std::string_view kTemporaryFileSuffix = ".folivo-partial";
constexpr std::size_t kTemporaryFileTokenLength = 16;
constexpr std::size_t kTemporaryFileUniqueLength = 6;  // mkstemps's XXXXXX

// Drawn once per process, so that its temporary files can be told from those of any other.
const std::string& temporaryFileToken() {
    // A function-local static, so the token is drawn on first use and shared by every later call;
    // 16 hex digits give 64 random bits.
    static const std::string token = [] {
        std::random_device random;
        std::uniform_int_distribution<int> digit(0, 15);
        std::string text;
        for (std::size_t i = 0; i < kTemporaryFileTokenLength; ++i) text += "0123456789abcdef"[digit(random)];
        return text;
    }();
    return token;
}

// Flushes the entries of `folder` to disk, a rename into it among them: the error number, or 0.
// As SQLite does for the folder of its journal, a folder that cannot be opened, or a file system
// that cannot flush one (EINVAL), is passed over.
int syncFolder(const fs::path& folder) {
    // An empty parent path means the current folder, so a bare file name flushes ".".
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // errno is read before close, which could overwrite it.
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

// symlink_status does not follow links, so a dangling symbolic link counts as existing; a failed
// query counts as absent.
bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

// One shared instance, created on first use.
NSFileManager& NSFileManager::defaultManager() {
    static NSFileManager manager;
    return manager;
}

bool NSFileManager::fileExistsAtPath(const fs::path& path) const {
    std::error_code ec;
    // Follows symbolic links, so a dangling link reports false, as does any error in the query.
    return fs::exists(path, ec);
}

bool NSFileManager::fileExistsAtPathIsDirectory(const fs::path& path, bool* isDirectory) const {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    bool found = !ec && fs::exists(status);
    // Set to false whenever the item is not found.
    if (isDirectory) *isDirectory = found && fs::is_directory(status);
    return found;
}

// With intermediates, an existing folder is success, but a non-folder at the path reports
// file_exists. Without them, create_directory returning false with no error means the path already
// exists, which is an error here.
bool NSFileManager::createDirectoryAtPathWithIntermediateDirectories(const fs::path& path, bool intermediates,
                                                                     NSError* error) const {
    std::error_code ec;
    if (intermediates) {
        fs::create_directories(path, ec);
        if (!ec && !fs::is_directory(path, ec)) ec = std::make_error_code(std::errc::file_exists);
    } else if (!fs::create_directory(path, ec) && !ec) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    return ec ? fail(error, "Cannot create the folder", path, ec, true) : true;
}

bool NSFileManager::removeItemAtPath(const fs::path& path, NSError* error) const {
    std::error_code ec;
    // A missing item is an error, whereas remove_all alone would report success with nothing
    // removed.
    if (!itemExists(path)) return fail(error, "Cannot remove", path, std::make_error_code(std::errc::no_such_file_or_directory), true);
    fs::remove_all(path, ec);  // does not follow symbolic links
    return ec ? fail(error, "Cannot remove", path, ec, true) : true;
}

bool NSFileManager::moveItemAtPathToPath(const fs::path& source, const fs::path& destination, NSError* error) const {
    std::error_code ec;
    if (!itemExists(source)) return fail(error, "Cannot move", source, std::make_error_code(std::errc::no_such_file_or_directory), true);
    // The destination must not exist, so a move never replaces an item.
    if (itemExists(destination)) return fail(error, "Cannot move onto", destination, std::make_error_code(std::errc::file_exists), true);
    fs::rename(source, destination, ec);
    if (ec == std::errc::cross_device_link) {
        // Another file system: copy, and remove the source only once the copy is whole.
        if (!copyItemAtPathToPath(source, destination, error)) return false;
        // If removing the source fails, the copy stays at the destination and the error describes
        // the removal.
        return removeItemAtPath(source, error);
    }
    return ec ? fail(error, "Cannot move", source, ec, true) : true;
}

bool NSFileManager::copyItemAtPathToPath(const fs::path& source, const fs::path& destination, NSError* error) const {
    std::error_code ec;
    if (!itemExists(source)) return fail(error, "Cannot copy", source, std::make_error_code(std::errc::no_such_file_or_directory), false);
    if (itemExists(destination)) return fail(error, "Cannot copy onto", destination, std::make_error_code(std::errc::file_exists), true);
    // Copies folders recursively and symbolic links as links rather than their targets.
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return ec ? fail(error, "Cannot copy", source, ec, true) : true;
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const fs::path& path,
                                                                                 NSError* error) const {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) {
        fail(error, "Cannot list", path, ec, false);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // increment(ec) stops at the end or on an error, and the check after the loop turns a partial
    // listing into a failure.
    for (; it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) {
        fail(error, "Cannot list", path, ec, false);
        return std::nullopt;
    }
    // Sorted so the order does not depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<NSFileAttributes> NSFileManager::attributesOfItemAtPath(const fs::path& path, NSError* error) const {
    struct stat info {};
    // lstat does not follow links, so a symbolic link reports its own type, size and date.
    if (lstat(path.c_str(), &info) != 0) {
        fail(error, "Cannot read the attributes of", path, std::error_code(errno, std::generic_category()), false);
        return std::nullopt;
    }
    NSFileAttributes attributes;
    attributes.isDirectory = S_ISDIR(info.st_mode);
    attributes.isSymbolicLink = S_ISLNK(info.st_mode);
    attributes.fileSize = attributes.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds of the modification time, cast to the clock's duration, which
    // truncates if that duration is coarser.
    attributes.modificationDate = NSDate{} + std::chrono::duration_cast<NSDate::duration>(
                                                 std::chrono::seconds(info.st_mtim.tv_sec) +
                                                 std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    return attributes;
}

std::optional<NSData> NSFileManager::contentsAtPath(const fs::path& path, NSError* error) const {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    // A folder can open as a stream, so folders are rejected separately. A failed open reports its
    // errno, and EISDIR is used when errno is zero.
    if (!in || fs::is_directory(path, ec)) {
        fail(error, "Cannot read", path, std::error_code(errno ? errno : EISDIR, std::generic_category()), false);
        return std::nullopt;
    }
    // Reads the whole file into memory in one pass.
    NSData data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        fail(error, "Cannot read", path, std::make_error_code(std::errc::io_error), false);
        return std::nullopt;
    }
    return data;
}

bool NSFileManager::writeDataToFileAtomically(const NSData& data, const fs::path& path, NSError* error,
                                              bool* folderFlushed) const {
    return writeDataToFileAtomically(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path, error,
                                     folderFlushed);
}

namespace {
// ".<destination's name>.<this process's token>-<unique>.folivo-partial"
std::string temporaryFileName(std::string_view destinationName, std::string_view unique) {
    return "." + std::string(destinationName) + "." + temporaryFileToken() + "-" + std::string(unique) +
           std::string(kTemporaryFileSuffix);
}
}  // namespace

// Fills temporary with a path whose six X's mkstemps replaces in place, leaving the suffix alone
// because its length is passed. Returns the exclusively created descriptor, or -1 with errno set.
int NSFileManager::createTemporaryFileBeside(const fs::path& destination, std::string& temporary) {
    temporary = (destination.parent_path() /
                 temporaryFileName(destination.filename().string(), std::string(kTemporaryFileUniqueLength, 'X')))
                    .string();
    return ::mkstemps(temporary.data(), static_cast<int>(kTemporaryFileSuffix.size()));
}

// Creates the file relative to an open folder descriptor with O_EXCL, drawing new letters only
// when the name is taken. After 100 collisions it fails with EEXIST. O_NOFOLLOW refuses to open
// through a symbolic link at the name.
int NSFileManager::createTemporaryFileIn(int folder, std::string_view destinationName, std::string& temporaryName,
                                         unsigned mode) {
    // mkstemps's letters, drawn here because it takes a path, not a folder.
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kMostTries = 100;
    std::random_device random;
    std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
    for (int tries = 0; tries < kMostTries; ++tries) {
        std::string unique;
        for (std::size_t i = 0; i < kTemporaryFileUniqueLength; ++i) unique += kLetters[letter(random)];
        temporaryName = temporaryFileName(destinationName, unique);
        const int fd = ::openat(folder, temporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

NSFileManager::TemporaryFileOwner NSFileManager::temporaryFileOwner(std::string_view name) {
    // "." name "." token "-" unique suffix, with a name of at least one character.
    constexpr std::size_t tail = 1 + kTemporaryFileTokenLength + 1 + kTemporaryFileUniqueLength;
    // tail is 1 + 16 + 1 + 6 = 24, and the 2 counts the leading dot and at least one character of
    // the destination name.
    if (name.size() < 2 + tail + kTemporaryFileSuffix.size() || name.front() != '.' || !name.ends_with(kTemporaryFileSuffix))
        return TemporaryFileOwner::None;
    name.remove_suffix(kTemporaryFileSuffix.size());
    const std::string_view unique = name.substr(name.size() - kTemporaryFileUniqueLength);
    const std::string_view token = name.substr(name.size() - tail + 1, kTemporaryFileTokenLength);
    const auto isAlnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    // Counting back from the unique part, the token must be preceded by a dot and followed by a
    // dash, with hex digits in the token and letters or digits in the unique part.
    if (name[name.size() - tail] != '.' || name[name.size() - kTemporaryFileUniqueLength - 1] != '-' ||
        !std::all_of(unique.begin(), unique.end(), isAlnum) || !std::all_of(token.begin(), token.end(), isHex))
        return TemporaryFileOwner::None;
    // A well-formed name is owned by this process only when its token equals this process's.
    return token == temporaryFileToken() ? TemporaryFileOwner::ThisProcess : TemporaryFileOwner::AnotherProcess;
}

// Matches only partial files left by another process for the given destination name; this
// process's own files never match.
bool NSFileManager::isEndedWriteOf(std::string_view name, std::string_view destinationName) {
    return temporaryFileOwner(name) == TemporaryFileOwner::AnotherProcess &&
           temporaryFileDestinationName(name) == destinationName;
}

std::string NSFileManager::temporaryFileDestinationName(std::string_view name) {
    if (temporaryFileOwner(name) == TemporaryFileOwner::None) return {};
    constexpr std::size_t tail = 1 + kTemporaryFileTokenLength + 1 + kTemporaryFileUniqueLength + kTemporaryFileSuffix.size();
    // Drops the leading dot and the fixed tail, so ".notes.txt.", token, "-", unique and suffix
    // give "notes.txt".
    return std::string(name.substr(1, name.size() - 1 - tail));
}

bool NSFileManager::writeDataToFileAtomically(std::string_view bytes, const fs::path& path, NSError* error,
                                              bool* folderFlushed) const {
    // Cleared first, so every early failure leaves the flag false.
    if (folderFlushed) *folderFlushed = false;
    std::string temporary;
    int fd = createTemporaryFileBeside(path, temporary);
    if (fd < 0) return fail(error, "Cannot write", path, std::error_code(errno, std::generic_category()), true);
    // On any failure after creation, the descriptor is closed and the partial file removed before
    // the error is reported.
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail(error, "Cannot write", path, std::error_code(err, std::generic_category()), true);
    };
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A write interrupted by a signal is retried, and a short write continues from the
            // bytes already written.
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        written += static_cast<size_t>(n);
    }
    // mkstemps makes the file private; give it the usual permissions.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return fail(error, "Cannot write", path, std::error_code(err, std::generic_category()), true);
    }
    // The temporary file sits in the destination's folder, so the rename stays on one file system
    // and replaces the destination in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return fail(error, "Cannot write", path, std::error_code(err, std::generic_category()), true);
    }
    // Until the folder is flushed, a power cut may take the rename back while keeping what the
    // caller commits next, a row that names the file, say.
    if (const int err = syncFolder(path.parent_path())) {
        fail(error, "Cannot flush the folder of", path, std::error_code(err, std::generic_category()), true);
        // The file is already in place here. A caller who passed folderFlushed gets true with the
        // flag left false and the error filled; any other caller gets false.
        return folderFlushed != nullptr;
    }
    if (folderFlushed) *folderFlushed = true;
    return true;
}
