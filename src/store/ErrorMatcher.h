#pragma once
// Turns an outside service's error into an error of our own domain, with a registered user message
// and code per source code. The source error's domain plays no part in the match.

#include <map>
#include <optional>
#include <string>

#include "Foundation/NSError.h"

class ErrorMatcher {
public:
    ErrorMatcher(std::string domain, long defaultErrorCode);
    static ErrorMatcher initWithDomainDefaultErrorCode(std::string domain, long defaultErrorCode) {
        return ErrorMatcher(std::move(domain), defaultErrorCode);
    }

    static std::string keyForCode(long code);
    // No message removes the message of that source code; the code is stored either way.
    void setMessageCodeForErrorCode(const std::optional<std::string>& message, long code, long errorCode);
    NSError translate(const NSError& error) const;

    const std::string& domain() const { return domain_; }
    long defaultErrorCode() const { return defaultErrorCode_; }

private:
    std::string domain_;
    std::map<std::string, std::string> messageDictionary_;
    std::map<std::string, long> codeDictionary_;
    long defaultErrorCode_;
};
