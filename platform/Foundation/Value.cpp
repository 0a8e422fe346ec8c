/*
 * Implements Value's readings: strict as* accessors that throw on a type mismatch, lenient
 * conversions that switch on type() and fall back to false, 0 or no value, dictionary lookup, and
 * description text. type() maps the variant's index onto Type, so these switches rely on the
 * variant's alternatives being in the enum's order. describe recurses through arrays and
 * dictionaries, quoting strings only when nested.
 */
#include "Foundation/Value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Foundation/NSException.h"

namespace {

// Raises the exception the strict accessors promise, naming both types, e.g. "value is string, not
// integer".
[[noreturn]] void wrongType(Value::Type actual, Value::Type wanted) {
    throw NSException(std::string(NSInvalidArgumentException),
                      "value is " + std::string(Value::typeName(actual)) + ", not " +
                          std::string(Value::typeName(wanted)));
}

// Skips blanks, a sign and leading zeros, as the platform's string-to-number readings do.
std::string_view trimmedNumberText(std::string_view s, bool& negative) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    return s.substr(i);
}

int64_t clampToInt64(double d) {
    if (std::isnan(d)) return 0;
    // 9223372036854775807.0 rounds to 2^63 as a double, so anything at or above it saturates; NaN
    // gives 0, and values in range truncate toward zero through the cast.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    // Prefer the shortest text that reads back to the same number.
    for (int precision = 1; precision < 17; ++precision) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, d);
        if (std::strtod(shorter, nullptr) == d) return shorter;
    }
    return buffer;
}

// Only the quote, backslash, newline and tab are escaped; other bytes, non-ASCII UTF-8 included,
// are copied as they are.
void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
}

}  // namespace

// A value outside the enum falls past the switch to "unknown".
std::string_view Value::typeName(Type type) {
    switch (type) {
        case Type::Null: return "null";
        case Type::Bool: return "boolean";
        case Type::Integer: return "integer";
        case Type::Double: return "real";
        case Type::String: return "string";
        case Type::Data: return "data";
        case Type::Date: return "date";
        case Type::Array: return "array";
        case Type::Dictionary: return "dictionary";
    }
    return "unknown";
}

bool Value::asBool() const {
    if (auto p = getIf<bool>()) return *p;
    wrongType(type(), Type::Bool);
}

int64_t Value::asInteger() const {
    if (auto p = getIf<int64_t>()) return *p;
    wrongType(type(), Type::Integer);
}

double Value::asDouble() const {
    if (auto p = getIf<double>()) return *p;
    // An integer widens to double, so asDouble accepts both number types.
    if (auto p = getIf<int64_t>()) return static_cast<double>(*p);
    wrongType(type(), Type::Double);
}

const std::string& Value::asString() const {
    if (auto p = getIf<std::string>()) return *p;
    wrongType(type(), Type::String);
}

const NSData& Value::asData() const {
    if (auto p = getIf<NSData>()) return *p;
    wrongType(type(), Type::Data);
}

NSDate Value::asDate() const {
    if (auto p = getIf<NSDate>()) return *p;
    wrongType(type(), Type::Date);
}

const Value::Array& Value::asArray() const {
    if (auto p = getIf<Array>()) return *p;
    wrongType(type(), Type::Array);
}

Value::Array& Value::asArray() {
    // The mutable overloads call std::get_if on storage_ directly, since getIf gives only a
    // pointer to const.
    if (auto p = std::get_if<Array>(&storage_)) return *p;
    wrongType(type(), Type::Array);
}

const Value::Dictionary& Value::asDictionary() const {
    if (auto p = getIf<Dictionary>()) return *p;
    wrongType(type(), Type::Dictionary);
}

