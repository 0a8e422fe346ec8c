#pragma once
// The loading system's error domain and the codes this system reports, with the platform's numbers:
// one table for the web view and every network client.

#include <string_view>

inline constexpr std::string_view NSURLErrorDomain = "NSURLErrorDomain";
// The user info key of the address that failed.
inline constexpr std::string_view NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";
// The HTTP status of an answer that was refused for it.
inline constexpr std::string_view NSURLErrorHTTPStatusCodeKey = "HTTPStatusCode";

enum : long {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorUserCancelledAuthentication = -1012,
    NSURLErrorUserAuthenticationRequired = -1013,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    // The server's certificate is not trusted: unverified, or not the one pinned for the server.
    NSURLErrorServerCertificateUntrusted = -1202,
};
