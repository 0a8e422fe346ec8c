#pragma once
// Runs a helper program of the desktop (a print spooler, the file opener) for the hand-off screens:
// found on the PATH, started with an argument list and never through a shell, waited for on a
// background queue. The outcome comes back on the main queue.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace UIHandOffProgram {

// The program's full path when an executable of that name is on the PATH.
std::optional<std::filesystem::path> find(const std::string& name);
// Starts `program` with `arguments` (argv[1]…); `done` gets true when it exited with status 0, else
// false and the reason.
void run(const std::filesystem::path& program, std::vector<std::string> arguments,
         std::function<void(bool succeeded, const std::string& reason)> done);
// Copies `file` into `folder` (made when missing) under its own name, replacing a file there.
std::optional<std::filesystem::path> copyInto(const std::filesystem::path& file, const std::filesystem::path& folder,
                                              std::string* reason);

}  // namespace UIHandOffProgram