Value::Dictionary& Value::asDictionary() {
    if (auto p = std::get_if<Dictionary>(&storage_)) return *p;
    wrongType(type(), Type::Dictionary);
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool: return asBool();
        case Type::Integer: return asInteger() != 0;
        case Type::Double: return asDouble() != 0.0;
        case Type::String: {
            bool negative;
            std::string_view s = trimmedNumberText(asString(), negative);
            size_t i = 0;
            while (i < s.size() && s[i] == '0') ++i;
            if (i == s.size()) return false;
            char c = s[i];
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        default: return false;
    }
}

int64_t Value::integerValue() const {
    switch (type()) {
        case Type::Bool: return asBool() ? 1 : 0;
        case Type::Integer: return asInteger();
        case Type::Double: return clampToInt64(asDouble());
        case Type::String: {
            // strtoll reads the leading base-10 number after blanks and a sign, gives 0 when there
            // is none and saturates at the long long bounds when out of range.
            return std::strtoll(asString().c_str(), nullptr, 10);
        }
        default: return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool: return asBool() ? 1.0 : 0.0;
        case Type::Integer: return static_cast<double>(asInteger());
        case Type::Double: return asDouble();
        case Type::String: return std::strtod(asString().c_str(), nullptr);
        default: return 0.0;
    }
}

std::optional<std::string> Value::stringValue() const {
    switch (type()) {
        case Type::String: return asString();
        // Booleans give "1" or "0", matching integerValue; null, data, dates and containers give
        // no value.
        case Type::Bool: return std::string(asBool() ? "1" : "0");
        case Type::Integer: return std::to_string(asInteger());
        case Type::Double: return formatDouble(asDouble());
        default: return std::nullopt;
    }
}

const Value* Value::objectForKey(std::string_view key) const {
    auto dictionary = getIf<Dictionary>();
    if (!dictionary) return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

const Value& Value::operator[](std::string_view key) const {
    // A function-local static, so the returned reference stays valid after the call; a missing key
    // and a non-dictionary both read as null.
    static const Value null;
    const Value* found = objectForKey(key);
    return found ? *found : null;
}

size_t Value::count() const {
    if (auto a = getIf<Array>()) return a->size();
    if (auto d = getIf<Dictionary>()) return d->size();
    return 0;
}

// Variant equality compares the held type first, so Integer 1 and Double 1.0 are unequal.
bool Value::operator==(const Value& other) const { return storage_ == other.storage_; }

std::string Value::description() const {
    std::string out;
    describe(out, false);
    return out;
}

void Value::describe(std::string& out, bool nested) const {
    switch (type()) {
        case Type::Null: out += "null"; break;
        case Type::Bool: out += asBool() ? "true" : "false"; break;
        case Type::Integer: out += std::to_string(asInteger()); break;
        case Type::Double: out += formatDouble(asDouble()); break;
        case Type::String:
            // Only nested strings are quoted, so a top-level string describes as itself while an
            // array shows its string elements in quotes.
            if (nested) appendQuoted(out, asString());
            else out += asString();
            break;
        case Type::Data: {
            out += '<';
            char hex[3];
            // Each byte prints as two lowercase hex digits: bytes 0x01 0xAB give <01ab>.
            for (uint8_t byte : asData()) {
                std::snprintf(hex, sizeof hex, "%02x", byte);
                out += hex;
            }
            out += '>';
            break;
        }
        case Type::Date: out += NSDateHelpers::ISO8601String(asDate()); break;
        case Type::Array: {
            out += '(';
            bool first = true;
            for (const Value& element : asArray()) {
                if (!first) out += ", ";
                first = false;
                element.describe(out, true);
            }
            out += ')';
            break;
        }
        case Type::Dictionary: {
            out += '{';
            bool first = true;
            // Entries come in the map's key order, written as {"k" = 1; "m" = 2}.
            for (const auto& [key, element] : asDictionary()) {
                if (!first) out += "; ";
                first = false;
                appendQuoted(out, key);
                out += " = ";
                element.describe(out, true);
            }
            out += '}';
            break;
        }
    }
}
