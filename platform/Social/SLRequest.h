#pragma once
// A request to a social network's interface, made with one of the device's accounts. Each
// performed request is recorded (service, method, address, parameters, account) and then sent,
// off the main thread, to exactly the address it names, over https, or over http to a loopback
// host only (a local test server): any other plain-http address fails without being sent. The
// handler hears the answer's body and head, or the error, on a global queue.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "Social/ACAccountStore.h"
#include "Social/SLServiceTypes.h"
#include "Network/NSURLRequest.h"


enum class SLRequestMethod : int { GET = 0, POST = 1, DELETE = 2 };

class SLRequest {
public:
    using Handler = std::function<void(const NSData& responseData, const NSHTTPURLResponse& response, const NSError* error)>;

    struct Record {
        std::string serviceType;
        SLRequestMethod method;
        std::string url;
        std::map<std::string, std::string> parameters;
        std::string account;
    };

    static std::shared_ptr<SLRequest> requestForServiceTypeRequestMethodURLParameters(
        std::string_view serviceType, SLRequestMethod method, const NSURL& url, std::map<std::string, std::string> parameters);

    std::shared_ptr<ACAccount> account() const { return account_; }
    void setAccount(std::shared_ptr<ACAccount> account) { account_ = std::move(account); }
    const NSURL& URL() const { return url_; }
    const std::map<std::string, std::string>& parameters() const { return parameters_; }
    // The request as it goes out: the parameters form-encoded in the body of a POST, else in the query.
    NSURLRequest preparedURLRequest() const;

    void performRequestWithHandler(Handler handler);

    static std::vector<Record> recordedRequests();
    static void resetRecordedRequests();

private:
    SLRequest(std::string serviceType, SLRequestMethod method, NSURL url, std::map<std::string, std::string> parameters)
        : serviceType_(std::move(serviceType)), method_(method), url_(std::move(url)), parameters_(std::move(parameters)) {}

    std::string serviceType_;
    SLRequestMethod method_;
    NSURL url_;
    std::map<std::string, std::string> parameters_;
    std::shared_ptr<ACAccount> account_;
};

// Whether the address is https, or http to this machine: a host that is an address of 127.0.0.0/8
// or ::1, or exactly "localhost" (URLTransfer::isLoopbackHost). A redirect from https never leads
// to http (URLTransfer).
bool SLRequestIsSecureOrLoopback(const NSURL& url);
