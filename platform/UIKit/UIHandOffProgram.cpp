#include "UIKit/UIHandOffProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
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
#include "Foundation/UTF8.h"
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

// Longer text after the last "." is part of the name, not an extension to keep whole.
constexpr std::size_t kHandOffMaxExtensionBytes = 16;

// The length of the UTF-8 character at `at`, or 0 when the bytes there are none (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t handOffUTF8Length(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// Valid UTF-8 that names one file of a folder: no NUL, no "/".
std::string handOffCleanName(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = handOffUTF8Length(text, at);
        if (length == 0) {
            clean += "\xEF\xBF\xBD";
            ++at;
        } else if (text[at] == '\0' || text[at] == '/') {
            clean += '-';
            ++at;
        } else {
            clean.append(text, at, length);
            at += length;
        }
    }
    return clean;
}

// Starts the program with /dev/null as its standard input, output and error, and none of the app's
// other descriptors: a viewer left open holds no pipe or file of the app's. The process id, or 0
// and the reason.
pid_t handOffSpawn(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string& reason) {
    std::vector<std::string> argv{program.filename().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    int rc = ::posix_spawn_file_actions_init(&actions);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Also what another thread opens without close-on-exec while this one spawns.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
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
    if (!std::isfinite(seconds) || seconds <= 0) return kDefaultWaitLimit;
    // A wait of more than an hour would overflow the clock's count and end at once.
    return std::min(seconds, kMaxWaitLimit);
}

std::string fittedFileName(std::string_view stem, std::string_view extension) {
    const std::string ending = UTF8::truncated(handOffCleanName(extension), kMaxFileNameBytes - kNumberingBytes);
    return UTF8::truncated(handOffCleanName(stem), kMaxFileNameBytes - kNumberingBytes - ending.size()) + ending;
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
    const std::string whole = handOffCleanName(name.string());
    const std::size_t dot = whole.rfind('.');
    const std::string_view extension =
        dot != std::string::npos && whole.size() - dot <= kHandOffMaxExtensionBytes ? std::string_view(whole).substr(dot) : std::string_view();
    const std::string fitted = fittedFileName(std::string_view(whole).substr(0, whole.size() - extension.size()), extension);
    const std::string stem = fitted.substr(0, fitted.size() - extension.size());
    for (int n = 0; n < 1000; ++n) {
        // Its own name, then "NAME 2.EXT", "NAME 3.EXT"…
        const auto target = folder / (n == 0 ? fitted : stem + " " + std::to_string(n + 1) + std::string(extension));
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
    return fail("no free name in " + folder.string() + " for " + fitted);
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
