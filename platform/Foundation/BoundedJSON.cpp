#include "Foundation/BoundedJSON.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::json;

// Builds the value as the parser reports it and refuses the first array or object past the bound,
// which ends the parse there: nothing deeper is read, let alone kept.
class BoundedBuilder : public nlohmann::json_sax<json> {
public:
    explicit BoundedBuilder(int maximumDepth) : maximumDepth_(static_cast<std::size_t>(maximumDepth < 0 ? 0 : maximumDepth)) {}

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool value) override { return add(json(value)); }
    bool number_integer(number_integer_t value) override { return add(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
    bool string(string_t& value) override { return add(json(std::move(value))); }
    bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failed_ = true;
        return false;
    }

    // The value, once the whole text was read without a fault.
    std::optional<json> take(bool parsed) {
        if (!parsed || failed_ || !open_.empty()) return std::nullopt;
        return std::move(root_);
    }

private:
    // Places a finished or opened value in the innermost open one; the address stays good while
    // that value is open, since only its own members are added meanwhile.
    json* place(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool add(json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(json&& container) {
        if (open_.size() >= maximumDepth_) {
            failed_ = true;
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        if (!open_.empty()) open_.pop_back();
        return true;
    }

    std::size_t maximumDepth_;
    json root_;
    std::vector<json*> open_;
    std::string key_;
    bool failed_ = false;
};

}  // namespace

std::optional<nlohmann::json> parseBoundedJSON(std::string_view text, int maximumDepth) {
    BoundedBuilder builder(maximumDepth);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
    return builder.take(parsed);
}
