/*
 * Runs URL loads over HTTP(S) and FTP(S) with libcurl on one background thread and hands the
 * results back on the main queue. URLClient::start parses the address once, takes out its user
 * name and password, and posts the first attempt. Each attempt builds a fresh easy handle from the
 * task's State. attemptDone then decides whether to complete, to ask the caller about an untrusted
 * certificate or a 401 challenge, or to start another attempt. The State is shared by the caller's
 * thread, the network thread and the main queue, and its atomics carry cancellation, delivery and
 * client liveness between them.
 */
#include "Network/URLClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cmath>
#include <cstring>
#include <strings.h>
#include <deque>
#include <set>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Dispatch/RunLoopIdle.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/SafeFile.h"
#include "Network/NSURLError.h"
#include "Network/URLTransfer.h"

namespace fs = std::filesystem;

// Shared by a client and all its tasks, keyed by "host:port" and holding "sha256//" pins. The
// mutex is needed because the client reads and writes the table from the caller's thread while
// attempts look it up on the network thread.
struct URLClient::Pins {
    std::mutex mutex;
    std::map<std::string, std::string> byHost;
};

namespace {

// A body read from the start on every attempt: from memory or from a file.
struct BodySource {
    // Either memory points at bytes the request owns, or fd is an open file; size is the total and
    // offset is how far reading has got.
    const NSData* memory = nullptr;
    int fd = -1;
    curl_off_t size = 0;
    curl_off_t offset = 0;
    ~BodySource() {
        if (fd >= 0) ::close(fd);
    }
};

// From memory, copies up to the buffer's room starting at the offset and returns 0 at the end.
// From a file, retries a read cut short by a signal and aborts the transfer on any other read
// error.
size_t readBody(char* buffer, size_t size, size_t count, void* context) {
    auto* body = static_cast<BodySource*>(context);
    const size_t room = size * count;
    if (body->memory) {
        const size_t left = static_cast<size_t>(body->size - body->offset);
        const size_t n = std::min(room, left);
        std::memcpy(buffer, body->memory->data() + body->offset, n);
        body->offset += static_cast<curl_off_t>(n);
        return n;
    }
    for (;;) {
        const ssize_t n = ::read(body->fd, buffer, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return CURL_READFUNC_ABORT;
        body->offset += n;
        return static_cast<size_t>(n);
    }
}

// libcurl calls this to send a body again from the start. Only SEEK_SET is served; a memory body
// moves only its offset.
int seekBody(void* context, curl_off_t offset, int origin) {
    auto* body = static_cast<BodySource*>(context);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    if (body->fd >= 0 && ::lseek(body->fd, offset, SEEK_SET) < 0) return CURL_SEEKFUNC_FAIL;
    body->offset = offset;
    return CURL_SEEKFUNC_OK;
}

// The file opened for reading, never through a link planted in its place; -1 when it cannot be.
int openBodyFile(const fs::path& path, curl_off_t* size) {
    const int fd = SafeFile::openRegular(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The size comes from the descriptor already opened, so it belongs to the file that will
    // actually be read.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// Turns a PEM certificate into libcurl's pinned-key form: the SHA-256 of the DER-encoded public
// key info, in base64 after "sha256//". An unreadable PEM gives an empty string, which the caller
// treats as untrusted.
std::string publicKeyPin(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    std::string pin;
    if (certificate) {
        unsigned char* der = nullptr;
        const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
        if (length > 0) {
            unsigned char digest[SHA256_DIGEST_LENGTH];
            SHA256(der, static_cast<size_t>(length), digest);
            // The 32 digest bytes become 44 base64 characters and a NUL written by
            // EVP_EncodeBlock, so 64 bytes leave room.
            unsigned char encoded[64] = {};
            EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
            pin = "sha256//" + std::string(reinterpret_cast<char*>(encoded));
            OPENSSL_free(der);
        }
        X509_free(certificate);
    }
    if (bio) BIO_free(bio);
    return pin;
}

}  // namespace

// One task's state for its whole life. The task holds it, so do queued main-queue closures, and so
// does the network thread's active map while a transfer runs. The destructor gives back any work
// count still held.
struct URLClientTask::State {
    explicit State(URLClientRequest request) : request(std::move(request)) {}
    ~State() { releaseWork(); }

    // A transfer under way counts as the app's work (the console answers once it ended), except
    // while it waits for the caller's answer to a challenge, which may be a person's.
    std::atomic<bool> countsAsWork{false};
    // exchange makes both calls idempotent: two holds begin outside work once, and a release
    // without a hold does nothing.
    void holdWork() {
        if (!countsAsWork.exchange(true)) dispatch_idle::beginOutsideWork();
    }
    void releaseWork() {
        if (countsAsWork.exchange(false)) dispatch_idle::endOutsideWork();
    }

    URLClientRequest request;
    URLClientHandlers handlers;
    URLClientConfiguration configuration;
    // Cleared when the URLClient is destroyed; every main-queue delivery checks it and drops
    // itself.
    std::shared_ptr<std::atomic<bool>> clientAlive;
    std::shared_ptr<URLClient::Pins> pins;
    // Weak, so the State does not keep its own task alive.
    std::weak_ptr<URLClientTask> task;
    std::atomic<bool> cancelled{false};
    // Set on the main thread when the completion is delivered.
    std::atomic<bool> finished{false};

    // Known on the network thread only, from here on.
    std::string url;  // without user name or password
    // hostAndPort always carries the port, with the default filled in, so "example.com:443" keys
    // the pin table the same way whether or not the URL gave a port.
    std::string scheme, host, hostAndPort;
    long port = 0;
    std::optional<URLCredential> urlCredential;
    // The credential chosen in reply to a 401; it is used on every later attempt in place of the
    // others.
    std::optional<URLCredential> answer;
    long authMethod = 0;
    // Counts answered challenges; once it reaches five, a further 401 becomes the result.
    int authFailures = 0;
    // The certificate is put to the caller at most once per task.
    bool trustAsked = false;
    // Set on the network thread by complete; every later path checks it and returns.
    bool completed = false;
    bool waitingForReply = false;

    CURL* easy = nullptr;
    // The current attempt only connects, to read the server's certificate.
    bool probing = false;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    std::unique_ptr<BodySource> body;
    std::vector<std::unique_ptr<BodySource>> partBodies;
    NSData data;
    bool tooLarge = false;
    std::string challengeHeader;
    int lastProgressPercent = -1;

    // Frees everything one attempt owns, before each new attempt and on completion. By then the
    // network thread has either taken the handle out of the multi handle or never added it.
    void releaseAttempt() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        // The multipart body is the caller's to free, after the transfer that used it.
        if (mime) curl_mime_free(mime);
        mime = nullptr;
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
        body.reset();
        partBodies.clear();
    }
};

namespace {

using StatePtr = std::shared_ptr<URLClientTask::State>;

void attemptDone(const StatePtr& state, CURLcode code);

// The one thread that carries every transfer. It lives as long as the process.
class NetworkThread {
public:
    // Created on first use and never destroyed, so the detached thread's this stays valid until
    // the process exits.
    static NetworkThread& shared() {
        static NetworkThread* thread = new NetworkThread;
        return *thread;
    }
    // Any thread may post. curl_multi_wakeup breaks the thread out of its poll, so the work runs
    // without waiting out the 200 ms.
    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            inbox_.push_back(std::move(work));
        }
        curl_multi_wakeup(multi_);
    }
    // Network thread only. active_ holds a strong reference, which keeps the State alive while
    // libcurl uses the raw pointers given to it.
    void add(const StatePtr& state) {
        curl_multi_add_handle(multi_, state->easy);
        active_[state->easy] = state;
    }
    void remove(const StatePtr& state) {
        if (!state->easy) return;
        curl_multi_remove_handle(multi_, state->easy);
        active_.erase(state->easy);
    }
private:
    NetworkThread() {
        // libcurl's global set-up, once, before the thread starts.
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        std::thread([this] { run(); }).detach();
    }
    // Each turn runs the posted work, drives the transfers, hands each finished handle to
    // attemptDone and then waits up to 200 ms for activity or a wakeup. Posted work runs before
    // perform, so a cancel posted during a turn removes its handle before the next perform.
    void run() {
        for (;;) {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                // Swapped out under the lock so the work runs unlocked and can post more, which
                // then waits for the next turn.
                work.swap(inbox_);
            }
            for (auto& item : work) item();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                auto found = active_.find(message->easy_handle);
                // A handle that was already removed, for example by a cancel, is skipped.
                if (found == active_.end()) continue;
                StatePtr state = found->second;
                const CURLcode code = message->data.result;
                // Removed before attemptDone, which may free the handle or start the next attempt.
                remove(state);
                attemptDone(state, code);
            }
            curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
        }
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> inbox_;
    std::map<CURL*, StatePtr> active_;
};

