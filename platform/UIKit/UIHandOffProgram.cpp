#include "UIKit/UIHandOffProgram.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Dispatch/Dispatch.h"

extern char** environ;

namespace UIHandOffProgram {

std::optional<std::filesystem::path> find(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            const auto candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

void run(const std::filesystem::path& program, std::vector<std::string> arguments,
         std::function<void(bool succeeded, const std::string& reason)> done) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                   [program, arguments = std::move(arguments), done = std::move(done)] {
                       std::vector<std::string> argv{program.filename().string()};
                       argv.insert(argv.end(), arguments.begin(), arguments.end());
                       std::vector<char*> raw;
                       for (auto& arg : argv) raw.push_back(arg.data());
                       raw.push_back(nullptr);
                       pid_t pid = 0;
                       bool ok = false;
                       std::string reason;
                       const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, raw.data(), environ);
                       if (rc != 0) {
                           reason = program.filename().string() + " could not be started: " + std::strerror(rc);
                       } else {
                           int status = 0;
                           while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                           }
                           ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                           if (!ok) {
                               reason = WIFEXITED(status)
                                            ? program.filename().string() + " ended with status " + std::to_string(WEXITSTATUS(status))
                                            : program.filename().string() + " was stopped by a signal";
                           }
                       }
                       dispatch_async(dispatch_get_main_queue(), [done, ok, reason] { done(ok, reason); });
                   });
}

std::optional<std::filesystem::path> copyInto(const std::filesystem::path& file, const std::filesystem::path& folder,
                                              std::string* reason) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto target = folder / file.filename();
    if (!ec) std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        if (reason) *reason = ec.message();
        return std::nullopt;
    }
    return target;
}

}  // namespace UIHandOffProgram
