/*
 * Builds error values and their text forms from a domain, a code and a user-info dictionary,
 * reading the description and failure reason from that dictionary by the platform's keys. asValue
 * flattens an error into a dictionary so it can be nested under another error's underlying-error
 * key.
 */
#include "Foundation/NSError.h"

NSError::NSError(std::string domain, long code, Value::Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

NSError NSError::errorWithDescription(std::string domain, long code, std::string description) {
    return NSError(std::move(domain), code, {{std::string(NSLocalizedDescriptionKey), Value(std::move(description))}});
}

std::string NSError::localizedDescription() const {
    auto it = userInfo_.find(std::string(NSLocalizedDescriptionKey));
    // A description stored under the key but not as a string is ignored, and the generic sentence
    // is used instead.
    if (it != userInfo_.end() && it->second.isString()) return it->second.asString();
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string NSError::localizedFailureReason() const {
    auto it = userInfo_.find(std::string(NSLocalizedFailureReasonErrorKey));
    if (it != userInfo_.end() && it->second.isString()) return it->second.asString();
    return {};
}

std::string NSError::description() const {
    std::string out = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
    // The user info is appended only when it is not empty, in Value's own text form.
    if (!userInfo_.empty()) out += " UserInfo=" + Value(userInfo_).description();
    return out;
}

Value NSError::asValue() const {
    Value::Dictionary dictionary;
    dictionary.emplace("domain", domain_);
    dictionary.emplace("code", static_cast<int64_t>(code_));
    dictionary.emplace("userInfo", userInfo_);
    return dictionary;
}