// Drops the call once the client is gone or the completion has been delivered, so no progress or
// challenge reaches the caller after the result.
void deliverOnMain(const StatePtr& state, std::function<void()> call) {
    dispatch_async(dispatch_get_main_queue(), [state, call = std::move(call)] {
        if (!state->clientAlive->load()) return;
        if (state->finished.load()) return;
        call();
    });
}

// Runs at most once per task, on the network thread. On success, progress 1.0 is queued ahead of
// the completion, so the caller sees it first.
void complete(const StatePtr& state, URLClientResult result) {
    if (state->completed) return;
    state->completed = true;
    state->releaseAttempt();
    if (!result.error && state->handlers.progress) {
        auto progress = state->handlers.progress;
        deliverOnMain(state, [progress] { progress(1.0); });
    }
    dispatch_async(dispatch_get_main_queue(), [state, result = std::move(result)] {
        // Marked before the handler runs: a cancel from inside it changes nothing.
        if (state->finished.exchange(true)) return;
        // The handlers are moved out and the member is reset, which frees what the callbacks
        // captured even while the State lives on.
        auto handlers = std::move(state->handlers);
        state->handlers = {};
        if (!state->clientAlive->load() || !handlers.completion) return;
        handlers.completion(result);
    });
    // After the completion is queued, so that whoever waits sees one or the other.
    state->releaseWork();
}

