/*
 * Turns a server address and a directory path into FTP URLs, then sends LIST and STOR requests
 * through its own URLClient and relays each result to a weakly held delegate. directoryPath and
 * directoryURLString serve both requests, so a listing's reported path and an upload's target
 * resolve the same way. A bad address, path or name is refused through fail before any request
 * starts, and fail reports on the main queue. Completions and queued failures hold only a weak
 * pointer to alive_, so none of them reaches a client that has been destroyed.
 */
#include "plugins/ftp/FTPClient.h"

#include <map>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSURL.h"
#include "Logging/Logging.h"
#include "plugins/server/ServerAddress.h"

namespace {

// Reasons passed to refusal; each one is also the localization key of the error's description.
constexpr const char* kInvalidLocation = "Invalid FTP location";
constexpr const char* kInvalidDestination = "Invalid FTP destination";
constexpr const char* kInvalidFilename = "Invalid FTP filename";
constexpr const char* kUnreadableListing = "Could not read the listing from the remote server";

// Whole segments are compared, so [pub, scans] starts with [pub] but [pubx] does not. An empty
// prefix gives false, so an address with no path adds nothing in front.
bool ftpClientStartsWith(const std::vector<std::string>& segments, const std::vector<std::string>& prefix) {
    if (prefix.empty() || segments.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (segments[i] != prefix[i]) return false;
    return true;
}

// Splits on '/' and drops empty pieces: "/a//b/" gives [a, b], and "" or "/" gives none. The loop
// runs while start <= size so the piece after the last slash is read; start then passes size and
// the loop ends.
std::vector<std::string> ftpClientSegments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// Puts "/" before each segment, so [a, b] gives "/a/b" and no segments give "", with no trailing
// slash.
std::string ftpClientJoined(const std::vector<std::string>& segments) {
    std::string path;
    for (const auto& segment : segments) path += "/" + segment;
    return path;
}

}  // namespace

FTPClient::FTPClient(std::string address, std::string login, std::string password)
    : login_(std::move(login)), password_(std::move(password)), urlClient_(std::make_unique<URLClient>()) {
    address_ = ServerAddress::trimmed(address);
    if (address_.find("://") == std::string::npos) address_ = "ftp://" + address_;
}

// Queued callbacks hold only a weak_ptr to alive_; once the client is gone they find it expired
// and return before touching this.
FTPClient::~FTPClient() { *alive_ = false; }

std::string FTPClient::directoryPath(const std::string& path) const {
    // Listings give plain names, so a path's "%" is a character of a name, never an escape.
    const auto pathSegments = ftpClientSegments(path);
    // The address's own path is decoded so its segments compare with the plain segments of the
    // given path.
    const auto addressSegments = ftpClientSegments(ServerAddress::decoded(ServerAddress::pathOf(address_)));
    if (ftpClientStartsWith(pathSegments, addressSegments)) return ftpClientJoined(pathSegments);
    return ftpClientJoined(addressSegments) + ftpClientJoined(pathSegments);
}

std::string FTPClient::directoryURLString(const std::string& path) const {
    // The trailing "/" lets uploadFile append an escaped name directly to this text.
    return ServerAddress::origin(address_) + ServerAddress::escapedPath(directoryPath(path), ServerAddress::Escaping::Plain) + "/";
}

std::string FTPClient::textForReplyCode(long code) {
    static const std::map<long, const char*> kTexts = {
        {110, "Restart marker reply."},
        {120, "Service ready in nnn minutes."},
        {125, "Data connection already open; transfer starting."},
        {150, "File status okay; about to open data connection."},
        {200, "Command okay."},
        {202, "Command not implemented, superfluous at this site."},
        {211, "System status, or system help reply."},
        {212, "Directory status."},
        {213, "File status."},
        {214, "Help message."},
        {215, "NAME system type."},
        {220, "Service ready for new user."},
        {221, "Service closing control connection."},
        {225, "Data connection open; no transfer in progress."},
        {226, "Closing data connection."},
        {227, "Entering Passive Mode."},
        {230, "User logged in, proceed."},
        {250, "Requested file action okay, completed."},
        {257, "PATHNAME created."},
        {331, "User name okay, need password."},
        {332, "Need account for login."},
        {350, "Requested file action pending further information."},
        {421, "Service not available, closing control connection."},
        {425, "Can't open data connection."},
        {426, "Connection closed; transfer aborted."},
        {450, "Requested file action not taken. File unavailable (e.g., file busy)."},
        {451, "Requested action aborted: local error in processing."},
        {452, "Requested action not taken. Insufficient storage space in system."},
        {500, "Syntax error, command unrecognized."},
        {501, "Syntax error in parameters or arguments."},
        {502, "Command not implemented."},
        {503, "Bad sequence of commands."},
        {504, "Command not implemented for that parameter."},
        {530, "User not logged in."},
        {532, "Need account for storing files."},
        {550, "Requested action not taken. File unavailable (e.g., file not found, no access)."},
        {551, "Requested action aborted: page type unknown."},
        {552, "Requested file action aborted. Exceeded storage allocation (for current directory or dataset)."},
        {553, "Requested action not taken. File name not allowed."},
    };
    auto found = kTexts.find(code);
    // A code without an entry, such as 0 or 999, gets the generic text.
    return found == kTexts.end() ? "Undefined error has occurred" : found->second;
}

NSError FTPClient::errorForReplyCode(long code) {
    return NSError::errorWithDescription(std::string(FTPErrorDomain), code, NSLocalizedString(textForReplyCode(code)));
}

NSError FTPClient::refusal(const std::string& reason) {
    Value::Dictionary info;
    info[std::string(kFTPErrorReasonKey)] = reason;
    info[std::string(NSLocalizedDescriptionKey)] = NSLocalizedString(reason);
    // Refusals all carry 502 in FTPErrorDomain; only they hold kFTPErrorReasonKey, which tells
    // them from a server's own 502.
    return NSError(std::string(FTPErrorDomain), 502, std::move(info));
}

std::optional<URLCredential> FTPClient::credential() const {
    if (login_.empty()) return std::nullopt;
    return URLCredential{login_, password_};
}

// The report is queued on the main queue, so the delegate hears of a refused request only after
// listDirectory or uploadFile has returned.
void FTPClient::fail(bool listing, const NSError& error) {
    std::weak_ptr<bool> alive = alive_;
    dispatch_async(dispatch_get_main_queue(), [this, alive, listing, error] {
        if (alive.expired()) return;
        if (auto delegate = delegate_.lock()) delegate->ftpClientRequestFailed(*this, listing, error);
    });
}

namespace {

// The error of a failed transfer: the server's refusal by its reply code, else the network's error.
NSError ftpClientErrorOf(const URLClientResult& result) {
    const long reply = result.response.statusCode;
    // A reply from 400 to 599 is the server's refusal; 550, for example, gives the "File
    // unavailable" text. Anything else is the network error, which callers check is set.
    if (reply >= 400 && reply < 600) return FTPClient::errorForReplyCode(reply);
    return *result.error;
}

}  // namespace

void FTPClient::listDirectory(const std::string& path) {
    // Control characters in the address or path are refused before any URL is built or request
    // started.
    if (ServerAddress::holdsControlCharacter(address_) || ServerAddress::holdsControlCharacter(path))
        return fail(true, refusal(kInvalidLocation));
    const std::string urlText = directoryURLString(path);
    auto url = NSURL::URLWithString(urlText);
    if (!url || url->host().empty()) return fail(true, refusal(kInvalidLocation));

    NSURLRequest list(*url);
    list.setHTTPMethod("LIST");
    URLClientRequest request(list);
    request.credential = credential();
    request.maximumBytes = kMaximumListingBytes;
    std::weak_ptr<bool> alive = alive_;
    // Computed once, before the request, so the completion joins entry paths onto the same path
    // the URL was built from.
    const std::string listedPath = directoryPath(path);
    urlClient_->start(std::move(request), {.progress = {}, .challenge = {}, .completion = [this, alive, urlText, listedPath](const URLClientResult& result) {
        if (alive.expired()) return;
        auto delegate = delegate_.lock();
        if (!delegate) return;
        if (result.error) return delegate->ftpClientRequestFailed(*this, true, ftpClientErrorOf(result));
        auto entries = FTPListing::parse(std::string_view(reinterpret_cast<const char*>(result.data.data()), result.data.size()), listedPath);
        // A listing whose lines were all unreadable is reported as such; an empty listing is not,
        // and gives zero entries.
        if (!entries) return delegate->ftpClientRequestFailed(*this, true, refusal(kUnreadableListing));
        // The top directory, whose path is "", is reported as "/".
        delegate->ftpClientDidListDirectory(*this, *entries, urlText, listedPath.empty() ? "/" : listedPath);
    }});
}

void FTPClient::uploadFile(const std::filesystem::path& file, const std::string& filename, const std::string& path) {
    if (ServerAddress::holdsControlCharacter(address_) || ServerAddress::holdsControlCharacter(path))
        return fail(false, refusal(kInvalidDestination));
    // Only the last component is kept: "reports/scan.pdf" gives "scan.pdf", while "dir/" gives ""
    // and is refused.
    const std::string name = std::filesystem::path(filename).filename().string();
    if (name.empty() || ServerAddress::holdsControlCharacter(filename)) return fail(false, refusal(kInvalidFilename));
    const std::string directory = directoryURLString(path);
    auto directoryURL = NSURL::URLWithString(directory);
    // Checked apart from the file URL so a bad directory reports kInvalidDestination and a bad
    // name kInvalidFilename.
    if (!directoryURL || directoryURL->host().empty()) return fail(false, refusal(kInvalidDestination));
    // The name is escaped as one segment and appended after the directory's trailing "/".
    auto url = NSURL::URLWithString(directory + ServerAddress::escapedSegment(name));
    if (!url) return fail(false, refusal(kInvalidFilename));

    NSURLRequest stor(*url, kUploadTimeoutInterval);
    stor.setHTTPMethod("STOR");
    URLClientRequest request(stor);
    request.bodyFile = file;
    request.credential = credential();
    std::weak_ptr<bool> alive = alive_;
    urlClient_->start(std::move(request), {.progress = {}, .challenge = {}, .completion = [this, alive](const URLClientResult& result) {
        if (alive.expired()) return;
        auto delegate = delegate_.lock();
        if (!delegate) return;
        if (result.error) return delegate->ftpClientRequestFailed(*this, false, ftpClientErrorOf(result));
        delegate->ftpClientDidUploadFile(*this);
    }});
}
