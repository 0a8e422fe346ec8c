/*
 * Starts folivo-pdfrender processes, each joined by a Unix socket pair, and speaks a line protocol
 * with them: a process first answers with "pdf COUNT TITLE" (or "locked"), then answers each "page
 * N" with a header line followed by that many JPEG bytes, with any "note" lines logged and
 * skipped. open() starts the first Worker and reads the count and title. The first nextPage()
 * starts the rest, which must report the same count, and deals pages out in turn. Every read has a
 * deadline taken from the processor limit. When output ends, deathStatus reaps the process and
 * turns how it ended into a Status, and the destructor kills and reaps whatever is left.
 */
#include "import/PDFRenderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <sstream>
#include <thread>

#include "Logging/Logging.h"

// Handed to posix_spawn, so the renderer gets the app's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using RenderClock = std::chrono::steady_clock;

constexpr const char* kRendererName = "folivo-pdfrender";
// The renderer's exit code when its memory ran out.
constexpr int kRendererOutOfMemory = 3;
// A header line longer than this counts as the end of the output, which bounds what `pending` can
// hold when no newline comes.
constexpr std::size_t kMaximumHeaderBytes = 64 * 1024;

// The processor-time limit ends a busy process; this ends one that waits on something instead (a
// loaded machine gets five times the processor time in elapsed time, and never less than 30 s).
std::chrono::milliseconds renderWallLimit(double cpuSeconds) {
    // With 20 processor seconds this is max(30, 100) s, so 100000 ms; with 2 seconds it is 30 s.
    return std::chrono::milliseconds(static_cast<long long>(std::max(30.0, 5.0 * cpuSeconds) * 1000.0));
}

