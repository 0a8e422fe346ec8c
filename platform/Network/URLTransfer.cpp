/*
 * Runs one blocking libcurl transfer and turns its outcome into a response, a body and, on
 * failure, an NSURLErrorDomain error. perform first checks the scheme and the header fields. It
 * then points three callbacks at one URLTransferSink on its own stack: the write callback appends
 * body bytes to the Result's data up to the cap, the header callback keeps the raw Location value,
 * and the progress callback polls the shared cancel flag. After curl_easy_perform returns, the
 * status, MIME type and charset are copied into the response and the target of any unfollowed
 * redirect is chosen. A failure becomes an NSError whose address has its credentials and query
 * values removed.
 */
#include "Network/URLTransfer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <mutex>

#include "Network/NSURLError.h"

namespace {

// State shared by the three callbacks of one transfer. It lives on perform's stack, and libcurl
// calls back into it only during curl_easy_perform.
struct URLTransferSink {
    // Points at the Result's own data, so the bytes land directly in what perform returns.
    NSData* data;
    std::size_t maximumBytes;
    // Set by the write callback when the cap is hit, so the failure is reported as too large
    // rather than as the write error libcurl sees.
    bool tooLarge = false;
    // May be null when the caller passes no flag; the progress callback then never cancels.
    std::shared_ptr<std::atomic<bool>> cancelled;
    // The Location field of the answer as sent.
    std::string location;
};

// Called once for each header line, with its CRLF. It keeps the trimmed value of a Location line,
// and a later Location line replaces an earlier one. Returning the full length lets the transfer
// go on.
size_t urlTransferHeader(char* bytes, size_t size, size_t count, void* context) {
    auto* sink = static_cast<URLTransferSink*>(context);
    const size_t length = size * count;
    std::string line(bytes, length);
    // The size check skips a bare "location:" with nothing after it, and the match ignores case as
    // header names do. Example: "Location:  /next\r\n" is trimmed to "/next".
    if (line.size() > 9 && strncasecmp(line.c_str(), "location:", 9) == 0) {
        line.erase(0, 9);
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t\r\n");
        // A value made only of blanks leaves first at npos and stores an empty string. Otherwise a
        // non-blank exists, so last is found as well.
        sink->location = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    }
    return length;
}

// Whether a Location value is a whole address with a scheme of its own ("db-KEY://1/x"), which
// is taken as sent: libcurl would rewrite what it does not know (the case of the scheme, a host
// "1" as "0.0.0.1").
bool urlTransferHasScheme(const std::string& location) {
    const auto colon = location.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(location[0]))) return false;
    return location.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.", 0) == colon;
}

size_t urlTransferWrite(char* bytes, size_t size, size_t count, void* context) {
    auto* sink = static_cast<URLTransferSink*>(context);
    const size_t length = size * count;
    // The check comes before the append, so data never grows past maximumBytes. Example: with a
    // cap of 8, 6 bytes held and a chunk of 3, 9 > 8 fails the transfer.
    if (sink->data->size() + length > sink->maximumBytes) {
        sink->tooLarge = true;
        return 0;  // libcurl ends the transfer
    }
    sink->data->insert(sink->data->end(), bytes, bytes + length);
    return length;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which errorCodeForCurl maps
// to NSURLErrorCancelled.
int urlTransferProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<URLTransferSink*>(context);
    return sink->cancelled && sink->cancelled->load() ? 1 : 0;
}

// tooLarge wins because a cap breach reaches libcurl as a write error, which would otherwise fall
// to the default case, NSURLErrorBadServerResponse.
long urlTransferErrorCode(CURLcode code, const URLTransferSink& sink) {
    if (sink.tooLarge) return NSURLErrorDataLengthExceedsMaximum;
    return URLTransfer::errorCodeForCurl(code);
}

NSError urlTransferError(long code, const std::string& description, const NSURL& url) {
    return URLTransfer::error(code, description, url);
}

// curl_global_init is not thread-safe, so call_once runs it once however many threads reach
// perform first.
void urlTransferGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns an empty string when libcurl has no value for the field. The text is copied because
// libcurl owns it and frees it with the handle.
std::string urlTransferInfoString(CURL* curl, CURLINFO info) {
    char* text = nullptr;
    curl_easy_getinfo(curl, info, &text);
    return text ? text : "";
}

