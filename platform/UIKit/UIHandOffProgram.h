#pragma once
// Runs a helper program of the desktop (a print spooler, the file opener) for the hand-off screens:
// found on the PATH, started with an argument list and never through a shell, with /dev/null as its
// standard input (the console's commands are not its to read) and as its standard output and error
// (a viewer it leaves open must not hold the console's output open), no other descriptor of the
// app's, and waited for on a thread of its own. The outcome comes back on the main queue.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UIHandOffProgram {

// The program's full path when an executable of that name is on the PATH.
std::optional<std::filesystem::path> find(const std::string& name);
// Seconds a program is waited for before the file counts as handed over (a desktop opener may stay
// until the viewer it started is closed): the user default below, at most an hour (a larger value,
// however large, waits an hour); 10 when it is not a positive finite number (0, negative, NaN,
// infinite, text).
inline constexpr const char* kWaitLimitKey = "HandOffWaitLimit";
inline constexpr double kDefaultWaitLimit = 10;
inline constexpr double kMaxWaitLimit = 3600;
double waitLimit();

// Starts `program` with `arguments` (argv[1]…); `done` gets true when it exited with status 0 or is
// still running after waitLimit(), else false and the reason. A program still running then is
// reaped whenever it ends. Until `done` is called the app counts as busy, as with queued work.
void run(const std::filesystem::path& program, std::vector<std::string> arguments,
         std::function<void(bool succeeded, const std::string& reason)> done);

// The longest file name the file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// What a name keeps free for the " N" of "NAME N.EXT": a blank and ten digits.
inline constexpr std::size_t kNumberingBytes = 11;
// `stem` followed by `extension`, as a name every file system takes and that still fits once
// numbered: each byte that is not part of a UTF-8 character becomes U+FFFD, each NUL and "/" "-",
// and the stem is cut at a character boundary so that the stem, kNumberingBytes and the extension
// fit in kMaxFileNameBytes. The extension (meant short, as ".pdf") is always kept.
std::string fittedFileName(std::string_view stem, std::string_view extension);

// Makes a new file in the existing `folder` named `name`, or "NAME 2.EXT", "NAME 3.EXT"…
// when that is taken, created exclusively: nothing there is replaced and no planted link is
// written through. The name is fitted first (fittedFileName, the extension being what follows the
// last "." when short), so a long or broken one still gives a file, with its extension. `write` fills the open descriptor and answers the reason of a failure, or an
// empty text; a file it could not fill is removed. The new file's path, or no value and the reason.
std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& folder, const std::filesystem::path& name,
                                                      const std::function<std::string(int fd)>& write, std::string* reason);
// Copies `file` into `folder` as createUniqueFile does, named `name` (the file's own name when empty).
std::optional<std::filesystem::path> copyInto(const std::filesystem::path& file, const std::filesystem::path& folder,
                                              std::string* reason, const std::filesystem::path& name = {});

}  // namespace UIHandOffProgram
