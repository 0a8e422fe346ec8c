/*
 * Turns a file path and a request into an answer: it opens the file without following a final
 * link, reads its size, and answers 200, 206 with one Content-Range, or 416, by the Range header.
 * The descriptor travels in the answer for the server to send from, except that answers of up to
 * 64 KiB are read into the body and the descriptor is closed. Also reads single byte ranges and
 * percent-decodes request paths.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "HTTPServer/HTTPServer.h"

namespace {

// Digits only, no sign or blank; no value when empty or past 2^64-1.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // value*10 + digit fits only when value is at most (max − digit)/10: 1844674407370955161
        // followed by 5 gives 2^64−1, and followed by 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A header it cannot read, or one listing several ranges, is ignored, and the whole file is
// answered.
HTTPByteRange parseHTTPByteRange(const std::string& header, std::uint64_t fileSize) {
    HTTPByteRange whole;
    constexpr std::string_view kPrefix = "bytes=";
    if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) return whole;
    std::string_view spec(header);
    spec.remove_prefix(kPrefix.size());
    while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
    while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
    if (spec.find(',') != std::string_view::npos) return whole;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view firstText = spec.substr(0, dash);
    const std::string_view lastText = spec.substr(dash + 1);
    HTTPByteRange range;
    range.kind = HTTPByteRange::Kind::Partial;
    // Suffix form: "bytes=-500" on a 1000-byte file gives 500–999, and "bytes=-5000" gives 0–999.
    // "-0" and any empty file are unsatisfiable.
    if (firstText.empty()) {
        // The last N bytes.
        auto count = parseNumber(lastText);
        if (!count) return whole;
        if (*count == 0 || fileSize == 0) return {HTTPByteRange::Kind::Unsatisfiable, 0, 0};
        range.first = *count >= fileSize ? 0 : fileSize - *count;
        range.last = fileSize - 1;
        return range;
    }
    auto first = parseNumber(firstText);
    if (!first) return whole;
    // Open-ended "bytes=100-" runs to the file's end through the clamp below.
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!lastText.empty()) {
        auto parsed = parseNumber(lastText);
        if (!parsed || *parsed < *first) return whole;
        last = *parsed;
    }
    // Also catches every range of an empty file, so fileSize − 1 below never wraps. "bytes=1000-"
    // on a 1000-byte file gets 416.
    if (*first >= fileSize) return {HTTPByteRange::Kind::Unsatisfiable, 0, 0};
    range.first = *first;
    range.last = std::min(last, fileSize - 1);
    return range;
}

std::optional<HTTPResponse> httpFileResponse(const std::string& path, const HTTPRequest& request,
                                             std::uint64_t* fileSize) {
    // A path whose final component is a link fails to open and gets no answer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Checked on the open descriptor, so the file judged is the one sent; folders and devices are
    // refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The size is reported for a 416 too.
    if (fileSize) *fileSize = size;
    HTTPResponse response;
    response.fd = fd;
    const std::string rangeHeader = request.header("range");
    // No Range header gives the default range, the same value the parser returns for a header it
    // ignores.
    const HTTPByteRange range = rangeHeader.empty() ? HTTPByteRange{} : parseHTTPByteRange(rangeHeader, size);
    switch (range.kind) {
    case HTTPByteRange::Kind::Whole:
        response.status = 200;
        response.fileLength = size;
        break;
    case HTTPByteRange::Kind::Partial:
        response.status = 206;
        response.fileOffset = range.first;
        // Inclusive bounds: 0–999 is 1000 bytes.
        response.fileLength = range.last - range.first + 1;
        response.addHeader("Content-Range",
                           "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                               std::to_string(size));
        break;
    case HTTPByteRange::Kind::Unsatisfiable:
        ::close(fd);
        // Set to −1 so the answer's destructor does not close it a second time.
        response.fd = -1;
        response.status = 416;
        response.addHeader("Content-Range", "bytes */" + std::to_string(size));
        break;
    }
    // A small answer goes out with its head in one write: sending it from the descriptor costs
    // more system calls (cork, sendfile, uncork) than reading it here.
    constexpr std::uint64_t kSmallAnswer = 64 * 1024;
    // fd ≥ 0 leaves out 416. A small 206 taken from a large file is read from its offset.
    if (response.fd >= 0 && response.fileLength <= kSmallAnswer) {
        std::string bytes(static_cast<std::size_t>(response.fileLength), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(response.fd, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(response.fileOffset + done));
            // Interrupted reads are retried; any other error or an early end of file stops the
            // loop.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A file cut short meanwhile is sent from its descriptor as before.
        if (done == bytes.size()) {
            ::close(response.fd);
            response.fd = -1;
            response.body = std::move(bytes);
        }
    }
    return response;
}

// "%41" gives "A"; "+" is kept as it is.
std::optional<std::string> httpPercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // An escape needs two more characters: a trailing "%4" or "%" fails.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // A NUL, whether literal or written as "%00", fails the whole path.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}
