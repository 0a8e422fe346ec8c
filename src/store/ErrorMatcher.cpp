/*
 * Keeps two maps keyed by the source error code written as decimal text: one holds user messages,
 * the other replacement codes.
 */
#include "store/ErrorMatcher.h"

ErrorMatcher::ErrorMatcher(std::string domain, long defaultErrorCode)
    : domain_(std::move(domain)), defaultErrorCode_(defaultErrorCode) {}

std::string ErrorMatcher::keyForCode(long code) { return std::to_string(code); }

void ErrorMatcher::setMessageCodeForErrorCode(const std::optional<std::string>& message, long code, long errorCode) {
    const std::string key = keyForCode(errorCode);
    if (message)
        messageDictionary_[key] = *message;
    else
        messageDictionary_.erase(key);
    codeDictionary_[key] = code;
}

NSError ErrorMatcher::translate(const NSError& error) const {
    const std::string key = keyForCode(error.code());
    const auto message = messageDictionary_.find(key);
    // A source code with no message gets the default code and keeps the source error's userInfo.
    if (message == messageDictionary_.end()) return NSError(domain_, defaultErrorCode_, error.userInfo());
    const auto code = codeDictionary_.find(key);
    // A matched code carries only the registered message in its userInfo; the source error's
    // userInfo is dropped.
    return NSError(domain_, code == codeDictionary_.end() ? 0 : code->second,
                   Value::Dictionary{{std::string(NSLocalizedDescriptionKey), Value(message->second)}});
}
