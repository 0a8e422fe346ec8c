#pragma once
// JSON text to and from values (nlohmann-json underneath).
//
// JSON has no bytes and no dates: writing turns bytes into base64 text and dates into ISO 8601
// text ("2015-03-03T09:05:00Z"), so reading them back gives strings. Numbers keep their kind:
// 3 reads as an integer, 3.0 as a real. A number that is not finite is written as null.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"

class NSJSONSerialization {
public:
    // Deeper nesting is refused rather than risking the stack on a hostile document.
    static constexpr int kMaximumDepth = 512;

    // No value, and the error (NSCocoaErrorDomain, NSPropertyListReadCorruptError) with the
    // parser's message, when the text is not one well-formed JSON document.
    static std::optional<Value> JSONObjectWithData(std::string_view text, NSError* error = nullptr);
    // Bytes that are not valid UTF-8 inside strings are replaced by U+FFFD rather than failing.
    static std::string dataWithJSONObject(const Value& value, bool prettyPrinted = false);
    // True when writing the value and reading the text back gives the same value: no bytes, dates,
    // non-finite numbers or invalid UTF-8 (in strings or keys), and no deeper nesting than the
    // reader takes. dataWithJSONObject never fails, so a caller that must store exactly checks first.
    static bool isValidJSONObject(const Value& value);

    static std::optional<Value> valueWithJSON(const nlohmann::json& json, NSError* error = nullptr);
    static nlohmann::json JSONWithValue(const Value& value);
};
