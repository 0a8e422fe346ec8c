#pragma once
// One value of heterogeneous data: what property lists, JSON documents, user defaults and error
// details hold. A value is null, a boolean, an integer, a floating-point number, a string (UTF-8),
// bytes, a date, an array of values or a dictionary from string to value.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"

class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : storage_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T n) {
        // An unsigned number beyond the signed range keeps its magnitude as a double.
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (n > static_cast<T>(INT64_MAX)) {
                storage_ = static_cast<double>(n);
                return;
            }
        }
        storage_ = static_cast<int64_t>(n);
    }
    Value(double d) : storage_(d) {}
    Value(float f) : storage_(static_cast<double>(f)) {}
    Value(const char* s) : storage_(std::string(s ? s : "")) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(NSData d) : storage_(std::move(d)) {}
    Value(NSDate d) : storage_(d) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Dictionary d) : storage_(std::move(d)) {}

    Type type() const { return static_cast<Type>(storage_.index()); }
    static std::string_view typeName(Type type);

    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Strict access: the value must be of that type (asDouble also takes an integer), else an
    // NSException named NSInvalidArgumentException is raised.
    bool asBool() const;
    int64_t asInteger() const;
    double asDouble() const;
    const std::string& asString() const;
    const NSData& asData() const;
    NSDate asDate() const;
    const Array& asArray() const;
    Array& asArray();
    const Dictionary& asDictionary() const;
    Dictionary& asDictionary();

    // The held value when it is of type T (bool, int64_t, double, std::string, NSData, NSDate,
    // Array, Dictionary), else nullptr.
    template <class T>
    const T* getIf() const { return std::get_if<T>(&storage_); }

    // Lenient readings in the platform's manner. Numbers and booleans convert into each other;
    // a string counts as true when, after blanks and a sign and leading zeros, it starts with
    // "Y", "y", "T", "t" or a digit 1-9, and gives its leading number otherwise. Anything else
    // gives false / 0.
    bool boolValue() const;
    int64_t integerValue() const;
    double doubleValue() const;
    // A string as it is, a number or boolean as its decimal text ("1" for true); else no value.
    std::optional<std::string> stringValue() const;

    // Dictionary lookup; nullptr when this is not a dictionary or has no such key.
    const Value* objectForKey(std::string_view key) const;
    // Same, with a null value in place of nullptr.
    const Value& operator[](std::string_view key) const;
    // Elements of an array or entries of a dictionary; 0 otherwise.
    size_t count() const;

    // Readable text for logs: a string is itself, containers are written out with their contents.
    std::string description() const;

    bool operator==(const Value& other) const;

private:
    void describe(std::string& out, bool nested) const;

    std::variant<std::monostate, bool, int64_t, double, std::string, NSData, NSDate, Array, Dictionary> storage_;
};