// The error names the URL without credentials when that URL parses, and the request's own URL
// otherwise.
URLClientResult failure(const StatePtr& state, long code, const std::string& description) {
    URLClientResult result;
    auto url = NSURL::URLWithString(state->url);
    result.error = URLTransfer::error(code, description, url.value_or(state->request.request.URL()));
    return result;
}

// Returning less than the chunk makes libcurl fail the transfer, and tooLarge tells attemptDone to
// report the size. For example, with maximumBytes 1000 and 900 bytes held, a 200-byte chunk is
// refused.
size_t writeAnswer(char* bytes, size_t size, size_t count, void* context) {
    auto* state = static_cast<URLClientTask::State*>(context);
    const size_t length = size * count;
    if (state->data.size() + length > state->request.maximumBytes) {
        state->tooLarge = true;
        return 0;
    }
    state->data.insert(state->data.end(), bytes, bytes + length);
    return length;
}

size_t readHeader(char* bytes, size_t size, size_t count, void* context) {
    auto* state = static_cast<URLClientTask::State*>(context);
    const std::string line(bytes, size * count);
    // A status line starts a new response, as after a redirect or a 100, so only the last
    // response's challenges count.
    if (line.rfind("HTTP/", 0) == 0) state->challengeHeader.clear();
    // 17 is the length of "WWW-Authenticate:", and the prefix is matched without regard to case.
    if (line.size() > 17 && strncasecmp(line.c_str(), "WWW-Authenticate:", 17) == 0) {
        std::string offer = line.substr(17);
        while (!offer.empty() && std::isspace(static_cast<unsigned char>(offer.front()))) offer.erase(0, 1);
        while (!offer.empty() && std::isspace(static_cast<unsigned char>(offer.back()))) offer.pop_back();
        // Of several schemes offered, Digest is answered before Basic: it never shows the password.
        const auto isDigest = [](const std::string& text) { return strncasecmp(text.c_str(), "digest", 6) == 0; };
        // Basic followed by Digest keeps Digest, and Digest followed by Basic also keeps Digest;
        // of two Basic offers the first stays.
        if (state->challengeHeader.empty() || (isDigest(offer) && !isDigest(state->challengeHeader)))
            state->challengeHeader = offer;
    }
    return size * count;
}

