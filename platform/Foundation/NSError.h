#pragma once
// An error value: a domain, a code within it, and a dictionary of details. Operations that can
// fail take an optional `NSError* error` out-parameter and fill it in when they fail.

#include <string>
#include <string_view>

#include "Foundation/Value.h"

inline constexpr std::string_view NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view NSPOSIXErrorDomain = "NSPOSIXErrorDomain";

inline constexpr std::string_view NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr std::string_view NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr std::string_view NSFilePathErrorKey = "NSFilePath";
// The underlying error, as a dictionary with "domain", "code" and "userInfo" (see NSError::asValue).
inline constexpr std::string_view NSUnderlyingErrorKey = "NSUnderlyingError";

// Codes of NSCocoaErrorDomain that the file manager and the serializers report.
enum : long {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadCorruptFileError = 259,
    NSFileReadNoSuchFileError = 260,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSPropertyListReadCorruptError = 3840,
    NSPropertyListWriteInvalidError = 3852,
};

class NSError {
public:
    NSError() = default;
    NSError(std::string domain, long code, Value::Dictionary userInfo = {});
    static NSError errorWithDomainCodeUserInfo(std::string domain, long code, Value::Dictionary userInfo = {}) {
        return NSError(std::move(domain), code, std::move(userInfo));
    }
    // Shorthand for an error whose user info holds just a description.
    static NSError errorWithDescription(std::string domain, long code, std::string description);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const Value::Dictionary& userInfo() const { return userInfo_; }

    // The description in the user info, or the platform's generic sentence naming domain and code:
    // "The operation couldn’t be completed. (NSCocoaErrorDomain error 4.)"
    std::string localizedDescription() const;
    // The failure reason in the user info, or empty.
    std::string localizedFailureReason() const;
    // For logs: "Error Domain=… Code=… "description" UserInfo={…}"
    std::string description() const;
    // The error as a dictionary, to be nested as another error's NSUnderlyingErrorKey.
    Value asValue() const;

    bool operator==(const NSError& other) const = default;

private:
    std::string domain_;
    long code_ = 0;
    Value::Dictionary userInfo_;
};
