#include "Foundation/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// is dropped again for ordinary I/O. `size`, when given, gets the file's size as the check found it.
int openRegularAt(int directory, const char* name, int flags, Refusal* refusal, Links links = Links::Refuse,
                  unsigned mode = 0600, std::uint64_t* size = nullptr) {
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
    if (size) *size = static_cast<std::uint64_t>(info.st_size);
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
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

int openRegularBeneath(const std::filesystem::path& root, const std::filesystem::path& relative, int flags,
                       Refusal* refusal, std::uint64_t* size = nullptr) {
    if (relative.filename().empty() || relative.filename() == "..") {
        refuse(refusal, EINVAL, "no file name");
        return -1;
    }
    int folder = openFolderBeneath(root, relative.parent_path(), refusal);
    if (folder < 0) return -1;
    int fd = openRegularAt(folder, relative.filename().c_str(), flags, refusal, Links::Refuse, 0600, size);
    ::close(folder);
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

// Leaves in the file `fd` (open for reading and appending, `size` bytes long) only its newest whole
// lines that fit in `keep` bytes. They are read first, so the file is emptied and they are written
// back by appending.
bool keepNewestLines(int fd, std::uint64_t size, std::uint64_t keep, Refusal* refusal) {
    std::string tail;
    if (keep > 0 && size > 0) {
        // One byte before the kept ones tells whether they begin a line.
        const std::uint64_t from = size > keep ? size - keep - 1 : 0;
        tail.resize(static_cast<std::size_t>(size - from));
        std::size_t got = 0;
        while (got < tail.size()) {
            const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return refuseWithErrno(refusal);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        tail.resize(got);
        if (size > keep) {
            const auto newline = tail.find('\n');
            tail.erase(0, newline == std::string::npos ? tail.size() : newline + 1);
        }
    }
    if (::ftruncate(fd, 0) != 0) return refuseWithErrno(refusal);
    return writeAll(fd, tail) || refuseWithErrno(refusal);
}

}  // namespace

bool appendWithin(const std::filesystem::path& root, const std::filesystem::path& relative, std::string_view bytes,
                  std::uint64_t maxBytes, Refusal* refusal) {
    // The size comes from the check that the file is regular: no call more than an append.
    std::uint64_t size = 0;
    const int fd = openRegularBeneath(root, relative, O_RDWR | O_APPEND | O_CREAT, refusal, &size);
    if (fd < 0) return false;
    bool ok = true;
    if (size + bytes.size() > maxBytes) {
        const std::uint64_t room = bytes.size() < maxBytes ? maxBytes - bytes.size() : 0;
        ok = keepNewestLines(fd, size, std::min(maxBytes / 2, room), refusal);
    }
    ok = ok && (writeAll(fd, bytes) || refuseWithErrno(refusal));
    ::close(fd);
    return ok;
}

}  // namespace SafeFile