// A nonzero return aborts the transfer, so a cancel takes effect at the next progress call even
// before the network thread has run the posted cancel.
int reportProgress(void* context, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* state = static_cast<URLClientTask::State*>(context);
    if (state->cancelled.load()) return 1;
    if (!state->handlers.progress || state->probing) return 0;
    double fraction = -1;
    // Upload progress counts while the upload is unfinished, then download progress; an upload
    // with no download size reports 1. For example, 300 of 1200 bytes sent gives 0.25, that is 25
    // percent.
    if (ultotal > 0 && ulnow < ultotal)
        fraction = static_cast<double>(ulnow) / static_cast<double>(ultotal);
    else if (dltotal > 0)
        fraction = static_cast<double>(dlnow) / static_cast<double>(dltotal);
    else if (ultotal > 0)
        fraction = 1.0;
    const int percent = fraction < 0 ? -1 : static_cast<int>(fraction * 100);
    // The last step waits for the answer: 1 is reported with success.
    if (percent < 0 || percent >= 100 || percent == state->lastProgressPercent) return 0;
    // Only a change of whole percent is sent: 25.1 and 25.9 percent give one call.
    state->lastProgressPercent = percent;
    auto progress = state->handlers.progress;
    // Through the task's weak pointer, so once the task is gone no progress is delivered.
    auto self = state->task.lock();
    if (self) deliverOnMain(self->state(), [progress, fraction] { progress(fraction); });
    return 0;
}

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Builds a new transfer for one attempt; false with the error code when it cannot start.
long prepareAttempt(const StatePtr& state) {
    // Every attempt starts from a fresh handle and empty answer buffers, so a retry after a 401 or
    // after a certificate question carries nothing over.
    state->releaseAttempt();
    state->data.clear();
    state->tooLarge = false;
    state->challengeHeader.clear();
    CURL* easy = curl_easy_init();
    if (!easy) return NSURLErrorUnknown;
    state->easy = easy;
    const NSURLRequest& request = state->request.request;
    const bool web = state->scheme == "http" || state->scheme == "https";
    curl_easy_setopt(easy, CURLOPT_PRIVATE, state.get());
    curl_easy_setopt(easy, CURLOPT_URL, state->url.c_str());
    // Only the task's own protocol family is allowed, and redirects may lead only to http or
    // https, so a redirect can never switch to another scheme.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, web ? "http,https" : "ftp,ftps");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, state->request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Credentials stay with the host they were given for, whatever the redirects say.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const double total = state->configuration.requestTimeout > 0 ? state->configuration.requestTimeout
                                                                  : request.timeoutInterval();
    // The configured total timeout wins when it is set; otherwise the request's interval is used,
    // with at least 0.1 s. With nothing configured and the default of 60, this gives 60000 ms.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(total, 0.1) * 1000));
    const double idle = std::max(state->configuration.idleTimeout, 1.0);
    // Connecting may take the idle time but never longer than the total: idle 30 with total 10
    // gives 10000 ms.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(idle, std::max(total, 0.1)) * 1000));
    // A transfer that stays below one byte per second for the idle time, rounded up, is aborted:
    // idle 2.5 gives 3 seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(idle)));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "FolivoScan");
    if (web && state->request.http1Only) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    if (!state->configuration.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, state->configuration.caFile.c_str());
    {
        std::lock_guard lock(state->pins->mutex);
        auto pin = state->pins->byHost.find(state->hostAndPort);
        if (pin != state->pins->byHost.end()) {
            // The key accepted for this server stands in for the chain of authorities it lacks:
            // the connection goes ahead only with that very key.
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin->second.c_str());
        }
    }
    if (state->probing) {
        // Only the server's certificate is wanted: nothing is sent over this connection.
        curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
        // Peer checks are off only for this connect-only probe, which sends nothing and reads the
        // certificate that attemptDone turns into a pin.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
        return 0;
    }
    // A credential given in reply to a challenge comes first. HTTP sends none up front and waits
    // for a 401. FTP uses the request's credential, else the one taken from the URL.
    const std::optional<URLCredential>& credential =
        state->answer ? state->answer : (web ? std::optional<URLCredential>() : (state->request.credential ? state->request.credential : state->urlCredential));
    if (credential) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, credential->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, credential->password.c_str());
        // For the web, answer and authMethod are set together, so only the scheme the server asked
        // for is used.
        if (web) curl_easy_setopt(easy, CURLOPT_HTTPAUTH, state->authMethod);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
    // libcurl refuses early when the server announces a larger size; writeAnswer catches answers
    // that announce none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(state->request.maximumBytes));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, state.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    curl_slist* headers = nullptr;
    for (const auto& [field, value] : request.allHTTPHeaderFields()) {
        // Credentials in a header would go wherever a redirect leads.
        if (lowercase(field) == "authorization" && state->request.followRedirects) continue;
        headers = curl_slist_append(headers, (field + ": " + value).c_str());
    }
    // An empty Expect field removes libcurl's "Expect: 100-continue", so a body goes out without
    // waiting for the server.
    headers = curl_slist_append(headers, "Expect:");
    state->headerList = headers;
    // FTP gets no header list; the list is still built and is freed with the attempt.
    if (web) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    const std::string method = request.HTTPMethod().empty() ? "GET" : request.HTTPMethod();
    if (!state->request.multipart.empty()) {
        curl_mime* mime = curl_mime_init(easy);
        state->mime = mime;
        for (const URLMultipartPart& part : state->request.multipart) {
            curl_mimepart* mimePart = curl_mime_addpart(mime);
            curl_mime_name(mimePart, part.name.c_str());
            if (part.filename) curl_mime_filename(mimePart, part.filename->c_str());
            if (!part.contentType.empty()) curl_mime_type(mimePart, part.contentType.c_str());
            curl_slist* partHeaders = nullptr;
            for (const auto& [field, value] : part.headers) partHeaders = curl_slist_append(partHeaders, (field + ": " + value).c_str());
            // The last argument hands the part's list to libcurl, which frees it together with the
            // mime.
            if (partHeaders) curl_mime_headers(mimePart, partHeaders, 1);
            auto source = std::make_unique<BodySource>();
            if (part.file) {
                source->fd = openBodyFile(*part.file, &source->size);
                // A part whose file cannot be opened stops the attempt; complete frees the sources
                // made so far through releaseAttempt.
                if (source->fd < 0) return NSURLErrorFileDoesNotExist;
            } else {
                source->memory = &part.data;
                source->size = static_cast<curl_off_t>(part.data.size());
            }
            // Each part reads through its own source, which seekBody rewinds when the part is sent
            // again.
            curl_mime_data_cb(mimePart, source->size, readBody, seekBody, nullptr, source.get());
            state->partBodies.push_back(std::move(source));
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
        // A multipart body is posted; any other method only changes the name on the request line.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        return 0;
    }
    // An FTP STOR uploads even when no data is given.
    const bool hasBody = state->request.bodyFile || !request.HTTPBody().empty() || method == "STOR";
    if (hasBody) {
        auto source = std::make_unique<BodySource>();
        if (state->request.bodyFile) {
            source->fd = openBodyFile(*state->request.bodyFile, &source->size);
            if (source->fd < 0) return NSURLErrorFileDoesNotExist;
        } else {
            source->memory = &request.HTTPBody();
            source->size = static_cast<curl_off_t>(request.HTTPBody().size());
        }
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, source.get());
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, source.get());
        // FTP and PUT upload; every other web method sends the body as POST data under its own
        // name, so PATCH goes as a POST body with PATCH on the request line.
        if (!web || method == "PUT") {
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, source->size);
        } else {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, source->size);
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        state->body = std::move(source);
        return 0;
    }
    if (!web) return 0;  // an FTP listing: the URL names the folder
    // HEAD is sent with NOBODY, so no answer body is read.
    if (method == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    return 0;
}

