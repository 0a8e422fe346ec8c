#pragma once
// A named exception, as the platform raises them: the name says what kind of fault it is
// ("NSInvalidArgumentException", or a name of the system's own), the reason says what happened.

#include <exception>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

inline constexpr std::string_view NSGenericException = "NSGenericException";
inline constexpr std::string_view NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr std::string_view NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr std::string_view NSRangeException = "NSRangeException";

class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason, Value::Dictionary userInfo = {});

    [[noreturn]] static void raise(std::string name, std::string reason);

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const Value::Dictionary& userInfo() const { return userInfo_; }
    // "name: reason"
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    Value::Dictionary userInfo_;
    std::string what_;
};
