#pragma once
// What to load: an address, a method, header fields and a body, and how long to wait for it.

#include <map>
#include <string>
#include <string_view>

#include "Foundation/NSData.h"
#include "Foundation/NSURL.h"

class NSURLRequest {
public:
    static constexpr double kDefaultTimeoutInterval = 60;

    explicit NSURLRequest(NSURL url, double timeoutInterval = kDefaultTimeoutInterval)
        : url_(std::move(url)), timeoutInterval_(timeoutInterval) {}
    static NSURLRequest requestWithURL(const NSURL& url) { return NSURLRequest(url); }

    const NSURL& URL() const { return url_; }
    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    const NSData& HTTPBody() const { return body_; }
    void setHTTPBody(NSData body) { body_ = std::move(body); }
    const std::map<std::string, std::string>& allHTTPHeaderFields() const { return headers_; }
    void setValueForHTTPHeaderField(std::string value, std::string field) { headers_[std::move(field)] = std::move(value); }
    // Whether a header field or value can go out as written: a CR, LF or NUL would end it early or
    // start another field. The loaders refuse a request that holds one rather than send it without.
    static bool isSendableHeaderText(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }
    bool hasSendableHeaderFields() const {
        for (const auto& [field, value] : headers_)
            if (!isSendableHeaderText(field) || !isSendableHeaderText(value)) return false;
        return true;
    }
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

private:
    NSURL url_;
    std::string method_ = "GET";
    std::map<std::string, std::string> headers_;
    NSData body_;
    double timeoutInterval_;
};

// The answer's head: where it came from at last (after redirects), its status and type.
struct NSHTTPURLResponse {
    std::string URL;
    // 0 for a file.
    long statusCode = 0;
    std::string MIMEType;
    std::string textEncodingName;
};