// Every attempt enters here. A cancel that came before it completes the task instead of starting
// another transfer.
void startAttempt(const StatePtr& state) {
    if (state->completed) return;
    if (state->cancelled.load()) return complete(state, failure(state, NSURLErrorCancelled, "cancelled"));
    if (const long error = prepareAttempt(state); error != 0)
        return complete(state, failure(state, error, error == NSURLErrorFileDoesNotExist ? "the file to send cannot be read"
                                                                                           : "the transfer could not start"));
    NetworkThread::shared().add(state);
}

// Asks the caller on the main queue; its reply comes back to the network thread.
void askCaller(const StatePtr& state, URLAuthenticationChallenge challenge,
               std::function<void(URLChallengeDisposition, std::optional<URLCredential>)> onReply) {
    state->waitingForReply = true;
    auto handler = state->handlers.challenge;
    deliverOnMain(state, [state, handler, challenge, onReply] {
        // On the main thread, where the waiting is done: a handler that answers at once holds again.
        state->releaseWork();
        auto replied = std::make_shared<std::atomic<bool>>(false);
        handler(challenge, [state, onReply, replied](URLChallengeDisposition disposition, std::optional<URLCredential> credential) {
            // Only the first reply counts; a handler that calls back twice changes nothing.
            if (replied->exchange(true)) return;
            // Work is held again at once, on the replying thread, so the app does not count as
            // idle between the reply and the network thread's handling of it.
            state->holdWork();
            NetworkThread::shared().post([state, onReply, disposition, credential] {
                state->waitingForReply = false;
                // When the task completed in the meantime, only the work just taken is given back.
                if (state->completed) return state->releaseWork();
                if (state->cancelled.load()) return complete(state, failure(state, NSURLErrorCancelled, "cancelled"));
                onReply(disposition, credential);
            });
        });
    });
}

