#pragma once
// One HTTP(S) or file transfer with libcurl, carried out on the calling thread (never the main
// one: it blocks until the answer is in). Redirects are followed over http and https only, so an
// answer from the network can never point the loader at a local file, and from https over https
// only, so a secure load never ends in the clear. The body is capped: a longer
// answer fails with NSURLErrorDataLengthExceedsMaximum and its bytes are dropped.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Network/NSURLRequest.h"

class URLTransfer {
public:
    struct Options {
        std::size_t maximumBytes = 8 * 1024 * 1024;
        bool allowFileURLs = false;
        // Set from another thread to end the transfer early (NSURLErrorCancelled).
        std::shared_ptr<std::atomic<bool>> cancelled;
        // Off: a redirect is the answer itself (its 3xx status), not followed.
        bool followRedirects = true;
        // Certificate authorities to trust instead of the system's (a test server's own); empty: the system's.
        std::string certificateAuthorityFile;
    };
    struct Result {
        NSHTTPURLResponse response;
        NSData data;
        // Where a redirect that was not followed points, made absolute; empty for any other answer.
        std::string redirectURL;
        // Set when no answer came; an HTTP error status is an answer and is for the caller to judge.
        std::optional<NSError> error;
    };

    static Result perform(const NSURLRequest& request, const Options& options);

    // Whether a URL's host (as NSURL::host gives it, brackets off) is this machine: an IPv4 address
    // in 127.0.0.0/8 in any form the resolver reads as one ("127.1"), ::1 (or ::ffff:127.x.y.z), or
    // exactly "localhost". A name that merely starts so ("127.evil.example", "localhost.evil.example")
    // is a name like any other.
    static bool isLoopbackHost(const std::string& host);

    // The address without any user name or password, fit for the screen.
    static std::string redactedURLString(const NSURL& url);
    // The address fit for error messages and logs: no user name or password, no query value and no
    // fragment (either may carry a token). The query's names stay: "?code=&state=".
    static std::string failingURLString(const NSURL& url);
    // An error of NSURLErrorDomain with the description and the failing address.
    static NSError error(long code, const std::string& description, const NSURL& url);
    // The code of NSURLErrorDomain for a libcurl result (CURLcode) and the system's errno, if any.
    static long errorCodeForCurl(int curlCode, long osErrno = 0);
};
