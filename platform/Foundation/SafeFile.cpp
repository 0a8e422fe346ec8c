#include "Foundation/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/NSFileManager.h"

namespace SafeFile {
namespace {

void refuse(Refusal* refusal, int code, std::string reason) {
    if (refusal) *refusal = Refusal{code, std::move(reason)};
}

std::string describeOpenError(int err) {
    switch (err) {
    case ENOENT: return "no such file";
    case ELOOP: return "is a symbolic link";
    default: return std::strerror(err);
    }
}

// Opens without waiting on a FIFO or device, then insists on a regular file; the non-blocking flag
// is dropped again for ordinary I/O. `found`, when given, gets the file as the check found it.
int openRegularAt(int directory, const char* name, int flags, Refusal* refusal, Links links = Links::Refuse,
                  unsigned mode = 0600, struct stat* found = nullptr) {
    const int linkFlag = links == Links::Refuse ? O_NOFOLLOW : 0;
    int fd = ::openat(directory, name, flags | linkFlag | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        int err = errno;
        // Opening a FIFO for writing without a reader fails at once with ENXIO.
        if (err == ENXIO) refuse(refusal, EINVAL, "is not a regular file");
        else refuse(refusal, err, describeOpenError(err));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(refusal, EINVAL, "is not a regular file");
        return -1;
    }
    if (found) *found = info;
    // The status flags are the ones just asked for (F_SETFL takes only those and ignores the rest),
    // so they need not be read back first.
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}


int openFolderAt(int directory, const char* name) {
    return ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder `relative` beneath `root`, each step opened without following a link; missing
// folders are made.
int openFolderBeneath(const std::filesystem::path& root, const std::filesystem::path& relative, Refusal* refusal) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        int err = errno;
        refuse(refusal, err, root.string() + ": " + describeOpenError(err));
        return -1;
    }
    for (const auto& part : relative) {
        if (part.empty() || part == "." || part == "/") continue;
        if (part == "..") {
            ::close(folder);
            refuse(refusal, EINVAL, "leaves its folder");
            return -1;
        }
        int next = openFolderAt(folder, part.c_str());
        if (next < 0 && errno == ENOENT && (::mkdirat(folder, part.c_str(), 0755) == 0 || errno == EEXIST))
            next = openFolderAt(folder, part.c_str());
        int err = errno;
        ::close(folder);
        if (next < 0) {
            const bool link = err == ELOOP || err == ENOTDIR;
            refuse(refusal, err, part.string() + (link ? ": is a symbolic link or not a folder" : ": " + describeOpenError(err)));
            return -1;
        }
        folder = next;
    }
    return folder;
}

// `folderKept`, when given, gets the file's folder, still open, for the caller to close; it is
// left alone when the file cannot be opened.
int openRegularBeneath(const std::filesystem::path& root, const std::filesystem::path& relative, int flags,
                       Refusal* refusal, struct stat* found = nullptr, int* folderKept = nullptr) {
    if (relative.filename().empty() || relative.filename() == "..") {
        refuse(refusal, EINVAL, "no file name");
        return -1;
    }
    int folder = openFolderBeneath(root, relative.parent_path(), refusal);
    if (folder < 0) return -1;
    int fd = openRegularAt(folder, relative.filename().c_str(), flags, refusal, Links::Refuse, 0600, found);
    if (fd >= 0 && folderKept) *folderKept = folder;
    else ::close(folder);
    return fd;
}

}  // namespace

int openRegular(const std::filesystem::path& path, int flags, Refusal* refusal, Links links, unsigned mode) {
    return openRegularAt(AT_FDCWD, path.c_str(), flags, refusal, links, mode);
}