// Runs on the network thread after the handle has been removed, and decides what an ended attempt
// means. A probe becomes a trust question, a failed verification starts a probe, a 401 may start
// an attempt with a credential, and anything else completes the task.
void attemptDone(const StatePtr& state, CURLcode code) {
    CURL* easy = state->easy;
    if (state->completed) return;
    if (state->cancelled.load()) return complete(state, failure(state, NSURLErrorCancelled, "cancelled"));

    if (state->probing) {
        state->probing = false;
        std::string pin;
        curl_certinfo* info = nullptr;
        // The first certificate in the list is the server's own; its "Cert:" entry holds the PEM
        // text.
        if (code == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) == CURLE_OK && info && info->num_of_certs > 0)
            for (curl_slist* item = info->certinfo[0]; item; item = item->next)
                if (std::strncmp(item->data, "Cert:", 5) == 0) pin = publicKeyPin(item->data + 5);
        state->releaseAttempt();
        if (pin.empty())
            return complete(state, failure(state, NSURLErrorServerCertificateUntrusted, "the server's certificate is not trusted"));
        URLAuthenticationChallenge challenge;
        challenge.protectionSpace = {state->host, state->port, state->scheme, std::string(NSURLAuthenticationMethodServerTrust), "", pin};
        askCaller(state, challenge, [state, pin](URLChallengeDisposition disposition, std::optional<URLCredential>) {
            // Anything but UseCredential fails: a cancel as cancelled, default handling as
            // untrusted.
            if (disposition != URLChallengeDisposition::UseCredential)
                return complete(state, failure(state, disposition == URLChallengeDisposition::CancelAuthenticationChallenge
                                                          ? NSURLErrorCancelled
                                                          : NSURLErrorServerCertificateUntrusted,
                                               "the server's certificate is not trusted"));
            {
                std::lock_guard lock(state->pins->mutex);
                // The accepted key is stored for this host and port in the client, so later tasks
                // to that server connect with it and do not ask again.
                state->pins->byHost[state->hostAndPort] = pin;
            }
            // trustAsked stays set, so a second verification failure completes the task instead of
            // asking again.
            startAttempt(state);
        });
        return;
    }

    URLClientResult result;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.response.statusCode = status;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    result.response.URL = effective ? effective : state->url;
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    if (type) {
        std::string text = type;
        // For example, text/html; charset="utf-8" gives the MIME type text/html and the encoding
        // utf-8.
        result.response.MIMEType = text.substr(0, text.find(';'));
        if (auto charset = text.find("charset="); charset != std::string::npos) {
            result.response.textEncodingName = text.substr(charset + 8);
            std::erase(result.response.textEncodingName, '"');
        }
    }
    if (code != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        // A refused chunk ends as a write error from libcurl; tooLarge turns it into the size
        // error.
        const long error = state->tooLarge ? NSURLErrorDataLengthExceedsMaximum : URLTransfer::errorCodeForCurl(code, osErrno);
        const bool untrusted = code == CURLE_PEER_FAILED_VERIFICATION;
        // Asked only when the caller handles challenges, and only once per task; a probe that
        // fails by itself then completes as untrusted.
        if (untrusted && state->handlers.challenge && !state->trustAsked) {
            // Fetch the certificate the server shows, then ask the caller whether to trust it.
            state->trustAsked = true;
            state->probing = true;
            return startAttempt(state);
        }
        URLClientResult failed = failure(state, error,
                                         error == NSURLErrorDataLengthExceedsMaximum ? "the answer is too large"
                                         : error == NSURLErrorServerCertificateUntrusted ? "the server's certificate is not trusted"
                                                                                        : curl_easy_strerror(code));
        // The server's last reply stays readable: for FTP its reply code tells what was refused.
        failed.response = result.response;
        return complete(state, std::move(failed));
    }
    const bool web = state->scheme == "http" || state->scheme == "https";
    // The scheme is the first word of the chosen offer, lowercased: "Digest realm=…" gives
    // "digest".
    const std::string scheme = lowercase(state->challengeHeader.substr(0, state->challengeHeader.find(' ')));
    // Only a challenge from the host the credential belongs to is answered.
    const auto answeredBy = NSURL::URLWithString(result.response.URL);
    // A final URL that does not parse counts as the same host.
    const bool sameHost = !answeredBy || answeredBy->host() == state->host;
    // Answered only for Basic or Digest, from the original host, and fewer than five times;
    // otherwise the 401 falls through below as the result, with its body.
    if (web && status == 401 && (scheme == "basic" || scheme == "digest") && sameHost && state->authFailures < 5) {
        const long method = scheme == "basic" ? CURLAUTH_BASIC : CURLAUTH_DIGEST;
        std::string realm;
        // The realm is the text inside the quotes after realm=: realm="Scanner" gives Scanner. An
        // unquoted realm is left empty.
        if (auto at = state->challengeHeader.find("realm=\""); at != std::string::npos)
            realm = state->challengeHeader.substr(at + 7, state->challengeHeader.find('"', at + 7) - at - 7);
        // The fallback is the request's credential, else the one taken from the URL.
        auto fallback = state->request.credential ? state->request.credential : state->urlCredential;
        auto useCredential = [state, method, result](std::optional<URLCredential> credential) {
            // With no credential, the 401 itself is the result, without its body.
            if (!credential) return complete(state, result);
            state->answer = credential;
            state->authMethod = method;
            state->authFailures += 1;
            startAttempt(state);
        };
        if (!state->handlers.challenge) {
            // Without a challenge handler, the fallback is tried once, on the first 401 only.
            if (state->authFailures == 0) return useCredential(fallback);
            return complete(state, result);
        }
        URLAuthenticationChallenge challenge;
        challenge.protectionSpace = {state->host, state->port, state->scheme,
                                     std::string(scheme == "basic" ? NSURLAuthenticationMethodHTTPBasic : NSURLAuthenticationMethodHTTPDigest),
                                     realm, ""};
        challenge.previousFailureCount = state->authFailures;
        const int failures = state->authFailures;
        askCaller(state, challenge, [state, result, fallback, failures, useCredential](URLChallengeDisposition disposition,
                                                                                       std::optional<URLCredential> credential) {
            switch (disposition) {
            case URLChallengeDisposition::UseCredential: return useCredential(credential ? credential : fallback);
            case URLChallengeDisposition::PerformDefaultHandling:
                // Default handling tries the fallback only on the first 401, as happens when there
                // is no handler.
                return failures == 0 && fallback ? useCredential(fallback) : complete(state, result);
            case URLChallengeDisposition::CancelAuthenticationChallenge:
                return complete(state, failure(state, NSURLErrorUserCancelledAuthentication, "the sign-in was cancelled"));
            }
        });
        return;
    }
    // Success, or a 401 that will not be answered: the collected body goes out with the response.
    result.data = std::move(state->data);
    complete(state, std::move(result));
}

}  // namespace

