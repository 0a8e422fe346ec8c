#pragma once
// Where the composers leave their messages on Linux: "Outbox" in the data root, one ".eml" file a
// message, for a mail agent (or a person) to send on. Each file is written once under a fresh
// name, never through a symbolic link, and the console is told where it went.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace MFOutbox {

std::filesystem::path folder();
// The new file, or no value and the reason in `error`. `kind` starts the file's name ("mail").
std::optional<std::filesystem::path> write(const std::string& kind, const std::string& message, std::string* error);

// Hears "<what> written to <path>" for each file; prints the line on standard output unless replaced.
inline std::function<void(const std::string& line)> announcer;
void announce(const std::string& line);

}  // namespace MFOutbox