// Example: "text/html; charset="utf-8"" gives MIMEType "text/html" and textEncodingName utf-8 with
// its quotes dropped. The charset is searched for only after a ';', so a type without one yields
// no encoding.
void urlTransferReadHead(CURL* curl, NSHTTPURLResponse& response) {
    // Read even after a failed transfer; libcurl gives 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    response.URL = urlTransferInfoString(curl, CURLINFO_EFFECTIVE_URL);
    const std::string type = urlTransferInfoString(curl, CURLINFO_CONTENT_TYPE);
    const auto semicolon = type.find(';');
    response.MIMEType = type.substr(0, semicolon);
    while (!response.MIMEType.empty() && response.MIMEType.back() == ' ') response.MIMEType.pop_back();
    if (const auto charset = type.find("charset=", semicolon == std::string::npos ? type.size() : semicolon);
        charset != std::string::npos) {
        response.textEncodingName = type.substr(charset + 8);
        std::erase(response.textEncodingName, '"');
    }
}

}  // namespace

bool URLTransfer::isLoopbackHost(const std::string& host) {
    // The size check rejects a host with a NUL after "localhost", which strcasecmp alone would
    // accept because it stops at the NUL.
    if (strcasecmp(host.c_str(), "localhost") == 0 && host.size() == 9) return true;
    // Only the characters of a numeric IPv4 address in the resolver's forms (dotted, shortened,
    // octal, hexadecimal); anything else is a name, which is never taken for this machine.
    if (!host.empty() && host.find_first_not_of("0123456789abcdefABCDEFxX.") == std::string::npos) {
        in_addr v4{};
        return inet_aton(host.c_str(), &v4) != 0 && (ntohl(v4.s_addr) >> 24) == 127;
    }
    // Only hexadecimal digits, ':' and '.' can form an IPv6 literal here, so a host with a zone
    // suffix or brackets fails the filter.
    in6_addr v6{};
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos || inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4-mapped address carries the IPv4 bytes at indexes 12 to 15, so byte 12 is the first
    // octet.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// osErrno matters only for CURLE_COULDNT_CONNECT, where it tells a missing network apart from an
// unreachable host. perform passes no errno, so there that case always gives
// NSURLErrorCannotConnectToHost. Codes not listed, such as a write error, give
// NSURLErrorBadServerResponse.
long URLTransfer::errorCodeForCurl(int curlCode, long osErrno) {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK: return 0;
    case CURLE_FILESIZE_EXCEEDED: return NSURLErrorDataLengthExceedsMaximum;
    case CURLE_ABORTED_BY_CALLBACK: return NSURLErrorCancelled;
    case CURLE_UNSUPPORTED_PROTOCOL: return NSURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
    case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST: return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ENETUNREACH || osErrno == ENETDOWN ? NSURLErrorNotConnectedToInternet
                                                             : NSURLErrorCannotConnectToHost;
    case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_READ_ERROR: return NSURLErrorFileDoesNotExist;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return NSURLErrorNetworkConnectionLost;
    case CURLE_LOGIN_DENIED: return NSURLErrorUserAuthenticationRequired;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE: return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR: return NSURLErrorSecureConnectionFailed;
    default: return NSURLErrorBadServerResponse;
    }
}

NSError URLTransfer::error(long code, const std::string& description, const NSURL& url) {
    Value::Dictionary info;
    info[std::string(NSLocalizedDescriptionKey)] = description;
    // Only the cleaned address from failingURLString goes into the user info, so the error can be
    // logged as it is.
    info[std::string(NSURLErrorFailingURLStringErrorKey)] = failingURLString(url);
    return NSError(std::string(NSURLErrorDomain), code, std::move(info));
}

std::string URLTransfer::failingURLString(const NSURL& url) {
    std::string text = redactedURLString(url);
    // The fragment is cut before the query is read, so a '?' inside a fragment is never taken for
    // a query. The '#' itself stays.
    if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash + 1);
    const auto question = text.find('?');
    if (question == std::string::npos) return text;
    std::string kept = text.substr(0, question + 1);
    const std::string query = text.substr(question + 1);
    std::size_t start = 0;
    // The <= also visits the empty pair after a trailing '&': "a=1&" becomes "a=&". An empty query
    // leaves just the '?'.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const auto equals = pair.find('=');
        if (start > 0) kept += '&';
        kept += equals == std::string::npos ? pair : pair.substr(0, equals + 1);
        start = end + 1;
    }
    return kept;
}

