#include "UIKit/UIHandOffProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Dispatch/Dispatch.h"
#include "Dispatch/RunLoopIdle.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/SafeFile.h"

extern char** environ;

namespace {

// How a started program ended, filled in by the thread that reaps it.
struct HandOffChild {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int status = 0;
};

struct HandOffDescriptor {
    int fd = -1;
    ~HandOffDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The n-th name tried for a new file: its own, then "NAME 2.EXT", "NAME 3.EXT"…
std::string handOffCandidateName(const std::filesystem::path& name, int n) {
    if (n == 0) return name.string();
    return name.stem().string() + " " + std::to_string(n + 1) + name.extension().string();
}

// Starts the program with /dev/null as its standard input; the process id, or 0 and the reason.
pid_t handOffSpawn(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string& reason) {
    std::vector<std::string> argv{program.filename().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    int rc = ::posix_spawn_file_actions_init(&actions);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, raw.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        reason = program.filename().string() + " could not be started: " + std::strerror(rc);
        return 0;
    }
    return pid;
}

}  // namespace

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

double waitLimit() {
    const double seconds = NSUserDefaults::standardUserDefaults()->doubleForKey(kWaitLimitKey);
    return seconds > 0 ? seconds : 10;
}

void run(const std::filesystem::path& program, std::vector<std::string> arguments,
         std::function<void(bool succeeded, const std::string& reason)> done) {
    const auto limit = std::chrono::duration<double>(waitLimit());
    // Busy from here until the outcome is on the main queue: the console answers with it.
    dispatch_idle::beginOutsideWork();
    auto watch = [program, arguments = std::move(arguments), done, limit] {
        std::string reason;
        bool ok = false;
        if (const pid_t pid = handOffSpawn(program, arguments, reason)) {
            auto child = std::make_shared<HandOffChild>();
            // Reaps the program whenever it ends, also long after the outcome was given.
            auto reap = [pid, child] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                std::lock_guard lock(child->mutex);
                child->done = true;
                child->status = status;
                child->ended.notify_all();
            };
            try {
                std::thread(reap).detach();
            } catch (const std::system_error&) {
                reap();  // no thread to spare: the outcome waits for the program's end
            }
            std::unique_lock lock(child->mutex);
            if (!child->ended.wait_for(lock, limit, [&child] { return child->done; })) {
                ok = true;
                std::cout << program.filename().string() << " is still running; the file counts as handed over" << std::endl;
            } else {
                const int status = child->status;
                ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                if (!ok) {
                    reason = WIFEXITED(status) ? program.filename().string() + " ended with status " + std::to_string(WEXITSTATUS(status))
                                               : program.filename().string() + " was stopped by a signal";
                }
            }
        }
        dispatch_async(dispatch_get_main_queue(), [done, ok, reason] { done(ok, reason); });
        dispatch_idle::endOutsideWork();
    };
    try {
        std::thread(std::move(watch)).detach();
    } catch (const std::system_error& error) {
        const std::string reason = program.filename().string() + " could not be started: " + error.what();
        dispatch_async(dispatch_get_main_queue(), [done, reason] { done(false, reason); });
        dispatch_idle::endOutsideWork();
    }
}

std::optional<std::filesystem::path> createUniqueFile(const std::filesystem::path& folder, const std::filesystem::path& name,
                                                      const std::function<std::string(int fd)>& write, std::string* reason) {
    auto fail = [reason](std::string why) -> std::optional<std::filesystem::path> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    for (int n = 0; n < 1000; ++n) {
        const auto target = folder / handOffCandidateName(name, n);
        // Never replaces what is there, never writes through a link planted under the name.
        HandOffDescriptor file{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
        if (file.fd < 0 && errno == EEXIST) continue;
        if (file.fd < 0) return fail("cannot write into " + folder.string() + ": " + std::strerror(errno));
        std::string failure = write(file.fd);
        if (failure.empty() && ::close(std::exchange(file.fd, -1)) != 0) failure = std::strerror(errno);
        if (failure.empty()) return target;
        // Half a file is worse than none.
        ::unlink(target.c_str());
        return fail("cannot write " + target.filename().string() + " into " + folder.string() + ": " + failure);
    }
    return fail("no free name in " + folder.string() + " for " + name.string());
}

std::optional<std::filesystem::path> copyInto(const std::filesystem::path& file, const std::filesystem::path& folder,
                                              std::string* reason, const std::filesystem::path& name) {
    SafeFile::Refusal refusal;
    HandOffDescriptor source{SafeFile::openRegular(file, O_RDONLY, &refusal, SafeFile::Links::Follow)};
    if (source.fd < 0) {
        if (reason) *reason = "cannot read " + file.string() + ": " + refusal.reason;
        return std::nullopt;
    }
    auto copy = [&source](int fd) -> std::string {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(source.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::strerror(errno);
            if (got == 0) return {};
            if (!SafeFile::writeAll(fd, std::string_view(buffer, static_cast<std::size_t>(got)))) return std::strerror(errno);
        }
    };
    return createUniqueFile(folder, name.empty() ? file.filename() : name, copy, reason);
}

}  // namespace UIHandOffProgram
