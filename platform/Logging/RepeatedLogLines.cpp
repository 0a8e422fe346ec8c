#include "Logging/RepeatedLogLines.h"

#include <algorithm>
#include <cmath>

void RepeatedLogLines::log(const std::string& kind, LogLevel level, const char* file, const char* function, int line,
                           const std::function<std::string()>& text) {
    std::vector<Pending> lines;
    {
        const auto now = Logging::now();
        std::lock_guard lock(mutex_);
        auto it = kinds_.find(kind);
        if (it != kinds_.end()) {
            Kind& known = it->second;
            // A clock set back ends the window too, rather than silencing the kind until it catches up.
            if (now >= known.windowStart && now < known.windowStart + window_) {
                ++known.count;
                known.lastCounted = now;
                return;
            }
            if (known.count > 0) lines.push_back(summary(known));
        }
        Kind fresh{now, now, 0, text(), level, file, function, line};
        lines.push_back({level, file, function, line, fresh.text});
        kinds_.insert_or_assign(kind, std::move(fresh));
    }
    write(lines);
}

void RepeatedLogLines::flush() {
    std::vector<Pending> lines;
    {
        std::lock_guard lock(mutex_);
        for (auto& [name, kind] : kinds_) {
            if (kind.count == 0) continue;
            lines.push_back(summary(kind));
            kind.count = 0;
        }
    }
    write(lines);
}

// Told as the span from the logged line to the last one counted, so that the line is true however
// late it is written.
RepeatedLogLines::Pending RepeatedLogLines::summary(const Kind& kind) {
    const double seconds = std::chrono::duration<double>(kind.lastCounted - kind.windowStart).count();
    const auto shown = static_cast<long long>(std::max(1.0, std::ceil(seconds)));
    return {kind.level, kind.file, kind.function, kind.line,
            fmt::format("{} ({} more like this within {} s)", kind.text, kind.count, shown)};
}

// Outside the lock: an error waits for the sinks.
void RepeatedLogLines::write(const std::vector<Pending>& lines) {
    for (const auto& l : lines) Logging::log(l.level, l.file, l.function, l.line, l.text);
}
