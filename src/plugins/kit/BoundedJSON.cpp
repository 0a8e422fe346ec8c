#include "plugins/kit/BoundedJSON.h"

std::optional<nlohmann::json> parseBoundedJSON(std::string_view text, int maximumDepth) {
    int depth = 0;
    bool tooDeep = false;
    // Returning false drops the value being built, so nothing deeper than the bound is ever kept;
    // the parse itself goes on without recursion and only its verdict is wanted.
    auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) {
            if (++depth > maximumDepth) tooDeep = true;
        } else if (event == nlohmann::json::parse_event_t::object_end || event == nlohmann::json::parse_event_t::array_end) {
            --depth;
        }
        return !tooDeep;
    };
    nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), callback, false);
    if (tooDeep || parsed.is_discarded()) return std::nullopt;
    return parsed;
}
