/*
 * Builds requests to a social network's interface and sends them off the calling thread. The
 * factory stores the service, method, URL and parameters. preparedURLRequest form-encodes the
 * parameters into the body of a POST or into the query of any other method.
 * performRequestWithHandler first appends a record to a process-wide list under a mutex, then
 * performs the transfer on a global queue and hands the body, response and error to the handler.
 */
#include "Social/SLRequest.h"

#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSString+PercentEncoding.h"
#include "Network/NSURLError.h"
#include "Network/URLTransfer.h"

namespace {

std::mutex& slRequestMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<SLRequest::Record>& slRequestRecords() {
    static std::vector<SLRequest::Record> records;
    return records;
}

// std::map iterates in key order, so the form is sorted by key, and both keys and values are
// percent-encoded: {"b":"x y","a":"1"} gives "a=1&b=x%20y".
std::string slRequestFormEncoded(const std::map<std::string, std::string>& parameters) {
    std::string out;
    for (const auto& [key, value] : parameters) {
        if (!out.empty()) out += "&";
        out += NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(key, NSURLCharacterSet::URLUnreserved) + "=" +
               NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(value, NSURLCharacterSet::URLUnreserved);
    }
    return out;
}

const char* slRequestMethodName(SLRequestMethod method) {
    switch (method) {
    case SLRequestMethod::POST: return "POST";
    case SLRequestMethod::DELETE: return "DELETE";
    case SLRequestMethod::GET: break;
    }
    // GET, and any value outside the enum, both map to "GET".
    return "GET";
}

}  // namespace

bool SLRequestIsSecureOrLoopback(const NSURL& url) {
    if (url.scheme() == "https") return true;
    if (url.scheme() != "http") return false;
    // Schemes other than https and http are refused.
    return URLTransfer::isLoopbackHost(url.host());
}

std::shared_ptr<SLRequest> SLRequest::requestForServiceTypeRequestMethodURLParameters(
    std::string_view serviceType, SLRequestMethod method, const NSURL& url, std::map<std::string, std::string> parameters) {
    // Uses new because the constructor is private.
    return std::shared_ptr<SLRequest>(new SLRequest(std::string(serviceType), method, url, std::move(parameters)));
}

NSURLRequest SLRequest::preparedURLRequest() const {
    const std::string form = slRequestFormEncoded(parameters_);
    if (method_ == SLRequestMethod::POST) {
        NSURLRequest request(url_, 30);
        request.setHTTPMethod("POST");
        request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody(NSData(form.begin(), form.end()));
        return request;
    }
    const std::string separator = url_.query() ? "&" : "?";
    // If the combined string does not parse as a URL, the request goes to the bare URL without its
    // parameters.
    auto withQuery = form.empty() ? std::optional<NSURL>(url_) : NSURL::URLWithString(url_.absoluteString() + separator + form);
    NSURLRequest request(withQuery.value_or(url_), 30);
    request.setHTTPMethod(slRequestMethodName(method_));
    return request;
}

void SLRequest::performRequestWithHandler(Handler handler) {
    {
        std::lock_guard lock(slRequestMutex());
        // The request is recorded before the address check, so refused requests are listed too;
        // the URL is stored in redacted form.
        slRequestRecords().push_back(
            {serviceType_, method_, URLTransfer::redactedURLString(url_), parameters_, account_ ? account_->username() : ""});
    }
    // The lambda captures copies of the prepared request and the handler, so the SLRequest may be
    // released before the transfer runs.
    const NSURLRequest request = preparedURLRequest();
    const bool allowed = SLRequestIsSecureOrLoopback(url_);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [request, allowed, handler] {
        if (!allowed) {
            // A refused address reaches the handler with empty data and response and this error;
            // nothing is sent.
            const NSError error = NSError::errorWithDescription(std::string(NSURLErrorDomain), NSURLErrorUnsupportedURL,
                                                                "requests go over https only");
            if (handler) handler({}, {}, &error);
            return;
        }
        // Plain http goes only to this machine, and a redirect must not take it elsewhere in the clear.
        URLTransfer::Options options;
        // Caps the answer's body at 1,048,576 bytes.
        options.maximumBytes = 1024 * 1024;
        // Redirects are followed only from an https address.
        options.followRedirects = request.URL().scheme() == "https";
        const auto result = URLTransfer::perform(request, options);
        // The error pointer is valid only for the duration of the handler call.
        if (handler) handler(result.data, result.response, result.error ? &*result.error : nullptr);
    });
}

std::vector<SLRequest::Record> SLRequest::recordedRequests() {
    std::lock_guard lock(slRequestMutex());
    return slRequestRecords();
}

void SLRequest::resetRecordedRequests() {
    std::lock_guard lock(slRequestMutex());
    slRequestRecords().clear();
}
