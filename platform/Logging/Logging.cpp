#include "Logging/Logging.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>
#include <unistd.h>

namespace {

spdlog::level::level_enum toSpdlog(LogLevel level) {
    switch (level) {
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Verbose: return spdlog::level::trace;
    }
    return spdlog::level::info;
}

struct Entry {
    LogLevel level;
    const char* file;
    const char* function;
    int line;
    std::string text;
    std::chrono::system_clock::time_point time;
    // A request to flush every sink once the messages before it are written.
    bool flushRequest = false;
};

using Sinks = std::vector<std::shared_ptr<spdlog::sinks::sink>>;

// One worker thread writes to the sinks, so that sinks never see two messages at once and messages
// keep the order in which they were logged, whether queued or written synchronously. The worker
// flushes the sinks whenever it has caught up, so a line never waits in a buffer for the next error.
class Dispatcher {
public:
    Dispatcher() : ownerPid_(::getpid()), worker_([this] { loop(); }) {}

    ~Dispatcher() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    void addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
        std::lock_guard lock(mutex_);
        sinks_.push_back(std::move(sink));
    }

    void removeAllSinks() {
        flush();
        std::lock_guard lock(mutex_);
        sinks_.clear();
    }

    void post(Entry entry, bool wait) {
        if (!hasWorker()) return writeHere(entry);
        std::unique_lock lock(mutex_);
        const auto ticket = ++posted_;
        queue_.push_back(std::move(entry));
        wake_.notify_all();
        // A sink that logs while it writes must not wait for the thread it is running on.
        if (wait && !onWorker()) done_.wait(lock, [&] { return written_ >= ticket; });
    }

    void flush() {
        Entry request{};
        request.flushRequest = true;
        post(std::move(request), true);
        if (onWorker()) flushAll(snapshot());
    }

    void setClock(Logging::Clock clock) {
        std::lock_guard lock(mutex_);
        clock_ = std::move(clock);
    }

    std::chrono::system_clock::time_point now() {
        std::lock_guard lock(mutex_);
        return clock_ ? clock_() : std::chrono::system_clock::now();
    }

private:
    bool onWorker() const { return std::this_thread::get_id() == worker_.get_id(); }
    // A child made by fork() has this object but not its thread.
    bool hasWorker() const { return ::getpid() == ownerPid_; }

    Sinks snapshot() {
        std::lock_guard lock(mutex_);
        return sinks_;
    }

    void writeHere(const Entry& entry) {
        // A sink that logs while it writes would wait for its own lock here; its line is dropped.
        static thread_local bool writing = false;
        if (writing) return;
        writing = true;
        const auto sinks = snapshot();
        writeAndFlush(entry, sinks);
        writing = false;
    }

    static void writeAndFlush(const Entry& entry, const Sinks& sinks) {
        if (entry.flushRequest) return flushAll(sinks);
        write(entry, sinks);
        flushAll(sinks);
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            const bool caughtUp = queue_.empty();
            auto sinks = sinks_;
            lock.unlock();
            if (!entry.flushRequest) write(entry, sinks);
            if (entry.flushRequest || caughtUp) flushAll(sinks);
            lock.lock();
            ++written_;
            done_.notify_all();
        }
    }

    static void write(const Entry& entry, const Sinks& sinks) {
        spdlog::source_loc where{entry.file, entry.line, entry.function};
        spdlog::details::log_msg msg(entry.time, where, "folivo", toSpdlog(entry.level), entry.text);
        for (const auto& sink : sinks) {
            try {
                sink->log(msg);
                if (entry.level == LogLevel::Error) sink->flush();
            } catch (const std::exception&) {
                // A sink that cannot write (a full disk, a closed terminal) must not take the
                // others, or the caller, down with it.
            }
        }
    }

    static void flushAll(const Sinks& sinks) {
        for (const auto& sink : sinks) {
            try {
                sink->flush();
            } catch (const std::exception&) {
                // As for writing: one failing sink must not keep the others from flushing.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Entry> queue_;
    Sinks sinks_;
    Logging::Clock clock_;
    unsigned long long posted_ = 0;
    unsigned long long written_ = 0;
    bool stopping_ = false;
    const pid_t ownerPid_;
    std::thread worker_;
};

Dispatcher& dispatcher();

// The app ends with quick_exit, which runs no destructors: whatever is still queued would be lost,
// and the help screen mails the newest log file, so it must hold the last lines too.
void flushAtExit() { dispatcher().flush(); }

Dispatcher& dispatcher() {
    static Dispatcher instance;
    // Registered after the dispatcher is made, so that at exit they run before it is destroyed.
    static const bool hooked = [] {
        std::atexit(flushAtExit);
        std::at_quick_exit(flushAtExit);
        return true;
    }();
    (void)hooked;
    return instance;
}

}  // namespace

void Logging::addSink(std::shared_ptr<spdlog::sinks::sink> sink) { dispatcher().addSink(std::move(sink)); }

void Logging::removeAllSinks() { dispatcher().removeAllSinks(); }

void Logging::log(LogLevel level, const char* file, const char* function, int line, std::string message) {
    if (level == LogLevel::Debug || level == LogLevel::Verbose) return;
    auto& d = dispatcher();
    d.post(Entry{level, file, function, line, std::move(message), d.now()}, level == LogLevel::Error);
}

void Logging::flush() { dispatcher().flush(); }

void Logging::setClock(Clock clock) { dispatcher().setClock(std::move(clock)); }

std::chrono::system_clock::time_point Logging::now() { return dispatcher().now(); }
