#pragma once
// A client for HTTP(S) and FTP on libcurl's multi interface. Every transfer of the process runs on
// one network thread; what a caller hears (progress, challenges, the result) reaches it on the main
// queue, and the main thread never waits for the network thread. Every transfer ends: a request
// time-out bounds the whole of it and an idle time-out a silent peer.
//
// Credentials never ride in the URL: a user name and password in it are taken out and kept for the
// URL's own host. A password is sent only in answer to the server's challenge (HTTP 401), and only
// to the host it was given for: never after a redirect to another host. FTP, which has no
// challenge, gets the credential at login.
//
// Server trust is verified against the system's certificate authorities and the configuration's CA
// file. A certificate that fails verification can be accepted by the caller's challenge handler;
// its public key is then pinned for the server, and only that key is accepted from it afterwards.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Network/NSURLRequest.h"

struct URLCredential {
    std::string user;
    std::string password;
};

inline constexpr std::string_view NSURLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr std::string_view NSURLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr std::string_view NSURLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

struct URLProtectionSpace {
    std::string host;
    long port = 0;
    std::string protocol;
    std::string authenticationMethod;
    std::string realm;
    // For server trust: the pin of the certificate's public key, "sha256//<base64>".
    std::string serverPublicKeyPin;
};

struct URLAuthenticationChallenge {
    URLProtectionSpace protectionSpace;
    int previousFailureCount = 0;
};

enum class URLChallengeDisposition { UseCredential, PerformDefaultHandling, CancelAuthenticationChallenge };

// One part of a multipart/form-data body: a name, optionally a file name, its own header fields and
// its bytes, from memory or streamed from a file.
struct URLMultipartPart {
    std::string name;
    std::optional<std::string> filename;
    std::string contentType;
    std::map<std::string, std::string> headers;
    NSData data;
    std::optional<std::filesystem::path> file;
};

struct URLClientRequest {
    explicit URLClientRequest(NSURLRequest request) : request(std::move(request)) {}

    NSURLRequest request;
    // The body streamed from this file in place of HTTPBody (PUT, POST, FTP STOR).
    std::optional<std::filesystem::path> bodyFile;
    // When set, the body is multipart/form-data of these parts.
    std::vector<URLMultipartPart> multipart;
    // Redirects are answers for the caller unless it asks to follow them (http and https only).
    bool followRedirects = false;
    // For FTP: the login. For HTTP: the answer to a challenge when the handler gives none.
    std::optional<URLCredential> credential;
    // HTTP/1.1 only. A server that refuses a request while its body is still coming in (a 401 before
    // an upload) resets an HTTP/2 stream, which reads as a failure; over HTTP/1.1 it is an answer.
    bool http1Only = false;
    // The longest answer kept; a longer one fails with NSURLErrorDataLengthExceedsMaximum.
    std::size_t maximumBytes = 16 * 1024 * 1024;
};

struct URLClientResult {
    // Also with an error: then statusCode is the server's last reply (an FTP reply code), or 0.
    NSHTTPURLResponse response;
    NSData data;
    std::optional<NSError> error;
};

using URLChallengeReply = std::function<void(URLChallengeDisposition, std::optional<URLCredential>)>;

struct URLClientHandlers {
    // The fraction sent (an upload) or received, 0 to 1; 1 once before success.
    std::function<void(double)> progress;
    // Asked on the main queue; the reply may come later, from any thread. Without a handler, a
    // server-trust failure is refused and a 401 is answered with the request's credential, once.
    std::function<void(const URLAuthenticationChallenge&, URLChallengeReply)> challenge;
    std::function<void(const URLClientResult&)> completion;
};

struct URLClientConfiguration {
    // Preference keys of the settings below.
    static constexpr const char* kCAFileKey = "NetworkCAFile";
    static constexpr const char* kRequestTimeoutKey = "NetworkRequestTimeout";
    static constexpr const char* kIdleTimeoutKey = "NetworkIdleTimeout";

    // A file of further trusted certificate authorities (PEM), beside the system's.
    std::string caFile;
    // The whole transfer, in seconds; 0 takes the request's own timeoutInterval.
    double requestTimeout = 0;
    // Seconds without a byte going either way before a transfer ends with NSURLErrorTimedOut.
    double idleTimeout = 60;

    // The settings stored in the preferences, else the defaults above.
    static URLClientConfiguration fromPreferences();
};

class URLClientTask;

class URLClient {
public:
    explicit URLClient(URLClientConfiguration configuration = URLClientConfiguration::fromPreferences());
    // Cancels what is still running; its handlers are not called any more.
    ~URLClient();
    URLClient(const URLClient&) = delete;
    URLClient& operator=(const URLClient&) = delete;

    std::shared_ptr<URLClientTask> start(URLClientRequest request, URLClientHandlers handlers);

    // Pins by "host:port", as accepted through challenges or given by the caller from its settings.
    std::map<std::string, std::string> pinnedPublicKeys() const;
    void pinPublicKey(const std::string& hostAndPort, const std::string& pin);

    const URLClientConfiguration& configuration() const { return configuration_; }

private:
    friend class URLClientTask;
    URLClientConfiguration configuration_;
    struct Pins;
    std::shared_ptr<Pins> pins_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::mutex tasksMutex_;
    std::vector<std::weak_ptr<URLClientTask>> tasks_;
};

class URLClientTask : public std::enable_shared_from_this<URLClientTask> {
public:
    // Ends the transfer; the completion comes with NSURLErrorCancelled. Safe from any thread and from
    // the task's own handlers; a task already ended stays as it ended.
    void cancel();
    bool isFinished() const;

    struct State;
    explicit URLClientTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state() const { return state_; }

private:
    friend class URLClient;
    std::shared_ptr<State> state_;
};
