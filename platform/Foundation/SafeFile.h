#pragma once
// Reading and appending files of the data root without being led astray: a file is opened without
// following a symbolic link and without blocking (a FIFO never hangs the caller), and is used only
// when it is a regular file. Reads are capped, so a link or file of absurd size cannot exhaust memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace SafeFile {

// Why a read or an open was refused, in words fit for a log line ("is a symbolic link",
// "is not a regular file", "is larger than 4194304 bytes", "no such file", or the system's reason).
struct Refusal {
    int code = 0;  // errno-style: ENOENT, ELOOP, EINVAL when not a regular file, EFBIG, ...
    std::string reason;
};

inline constexpr std::size_t kDefaultReadCap = 64u * 1024 * 1024;

// Whether a symbolic link in the last place of a path is refused (files of the data root) or
// followed (a file the user names).
enum class Links { Refuse, Follow };

// A regular file opened with `flags` (O_RDONLY, O_WRONLY | O_CREAT, ...) without waiting on a FIFO
// or device: the descriptor, which the caller closes, or -1 with the refusal filled in (a FIFO
// without a reader or anything else that is not a regular file: EINVAL, "is not a regular file").
// A file made by O_CREAT gets `mode` (less the umask).
int openRegular(const std::filesystem::path& path, int flags, Refusal* refusal = nullptr, Links links = Links::Refuse,
                unsigned mode = 0600);

// The whole content of a regular file at `path` that is at most `cap` bytes long.
std::optional<std::string> read(const std::filesystem::path& path, std::size_t cap = kDefaultReadCap,
                                Refusal* refusal = nullptr);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes; false on an error, with errno
// telling which.
bool writeAll(int fd, std::string_view bytes);

// A file opened for appending: created (mode 0600 | umask) when missing, refused when the last
// component is a symbolic link or the file is not regular. Closed when destroyed.
class Appender {
public:
    Appender() = default;
    explicit Appender(const std::filesystem::path& path, Refusal* refusal = nullptr);
    // The file at `relative` beneath `root`: every folder below the root is opened without following
    // a symbolic link (and made when missing), so a planted link cannot lead the appends out of the
    // root at any step. `relative` may not climb out with "..".
    Appender(const std::filesystem::path& root, const std::filesystem::path& relative, Refusal* refusal = nullptr);
    ~Appender();
    Appender(Appender&& other) noexcept;
    Appender& operator=(Appender&& other) noexcept;
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Writes all of `bytes` (retrying short writes); false on an error.
    bool write(std::string_view bytes);
    bool sync();
    void close();
    // Bytes in the file now.
    std::optional<std::size_t> size() const;

private:
    int fd_ = -1;
};

// Appends `bytes` to the file at `path` in one call (open, write, close).
bool append(const std::filesystem::path& path, std::string_view bytes, Refusal* refusal = nullptr);
// The same for the file at `relative` beneath `root` (see Appender).
bool append(const std::filesystem::path& root, const std::filesystem::path& relative, std::string_view bytes,
            Refusal* refusal = nullptr);
// The same for a file held to `maxBytes` (a log): when `bytes` would take it past that, the file
// first keeps only its newest whole lines, at most half of `maxBytes` of them (and no more than
// leaves room for `bytes`), so that the work of the cut is spread over many appends. A file found
// larger than the bound, left from before, is cut in the same way. The cut writes the kept lines and
// `bytes` into a temporary file beside it (see NSFileManager::createTemporaryFileIn), flushes it and
// renames it over the file: a kill at any point leaves the old file or the cut one, and an error the
// old one. What such a cut of an ended process left beside the file goes at the next cut; call it
// only from the process that holds the data root. A file with another link is never replaced, only
// appended to. When the file's last line has no newline (a write cut off), `bytes` begin on a line
// of their own. The size is the one read when the file is checked to be regular, so an append that
// fits costs what `append` does and one read of the last byte. The file is opened for reading too.
// `bytes` longer than `maxBytes` are the caller's to cut.
bool appendWithin(const std::filesystem::path& root, const std::filesystem::path& relative, std::string_view bytes,
                  std::uint64_t maxBytes, Refusal* refusal = nullptr);

// How a move that never replaces went: done, refused for something at the destination, or failed
// (errno tells why).
enum class Moved { Done, DestinationTaken, Failed };
// Renames `from` to `to` unless something (a file, a link, a folder) is at `to`, which it never
// replaces. On a file system whose rename cannot refuse to replace, `to` is made a second name first
// and `from` then goes; should that fail, both names stay.
Moved moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace SafeFile