// A setting of zero or less leaves the default in place; the CA file is taken as given.
URLClientConfiguration URLClientConfiguration::fromPreferences() {
    URLClientConfiguration configuration;
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (auto file = defaults->stringForKey(kCAFileKey)) configuration.caFile = *file;
    if (double seconds = defaults->doubleForKey(kRequestTimeoutKey); seconds > 0) configuration.requestTimeout = seconds;
    if (double seconds = defaults->doubleForKey(kIdleTimeoutKey); seconds > 0) configuration.idleTimeout = seconds;
    return configuration;
}

URLClient::URLClient(URLClientConfiguration configuration)
    : configuration_(std::move(configuration)), pins_(std::make_shared<Pins>()),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    // Starts the network thread, and libcurl's global set-up with it, before any task exists.
    NetworkThread::shared();
}

// Marks the client gone first, so no callback reaches the caller, then cancels each live task. The
// cancellations still complete on the network thread, but their completions are dropped.
URLClient::~URLClient() {
    alive_->store(false);
    std::lock_guard lock(tasksMutex_);
    for (auto& weak : tasks_)
        if (auto task = weak.lock()) task->cancel();
}

// Returns a copy taken under the lock.
std::map<std::string, std::string> URLClient::pinnedPublicKeys() const {
    std::lock_guard lock(pins_->mutex);
    return pins_->byHost;
}

