/*
 * Sends error messages to one process-wide handler, or to standard error while that handler is
 * empty; both functions take the same mutex around the handler.
 */
#include "CoreGraphics/PlatformLog.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform_log {
namespace {
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
Handler& currentHandler() {
    static Handler h;
    return h;
}
}  // namespace

void error(std::string_view message) {
    std::lock_guard lock(handlerMutex());
    // The handler runs with the mutex held, so it must not call back into error or setHandler.
    if (currentHandler()) {
        currentHandler()(message);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

Handler setHandler(Handler handler) {
    std::lock_guard lock(handlerMutex());
    return std::exchange(currentHandler(), std::move(handler));
}

}  // namespace platform_log