std::string URLTransfer::redactedURLString(const NSURL& url) {
    const std::string& text = url.absoluteString();
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) return text;
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = text.find_first_of("/?#", authorityStart);
    const auto at = text.rfind('@', authorityEnd == std::string::npos ? text.size() : authorityEnd);
    if (at == std::string::npos || at < authorityStart) return text;
    return text.substr(0, authorityStart) + text.substr(at + 1);
}

URLTransfer::Result URLTransfer::perform(const NSURLRequest& request, const Options& options) {
    Result result;
    const NSURL& url = request.URL();
    const std::string scheme = url.scheme();
    const bool web = scheme == "http" || scheme == "https";
    // File URLs pass only with allowFileURLs. Any other scheme fails before libcurl is touched.
    if (!web && !(options.allowFileURLs && scheme == "file")) {
        result.error = urlTransferError(NSURLErrorUnsupportedURL, "unsupported URL", url);
        return result;
    }
    // A field that a NUL would cut or a line break would split is not sent, nor the request without it.
    if (!request.hasSendableHeaderFields()) {
        result.error = urlTransferError(NSURLErrorBadURL, "a header field holds a line break or a NUL", url);
        return result;
    }
    urlTransferGlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = urlTransferError(NSURLErrorUnknown, "the loader could not start", url);
        return result;
    }
    // The sink and errorText below live in this frame and are used by libcurl until
    // curl_easy_cleanup at the end.
    URLTransferSink sink{&result.data, options.maximumBytes, false, options.cancelled};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.absoluteString().c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, web ? "http,https" : "file");
    // A redirect to any other scheme makes libcurl stop with CURLE_UNSUPPORTED_PROTOCOL after a
    // 3xx status. The error branch below reports that as a refused redirect.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which is needed when transfers run on
    // threads other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // timeoutInterval is in seconds: 30 becomes 30000 ms, and 0 means no timeout to libcurl.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutInterval() * 1000));
    // Stops at once when the server announces a length over the cap (CURLE_FILESIZE_EXCEEDED). The
    // write callback catches bodies whose length is not announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maximumBytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "FolivoScan");
    if (!options.certificateAuthorityFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.certificateAuthorityFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, urlTransferWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, urlTransferHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, urlTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    // Progress calls are off by default. Without this line the cancel flag would never be polled.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    struct curl_slist* headers = nullptr;
    // Each field goes out as "Name: value". The list must outlive curl_easy_perform and is freed
    // after it.
    for (const auto& [field, value] : request.allHTTPHeaderFields()) headers = curl_slist_append(headers, (field + ": " + value).c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The size is set before COPYPOSTFIELDS so the copy takes exactly that many bytes, NULs
    // included. An empty body is passed as "" so a zero-length POST is still sent.
    if (request.HTTPMethod() == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.HTTPBody().size()));
        const auto& body = request.HTTPBody();
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
    } else if (request.HTTPMethod() != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.HTTPMethod().c_str());
    }

    const CURLcode code = curl_easy_perform(curl);
    // The head is read whether or not the transfer succeeded, so a failed or refused redirect
    // still reports its status and effective URL.
    urlTransferReadHead(curl, result.response);
    if (!options.followRedirects && result.response.statusCode >= 300 && result.response.statusCode < 400)
        result.redirectURL = urlTransferHasScheme(sink.location) ? sink.location : urlTransferInfoString(curl, CURLINFO_REDIRECT_URL);
    // The partial body is dropped so that a failure never hands back truncated data.
    if (code != CURLE_OK) {
        const long errorCode = urlTransferErrorCode(code, sink);
        const bool refusedRedirect = code == CURLE_UNSUPPORTED_PROTOCOL && result.response.statusCode >= 300 &&
                                     result.response.statusCode < 400;
        // The description is chosen in order: the cap, a refused redirect, libcurl's detailed
        // errorText when it wrote one, and finally the generic text for the code.
        const std::string description = errorCode == NSURLErrorDataLengthExceedsMaximum ? "the page is too large"
                                        : refusedRedirect ? "the page redirected to an address that is not allowed"
                                        : errorText[0]    ? errorText
                                                          : curl_easy_strerror(code);
        result.error = urlTransferError(errorCode, description, url);
        result.data.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}
