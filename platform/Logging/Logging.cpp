#include "Logging/Logging.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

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
};

// One worker thread writes to the sinks, so that sinks never see two messages at once and messages
// keep the order in which they were logged, whether queued or written synchronously.
class Dispatcher {
public:
    Dispatcher() : worker_([this] { loop(); }) {}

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
        std::unique_lock lock(mutex_);
        const auto ticket = ++posted_;
        queue_.push_back(std::move(entry));
        wake_.notify_all();
        if (wait) done_.wait(lock, [&] { return written_ >= ticket; });
    }

    void flush() {
        std::unique_lock lock(mutex_);
        const auto ticket = posted_;
        done_.wait(lock, [&] { return written_ >= ticket; });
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
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            auto sinks = sinks_;
            lock.unlock();
            write(entry, sinks);
            lock.lock();
            ++written_;
            done_.notify_all();
        }
    }

    static void write(const Entry& entry, const std::vector<std::shared_ptr<spdlog::sinks::sink>>& sinks) {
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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Entry> queue_;
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks_;
    Logging::Clock clock_;
    unsigned long long posted_ = 0;
    unsigned long long written_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

Dispatcher& dispatcher() {
    static Dispatcher instance;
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
