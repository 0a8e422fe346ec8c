#pragma once
// Where the platform stand-ins report trouble (a file that cannot be decoded, a context that cannot
// be made). Standard error until the app routes it into its own logging.

#include <functional>
#include <string_view>

namespace platform_log {

using Handler = std::function<void(std::string_view message)>;

void error(std::string_view message);
// Replaces the sink; an empty handler restores standard error. Returns the previous handler.
Handler setHandler(Handler handler);

}  // namespace platform_log
