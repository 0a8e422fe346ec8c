/*
 * Converts JSON text and nlohmann-json trees into Value trees and back. Reading parses the text
 * first, then convert walks the parsed tree, counting depth and throwing TooDeep past
 * kMaximumDepth; valueWithJSON turns that throw into an NSError. Writing maps each Value through
 * JSONWithValue and dumps the result, which cannot fail. carriesExactly mirrors what the writer
 * changes, so isValidJSONObject can tell a caller beforehand whether a round trip gives back the
 * same value.
 */
#include "Foundation/NSJSONSerialization.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Foundation/UTF8.h"

namespace {

using json = nlohmann::json;

// Thrown from any depth of the recursion and caught only in valueWithJSON, so the walk unwinds at
// once without a result being checked at every level.
struct TooDeep {};

// Depth is 0 at the document's root and grows by one per array or object entered; with
// kMaximumDepth 512, any value at depth 513 fails the whole conversion.
Value convert(const json& j, int depth) {
    if (depth > NSJSONSerialization::kMaximumDepth) throw TooDeep{};
    switch (j.type()) {
        case json::value_t::null:
        case json::value_t::discarded: return Value();
        case json::value_t::boolean: return Value(j.get<bool>());
        case json::value_t::number_integer: return Value(j.get<int64_t>());
        case json::value_t::number_unsigned: return Value(j.get<uint64_t>());
        case json::value_t::number_float: return Value(j.get<double>());
        case json::value_t::string: return Value(j.get_ref<const std::string&>());
        case json::value_t::binary: {
            const auto& bytes = j.get_binary();
            return Value(NSData(bytes.begin(), bytes.end()));
        }
        case json::value_t::array: {
            Value::Array array;
            array.reserve(j.size());
            for (const auto& element : j) array.push_back(convert(element, depth + 1));
            return Value(std::move(array));
        }
        case json::value_t::object: {
            Value::Dictionary dictionary;
            // nlohmann::json keeps one entry per key, so emplace here never meets a key twice.
            for (const auto& [key, element] : j.items()) dictionary.emplace(key, convert(element, depth + 1));
            return Value(std::move(dictionary));
        }
    }
    return Value();
}

// Uses the same depth bound as convert, so a value the reader would refuse also counts as not
// exact. Bytes and dates would come back as strings, a non-finite double as null, and invalid
// UTF-8 as U+FFFD, so each of these makes the answer false.
bool carriesExactly(const Value& value, int depth) {
    if (depth > NSJSONSerialization::kMaximumDepth) return false;
    switch (value.type()) {
        case Value::Type::Null:
        case Value::Type::Bool:
        case Value::Type::Integer: return true;
        case Value::Type::Double: return std::isfinite(value.asDouble());
        case Value::Type::String: return UTF8::isValid(value.asString());
        case Value::Type::Data:
        case Value::Type::Date: return false;
        case Value::Type::Array:
            for (const Value& element : value.asArray())
                if (!carriesExactly(element, depth + 1)) return false;
            return true;
        case Value::Type::Dictionary:
            for (const auto& [key, element] : value.asDictionary())
                if (!UTF8::isValid(key) || !carriesExactly(element, depth + 1)) return false;
            return true;
    }
    return false;
}

NSError tooDeepError() {
    return NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSPropertyListReadCorruptError,
                                         "The JSON document is nested too deeply.");
}

}  // namespace

std::optional<Value> NSJSONSerialization::valueWithJSON(const json& j, NSError* error) {
    try {
        return convert(j, 0);
    } catch (const TooDeep&) {
        if (error) *error = tooDeepError();
        return std::nullopt;
    }
}

// json::parse must consume the whole text, so trailing content is a parse error. A depth failure
// is reported by valueWithJSON under the same domain and code.
std::optional<Value> NSJSONSerialization::JSONObjectWithData(std::string_view text, NSError* error) {
    json parsed;
    try {
        parsed = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        if (error)
            *error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSPropertyListReadCorruptError,
                                                   std::string("The data is not valid JSON: ") + e.what());
        return std::nullopt;
    }
    return valueWithJSON(parsed, error);
}

json NSJSONSerialization::JSONWithValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::Bool: return value.asBool();
        case Value::Type::Integer: return value.asInteger();
        case Value::Type::Double: {
            double d = value.asDouble();
            // Infinity and NaN have no JSON form; they are written as null, which reads back as
            // Null.
            if (!std::isfinite(d)) return nullptr;
            return d;
        }
        case Value::Type::String: return value.asString();
        case Value::Type::Data: return base64EncodedString(value.asData());
        case Value::Type::Date: return NSDateHelpers::ISO8601String(value.asDate());
        case Value::Type::Array: {
            json array = json::array();
            for (const Value& element : value.asArray()) array.push_back(JSONWithValue(element));
            return array;
        }
        case Value::Type::Dictionary: {
            json object = json::object();
            for (const auto& [key, element] : value.asDictionary()) object[key] = JSONWithValue(element);
            return object;
        }
    }
    return nullptr;
}

bool NSJSONSerialization::isValidJSONObject(const Value& value) { return carriesExactly(value, 0); }

std::string NSJSONSerialization::dataWithJSONObject(const Value& value, bool prettyPrinted) {
    // An indent of 2 when pretty, -1 for one line; ensure_ascii false keeps non-ASCII text as
    // UTF-8, and the replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing.
    return JSONWithValue(value).dump(prettyPrinted ? 2 : -1, ' ', false, json::error_handler_t::replace);
}