bool renderIsExecutable(const fs::path& path) {
    std::error_code ec;
    // The regular-file test keeps out a directory, whose execute bit would pass access(); a
    // filesystem error counts as not there.
    return !path.empty() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Splits on runs of whitespace, so no word is ever empty.
std::vector<std::string> renderSplit(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

template <typename T>
bool renderParse(const std::string& text, T& out) {
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    // The whole text must be the number: "12x", "" or a leading space or "+" fail.
    return result.ec == std::errc() && result.ptr == end;
}

// Four hex digits for each UTF-16 code unit, with "-" for no title: "00410042" gives u"AB", and a
// length that is not a multiple of 4 fails.
bool renderParseTitle(const std::string& hex, std::u16string& title) {
    title.clear();
    if (hex == "-") return true;
    if (hex.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        unsigned unit = 0;
        const auto result = std::from_chars(hex.data() + i, hex.data() + i + 4, unit, 16);
        // The pointer test turns away a group that from_chars reads only part of.
        if (result.ec != std::errc() || result.ptr != hex.data() + i + 4) return false;
        title.push_back(static_cast<char16_t>(unit));
    }
    return true;
}

}  // namespace

// One renderer process and the parent's end of its socket. `pending` can hold the start of the
// JPEG that arrived in the same recv as its header, which is why readBytes empties it first.
// `timedOut` tells deathStatus that the deadline, not the process, ended the output.
struct PDFRenderProcess::Worker {
    pid_t pid = -1;
    int socket = -1;
    std::string pending;  // read but not yet used
    bool reaped = false;
    int waitStatus = 0;
    bool timedOut = false;

    // A line from the renderer, waiting no later than `deadline`; false at its end or on time out.
    bool readLine(std::string& line, RenderClock::time_point deadline) {
        while (true) {
            if (auto end = pending.find('\n'); end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return true;
            }
            // Only reached when the buffered bytes hold no newline.
            if (pending.size() > kMaximumHeaderBytes) return false;
            char buffer[4096];
            const auto got = receive(buffer, sizeof buffer, deadline);
            // Zero means the renderer closed its end, and less than zero means an error or the
            // deadline.
            if (got <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    bool readBytes(std::uint8_t* out, std::size_t count, RenderClock::time_point deadline) {
        const std::size_t buffered = std::min(count, pending.size());
        std::copy_n(pending.data(), buffered, out);
        pending.erase(0, buffered);
        for (std::size_t done = buffered; done < count;) {
            const auto got = receive(out + done, count - done, deadline);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    // Polls in slices of at most one second and works out the time left again each time, so an
    // EINTR or a poll that returns early never stretches the deadline.
    ssize_t receive(void* buffer, std::size_t size, RenderClock::time_point deadline) {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - RenderClock::now());
            if (left.count() <= 0) {
                timedOut = true;
                return -1;
            }
            pollfd poller{socket, POLLIN, 0};
            const int ready = ::poll(&poller, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            // A poll error that is not EINTR leaves `timedOut` false, so deathStatus treats it as
            // the process ending.
            if (ready < 0 && errno != EINTR) return -1;
            if (ready <= 0) continue;
            const ssize_t got = ::recv(socket, buffer, size, 0);
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

    // MSG_NOSIGNAL makes a send to a dead renderer fail with an error instead of raising SIGPIPE.
    // A zero-byte send also counts as failure, so the loop cannot spin.
    bool send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

PDFRenderProcess::PDFRenderProcess(Options options) : options_(std::move(options)) {
    options_.processes = std::max(1, options_.processes);
}

// Kills and reaps every process not yet reaped, including ones whose opening failed.
PDFRenderProcess::~PDFRenderProcess() {
    for (auto& worker : workers_) stop(*worker);
}

fs::path PDFRenderProcess::rendererPath() {
    std::error_code ec;
    // On Linux this link names the running program, so the renderer is looked for in that
    // program's folder first.
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = self.parent_path() / kRendererName;
        if (renderIsExecutable(beside)) return beside;
    }
#ifdef FOLIVO_PDF_RENDERER_PATH
    if (renderIsExecutable(FOLIVO_PDF_RENDERER_PATH)) return FOLIVO_PDF_RENDERER_PATH;
#endif
    return {};
}

std::unique_ptr<PDFRenderProcess::Worker> PDFRenderProcess::launch() {
    const auto program = rendererPath();
    if (program.empty()) {
        FVLogError("The PDF renderer {} is missing", kRendererName);
        return nullptr;
    }
    int sockets[2];
    // SOCK_CLOEXEC keeps both ends out of other programs the app starts; the child still gets its
    // end, because dup2 onto 0 and 1 makes copies without that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        FVLogError("No socket for the PDF renderer: {}", std::strerror(errno));
        return nullptr;
    }
    // Seventeen significant digits, so a double read back from its text is the same value.
    auto number = [&](auto value) {
        std::ostringstream text;
        text.precision(17);
        text << value;
        return text.str();
    };
    // Values outside their ranges are clamped: at least 0.01 processor seconds, at least 1 byte of
    // memory, and a quality from 1 to 100.
    std::vector<std::string> arguments = {
        program.string(),
        "--file", options_.file.string(),
        "--cpu-seconds", number(std::max(0.01, options_.limits.cpuSecondsPerPage)),
        "--memory-bytes", number(std::max<std::uint64_t>(1, options_.limits.memoryBytes)),
        "--quality", number(std::clamp(options_.jpegQuality, 1, 100)),
        "--scale", number(options_.scale),
        "--max-side", number(options_.maxSide),
        "--max-pixels", number(options_.maxPixels),
        "--parent", number(::getpid()),
    };
    // Points into `arguments`, which must outlive the posix_spawn call.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The child starts with every signal at its default and none blocked (the app ignores SIGPIPE,
    // and its threads block some), standard input and output on its end of the socket, standard
    // error nowhere (what the reader says comes over the socket, bounded), and no other descriptor.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    ::posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(sockets[1]);
    // posix_spawn returns the error number itself and does not set errno.
    if (failed != 0) {
        ::close(sockets[0]);
        FVLogError("The PDF renderer could not be started: {}", std::strerror(failed));
        return nullptr;
    }
    auto worker = std::make_unique<Worker>();
    worker->pid = pid;
    worker->socket = sockets[0];
    return worker;
}

// Closing the socket first means nothing more is read from this worker, and nextPage sees the -1
// and no longer uses it.
void PDFRenderProcess::stop(Worker& worker) {
    if (worker.socket >= 0) ::close(worker.socket);
    worker.socket = -1;
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (worker.reaped || worker.pid <= 0) return;
    // Still ours to signal: a child is not reaped, so its number cannot have gone to another process.
    ::kill(worker.pid, SIGKILL);
    // waitStatus then records the SIGKILL.
    while (::waitpid(worker.pid, &worker.waitStatus, 0) < 0 && errno == EINTR) {
    }
    worker.reaped = true;
}

PDFRenderProcess::Status PDFRenderProcess::deathStatus(Worker& worker) {
    if (worker.timedOut) {
        stop(worker);
        FVLogWarn("The PDF renderer took too long and was stopped");
        return Status::TooComplex;
    }
    // The end of its output: the process is ending, or ended. Given a moment to do so, it says how.
    if (worker.socket >= 0) ::close(worker.socket);
    worker.socket = -1;
    // Polls every 5 ms for up to 10 s, because the process may still be exiting when its output
    // ends.
    const auto giveUp = RenderClock::now() + std::chrono::seconds(10);
    while (!worker.reaped && RenderClock::now() < giveUp) {
        const pid_t done = ::waitpid(worker.pid, &worker.waitStatus, WNOHANG);
        if (done == worker.pid) worker.reaped = true;
        else if (done < 0 && errno != EINTR) break;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A process still running after 10 s is killed and reported as unable to draw, not as too
    // complex.
    if (!worker.reaped) {
        stop(worker);
        return Status::NotDrawn;
    }
    const int status = worker.waitStatus;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        FVLogWarn("The PDF renderer ended by signal {}", signal);
        // Processor time (SIGXCPU, then SIGKILL at the hard limit) or memory (the reader's allocator
        // aborts when the address-space limit refuses it more).
        if (signal == SIGXCPU || signal == SIGKILL || signal == SIGABRT) return Status::TooComplex;
        return Status::NotDrawn;
    }
    // A status that is neither an exit nor a signal counts as -1, and every code but the
    // out-of-memory one, 0 included, gives NotDrawn.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FVLogWarn("The PDF renderer ended with status {}", code);
    return code == kRendererOutOfMemory ? Status::TooComplex : Status::NotDrawn;
}

PDFRenderProcess::Status PDFRenderProcess::readHeader(Worker& worker, std::string& line) {
    // One deadline covers the note lines and the header together, so a stream of notes cannot
    // stretch the wait.
    const auto deadline = RenderClock::now() + renderWallLimit(options_.limits.cpuSecondsPerPage);
    while (true) {
        if (!worker.readLine(line, deadline)) return deathStatus(worker);
        if (!line.starts_with("note ")) return Status::Ready;
        FVLogInfo("PDF reader: {}", line.substr(5));
    }
}

PDFRenderProcess::Status PDFRenderProcess::open() {
    auto worker = launch();
    if (!worker) return Status::NoRenderer;
    std::string line;
    const auto status = readHeader(*worker, line);
    // Kept even when it failed, so the destructor reaps it. With pageCount_ left at 0, nextPage
    // then draws nothing.
    workers_.push_back(std::move(worker));
    // Going over the limits while opening is reported as an unreadable file, not as a too-complex
    // page.
    if (status == Status::TooComplex) {
        FVLogWarn("Opening {} went over the limits", options_.file.string());
        return Status::Unreadable;
    }
    if (status != Status::Ready) return Status::Unreadable;
    if (line == "locked") return Status::Locked;
    const auto words = renderSplit(line);
    if (words.size() != 3 || words[0] != "pdf" || !renderParse(words[1], pageCount_) || pageCount_ < 0 ||
        !renderParseTitle(words[2], title_)) {
        // Reset so that pageCount() reports 0 after a malformed answer.
        pageCount_ = 0;
        return Status::Unreadable;
    }
    return Status::Ready;
}

// Callers ignore the result: a failed send shows up when that page's header is read.
bool PDFRenderProcess::sendPage(Worker& worker, long number) { return worker.send("page " + std::to_string(number) + "\n"); }

PDFRenderProcess::Status PDFRenderProcess::nextPage(Page& page) {
    // This also answers every call after the last page.
    if (workers_.empty() || next_ > pageCount_) return Status::NotDrawn;
    if (!started_) {
        started_ = true;
        sendPage(*workers_.front(), 1);
        // The others start together and open the file too, then draw the following pages; one that
        // cannot is left out, and its pages go to the others.
        const long wanted = std::min<long>(options_.processes, pageCount_);
        std::vector<std::unique_ptr<Worker>> starting;
        for (long i = 1; i < wanted; ++i)
            if (auto worker = launch()) starting.push_back(std::move(worker));
        for (auto& worker : starting) {
            std::string line;
            // Only the count is compared, not the title.
            const auto words = readHeader(*worker, line) == Status::Ready ? renderSplit(line) : std::vector<std::string>();
            if (words.size() != 3 || words[0] != "pdf" || words[1] != std::to_string(pageCount_)) {
                stop(*worker);
                continue;
            }
            // Each process gets the page equal to its place in workers_ plus one. If one fails to
            // start, the next takes its page, so the first pages run 1, 2, 3 with no gap.
            sendPage(*worker, static_cast<long>(workers_.size()) + 1);
            workers_.push_back(std::move(worker));
        }
    }
    const long number = next_;
    const auto count = static_cast<long>(workers_.size());
    // With 3 workers, page 4 goes to worker 0 and page 5 to worker 1, as each worker was sent
    // pages in that order.
    Worker& worker = *workers_[static_cast<std::size_t>((number - 1) % count)];
    // A worker stopped earlier gives NotDrawn for each page that falls to it.
    if (worker.socket < 0) return Status::NotDrawn;

    std::string line;
    if (const auto status = readHeader(worker, line); status != Status::Ready) return status;
    const auto words = renderSplit(line);
    long reported = 0;
    // "toolarge" and "failed" count only for the page awaited; any other form falls through to the
    // check below and fails it.
    if (words.size() == 2 && renderParse(words[1], reported) && reported == number) {
        if (words[0] == "toolarge") return Status::TooLarge;
        if (words[0] == "failed") return Status::NotDrawn;
    }
    std::uint64_t size = 0;
    // Four bytes a pixel plus 1 MiB: with 100000000 pixels, at most 401048576 bytes.
    const std::uint64_t largest = options_.maxPixels * 4 + (1u << 20);
    if (words.size() != 5 || words[0] != "page" || !renderParse(words[1], reported) || reported != number ||
        !renderParse(words[2], page.width) || !renderParse(words[3], page.height) || page.width < 1 || page.height < 1 ||
        !renderParse(words[4], size) || size == 0 || size > largest) {
        FVLogError("The PDF renderer answered page {} with \"{}\"", number, line.substr(0, 80));
        stop(worker);
        return Status::NotDrawn;
    }
    page.number = number;
    page.jpeg.resize(static_cast<std::size_t>(size));
    // The bytes get a fresh deadline of their own, separate from the header's.
    const auto deadline = RenderClock::now() + renderWallLimit(options_.limits.cpuSecondsPerPage);
    if (!worker.readBytes(page.jpeg.data(), page.jpeg.size(), deadline)) return deathStatus(worker);
    // next_ moves on only after the page's bytes have all arrived.
    ++next_;
    // A process that cannot take its next page says how it ended when that page's turn comes.
    if (number + count <= pageCount_) sendPage(worker, number + count);
    return Status::Ready;
}