std::optional<std::string> read(const std::filesystem::path& path, std::size_t cap, Refusal* refusal) {
    int fd = openRegular(path, O_RDONLY, refusal);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    ::fstat(fd, &info);
    if (static_cast<std::uintmax_t>(info.st_size) > cap) {
        ::close(fd);
        refuse(refusal, EFBIG, "is larger than " + std::to_string(cap) + " bytes");
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            refuse(refusal, err, std::strerror(err));
            return std::nullopt;
        }
        if (n == 0) break;
        // The file may grow while it is read; the cap holds for what is actually read.
        if (content.size() + static_cast<std::size_t>(n) > cap) {
            ::close(fd);
            refuse(refusal, EFBIG, "is larger than " + std::to_string(cap) + " bytes");
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

Appender::Appender(const std::filesystem::path& path, Refusal* refusal)
    : fd_(openRegular(path, O_WRONLY | O_APPEND | O_CREAT, refusal)) {}

Appender::Appender(const std::filesystem::path& root, const std::filesystem::path& relative, Refusal* refusal)
    : fd_(openRegularBeneath(root, relative, O_WRONLY | O_APPEND | O_CREAT, refusal)) {}

Appender::~Appender() { close(); }

Appender::Appender(Appender&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Appender& Appender::operator=(Appender&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Appender::write(std::string_view bytes) { return fd_ >= 0 && writeAll(fd_, bytes); }

bool Appender::sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

void Appender::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::size_t> Appender::size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

namespace {

bool appendTo(Appender& file, std::string_view bytes, Refusal* refusal) {
    if (!file.isOpen()) return false;
    if (!file.write(bytes)) {
        refuse(refusal, errno, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

bool append(const std::filesystem::path& root, const std::filesystem::path& relative, std::string_view bytes,
            Refusal* refusal) {
    Appender file(root, relative, refusal);
    return appendTo(file, bytes, refusal);
}

bool append(const std::filesystem::path& path, std::string_view bytes, Refusal* refusal) {
    Appender file(path, refusal);
    return appendTo(file, bytes, refusal);
}

namespace {

bool refuseWithErrno(Refusal* refusal) {
    const int err = errno;
    refuse(refusal, err, std::strerror(err));
    return false;
}

// The newest whole lines of the file `fd` (`size` bytes long) that fit in `keep` bytes.
std::optional<std::string> newestLines(int fd, std::uint64_t size, std::uint64_t keep, Refusal* refusal) {
    std::string tail;
    if (keep == 0 || size == 0) return tail;
    // One byte before the kept ones tells whether they begin a line.
    const std::uint64_t from = size > keep ? size - keep - 1 : 0;
    tail.resize(static_cast<std::size_t>(size - from));
    std::size_t got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            refuseWithErrno(refusal);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    tail.resize(got);
    if (size > keep) {
        const auto newline = tail.find('\n');
        tail.erase(0, newline == std::string::npos ? tail.size() : newline + 1);
    }
    return tail;
}

// Removes the temporary files that an ended process's replacement of the file `name` in `folder`
// left: a kill before their rename leaves them, and the file still holds every line they do but the
// one record that process was adding. This process's own are not touched, nor a link of that name.
void removeEndedReplacements(int folder, std::string_view name) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view entryName = entry->d_name;
        if (!NSFileManager::isEndedWriteOf(entryName, name)) continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Replaces the file `name` of `folder`, open as `fd` (`file` as found), by its newest whole lines
// within `keep` bytes followed by `bytes`. They are written into a new file beside it, flushed, and
// renamed over it, so that a kill at any point leaves the file as it was or as it is meant to be,
// never emptied; an error leaves it as it was.
bool replaceWithNewestLines(int folder, const char* name, int fd, const struct stat& file, std::uint64_t keep,
                            std::string_view bytes, Refusal* refusal) {
    auto lines = newestLines(fd, static_cast<std::uint64_t>(file.st_size), keep, refusal);
    if (!lines) return false;
    // A last line cut off before its newline keeps the new ones off it.
    if (!lines->empty() && lines->back() != '\n') *lines += '\n';
    lines->append(bytes);
    removeEndedReplacements(folder, name);
    std::string temporary;
    const int out = NSFileManager::createTemporaryFileIn(folder, name, temporary, file.st_mode & 0777);
    if (out < 0) return refuseWithErrno(refusal);
    const bool replaced =
        writeAll(out, *lines) && ::fsync(out) == 0 && ::renameat(folder, temporary.c_str(), folder, name) == 0;
    const int err = errno;
    ::close(out);
    if (replaced) return true;
    ::unlinkat(folder, temporary.c_str(), 0);
    errno = err;
    return refuseWithErrno(refusal);
}

}  // namespace

bool appendWithin(const std::filesystem::path& root, const std::filesystem::path& relative, std::string_view bytes,
                  std::uint64_t maxBytes, Refusal* refusal) {
    // The size and the links come from the check that the file is regular.
    struct stat file {};
    int folder = -1;
    const int fd = openRegularBeneath(root, relative, O_RDWR | O_APPEND | O_CREAT, refusal, &file, &folder);
    if (fd < 0) return false;
    const auto size = static_cast<std::uint64_t>(file.st_size);
    // A last line that a cut-off write left without its newline must not take the new one into it.
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, static_cast<off_t>(size - 1)) != 1) last = '\n';
    const std::string_view separator = last == '\n' ? "" : "\n";
    bool ok = true;
    // A file with another name elsewhere is not replaced: that name would keep the old one.
    if (size + separator.size() + bytes.size() > maxBytes && file.st_nlink == 1) {
        std::uint64_t room = bytes.size() < maxBytes ? maxBytes - bytes.size() : 0;
        room -= std::min<std::uint64_t>(room, separator.size());
        ok = replaceWithNewestLines(folder, relative.filename().c_str(), fd, file, std::min(maxBytes / 2, room), bytes,
                                    refusal);
    } else {
        const bool written = separator.empty() ? writeAll(fd, bytes) : writeAll(fd, std::string(separator).append(bytes));
        ok = written || refuseWithErrno(refusal);
    }
    ::close(fd);
    ::close(folder);
    return ok;
}

Moved moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Moved::Done;
    if ((errno == EINVAL || errno == ENOSYS) && ::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Moved::Done;
    }
    return errno == EEXIST ? Moved::DestinationTaken : Moved::Failed;
}

}  // namespace SafeFile