void URLClient::pinPublicKey(const std::string& hostAndPort, const std::string& pin) {
    std::lock_guard lock(pins_->mutex);
    pins_->byHost[hostAndPort] = pin;
}

// Sets up the State, registers the task, parses the URL on the calling thread and posts the first
// attempt. Errors found here are still completed on the network thread, so the completion always
// arrives through the main queue.
std::shared_ptr<URLClientTask> URLClient::start(URLClientRequest request, URLClientHandlers handlers) {
    auto state = std::make_shared<URLClientTask::State>(std::move(request));
    state->handlers = std::move(handlers);
    state->configuration = configuration_;
    state->clientAlive = alive_;
    state->pins = pins_;
    auto task = std::make_shared<URLClientTask>(state);
    state->task = task;
    // Work is held before anything is posted, so the app does not look idle between start and the
    // first attempt.
    state->holdWork();
    {
        std::lock_guard lock(tasksMutex_);
        // Expired entries are pruned on each start, so the list grows only with live tasks.
        std::erase_if(tasks_, [](const auto& weak) { return weak.expired(); });
        tasks_.push_back(task);
    }

    // The address is taken apart once: its user name and password leave it for good.
    long badURL = 0;
    CURLU* parts = curl_url();
    if (curl_url_set(parts, CURLUPART_URL, state->request.request.URL().absoluteString().c_str(), 0) != CURLUE_OK) {
        badURL = NSURLErrorBadURL;
    } else {
        auto part = [&](CURLUPart which, unsigned flags = 0) {
            char* text = nullptr;
            std::string value;
            if (curl_url_get(parts, which, &text, flags) == CURLUE_OK && text) value = text;
            curl_free(text);
            return value;
        };
        state->scheme = lowercase(part(CURLUPART_SCHEME));
        state->host = part(CURLUPART_HOST);
        const std::string portText = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        state->port = portText.empty() ? 0 : std::stol(portText);
        state->hostAndPort = state->host + ":" + portText;
        const std::string user = part(CURLUPART_USER, CURLU_URLDECODE);
        const std::string password = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
        // The decoded name and password become the URL credential; either one alone is enough.
        if (!user.empty() || !password.empty()) state->urlCredential = URLCredential{user, password};
        curl_url_set(parts, CURLUPART_USER, nullptr, 0);
        curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
        // Every attempt loads the URL rebuilt without them, and every error names it.
        state->url = part(CURLUPART_URL);
        if (state->scheme != "http" && state->scheme != "https" && state->scheme != "ftp" && state->scheme != "ftps")
            badURL = NSURLErrorUnsupportedURL;
        else if (state->host.empty())
            badURL = NSURLErrorBadURL;
    }
    curl_url_cleanup(parts);
    // Header text goes to the wire as a C string, line by line: a field that a NUL would cut or a
    // line break would split fails the request, which never goes out without it.
    bool unsendableHeader = !state->request.request.hasSendableHeaderFields();
    for (const URLMultipartPart& part : state->request.multipart)
        for (const auto& [field, value] : part.headers)
            if (!NSURLRequest::isSendableHeaderText(field) || !NSURLRequest::isSendableHeaderText(value)) unsendableHeader = true;
    // Checked on this thread but reported from the network thread, like every other failure.
    NetworkThread::shared().post([state, badURL, unsendableHeader] {
        if (badURL) return complete(state, failure(state, badURL, badURL == NSURLErrorBadURL ? "bad URL" : "unsupported URL"));
        if (unsendableHeader) return complete(state, failure(state, NSURLErrorBadURL, "a header field holds a line break or a NUL"));
        startAttempt(state);
    });
    return task;
}

bool URLClientTask::isFinished() const { return state_->finished.load(); }

// Sets the flag at once, which the progress callback sees on its next call, then posts the removal
// and the completion. A task that has already completed on the network thread is left as it is.
void URLClientTask::cancel() {
    // Once the completion has been delivered, cancel does nothing.
    if (state_->finished.load()) return;
    auto state = state_;
    state->cancelled = true;
    NetworkThread::shared().post([state] {
        if (state->completed) return;
        NetworkThread::shared().remove(state);
        complete(state, failure(state, NSURLErrorCancelled, "cancelled"));
    });
}
