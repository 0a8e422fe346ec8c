/*
 * Routes each request by its raw path. A first component reading "files" in any case, up to a dot,
 * goes to the list or to one offered file, both looked up through the file-list source. Any other
 * path is a GET or HEAD page taken from the document root's map. The list and file answers are
 * sent from the source's reply callbacks, which hold the responder, so they may go out later from
 * another thread. The source is held weakly under the mutex and locked once per request; a source
 * that has gone yields an empty list or 404.
 */
#include "HTTPServer/HTTPFileSharing.h"

#include <algorithm>
#include <cctype>

namespace {

// Lengths must match before the byte-by-byte lowercase comparison, so "files" never matches
// "filesx".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Chosen by the lowercased extension, so "A.PDF" gets "application/pdf"; no extension or an
// unknown one gets "application/octet-stream".
std::string contentTypeFor(const std::string& path) {
    static const std::map<std::string, std::string> kTypes = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},         {".png", "image/png"},
        {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},                 {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},              {".txt", "text/plain; charset=utf-8"},
        {".pdf", "application/pdf"},
    };
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = kTypes.find(ext);
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void addCommonHeaders(HTTPResponse& response) { response.addHeader("Accept-Ranges", "bytes"); }

HTTPResponse notFound() {
    auto response = HTTPResponse::withStatus(404);
    addCommonHeaders(response);
    return response;
}

}  // namespace

// Stops at the first error or once maxFiles pages are kept, keeping what was found until then.
// Keys are "/" plus the relative path with forward slashes: folder/css/site.css becomes
// "/css/site.css".
HTTPDocumentRoot::HTTPDocumentRoot(const std::filesystem::path& folder, std::size_t maxFiles) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (files_.size() >= maxFiles) break;
        // The entry's own status, not its target's, so a link to a regular file is left out rather
        // than followed.
        const auto status = it->symlink_status(ec);
        if (ec) break;
        if (!std::filesystem::is_regular_file(status)) continue;  // links and folders are no pages
        const auto relative = std::filesystem::relative(it->path(), folder, ec);
        if (ec) break;
        files_["/" + relative.generic_string()] = it->path().string();
    }
}

std::optional<std::string> HTTPDocumentRoot::fileForPath(const std::string& decodedPath) const {
    std::string key = decodedPath;
    // "/" becomes "/index.html" and "/docs/" becomes "/docs/index.html". The lookup is exact and
    // case-sensitive, so a path such as "/../x" matches no key.
    if (key.empty() || key.back() == '/') key += "index.html";
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

HTTPFileSharingHandler::HTTPFileSharingHandler(HTTPDocumentRoot root) : root_(std::move(root)) {}

void HTTPFileSharingHandler::setSource(std::weak_ptr<HTTPFileListSource> source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

// Read under the mutex because setSource may run on another thread; the strong reference keeps the
// source alive for this request.
std::shared_ptr<HTTPFileListSource> HTTPFileSharingHandler::source() {
    std::lock_guard lock(mutex_);
    return source_.lock();
}

std::string HTTPFileSharingHandler::fileListBody(const std::vector<std::string>& names) {
    // Needed: with no names, the last character of "[" would otherwise be replaced and the body
    // would be just "]".
    if (names.empty()) return "[]";
    std::string body = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string escaped;
        for (char c : names[i]) {
            if (c == '\'') escaped += "\\'";
            else escaped.push_back(c);
        }
        // Ids are positions in this list. {"a.pdf", "it's"} gives "[{'name':'a.pdf',
        // 'id':0},{'name':'it\'s', 'id':1},", and the trailing comma becomes the closing bracket.
        body += "{'name':'" + escaped + "', 'id':" + std::to_string(i) + "},";
    }
    body.back() = ']';
    return body;
}

void HTTPFileSharingHandler::handle(const HTTPRequest& request, const std::shared_ptr<HTTPResponder>& responder) {
    const std::string& path = request.rawPath;
    // The file resource: a first path component that reads "files" up to any ".".
    std::string first = path.size() > 1 ? path.substr(1, path.find('/', 1) == std::string::npos ? std::string::npos
                                                                                                : path.find('/', 1) - 1)
                                        : std::string();
    // For "/files.json/x", first is "files.json", and its part before the dot is "files". For "/",
    // first is empty and matches nothing.
    const bool isFileResource = equalsIgnoringCase(first.substr(0, first.find('.')), "files");
    const bool isGet = request.method == "GET" || request.method == "HEAD";
    // Checked before the body test, so a POST to the file resource that carries a body is
    // redirected rather than refused with 413.
    if (isFileResource && request.method == "POST") {
        // Neither uploads nor deletions are taken; the browser goes back to the page.
        auto response = HTTPResponse::withStatus(302);
        response.addHeader("Location", "/");
        responder->respond(std::move(response));
        return;
    }
    if (request.bodyAnnounced) {
        // Nothing here takes a body; the server reads none and wants the answer at once.
        auto response = HTTPResponse::withStatus(413);
        addCommonHeaders(response);
        responder->respond(std::move(response));
        return;
    }
    if (isFileResource) {
        if (!isGet) {
            responder->respond(notFound());
            return;
        }
        // "/files.json" is a file resource but neither the list nor a file, so it falls through to
        // 404.
        if (equalsIgnoringCase(path, "/files")) {
            answerList(responder);
            return;
        }
        // More than seven characters, so "/files/" with nothing after it gets 404. The name is
        // passed on still percent-encoded.
        if (path.size() > 7 && equalsIgnoringCase(path.substr(0, 7), "/files/")) {
            answerFile(path.substr(7), request, responder);
            return;
        }
        responder->respond(notFound());
        return;
    }
    if (!isGet) {
        auto response = HTTPResponse::withStatus(405);
        response.addHeader("Allow", "GET, HEAD");
        addCommonHeaders(response);
        responder->respond(std::move(response));
        return;
    }
    // A bad escape or an encoded NUL fails decoding and gets 404; the decoded path is only used as
    // a key into the root's map.
    const auto decoded = httpPercentDecode(path);
    const auto file = decoded ? root_.fileForPath(*decoded) : std::nullopt;
    auto response = file ? httpFileResponse(*file, request) : std::nullopt;
    if (!response) {
        responder->respond(notFound());
        return;
    }
    // A 416 answer sends no file, so no type is given.
    if (response->status != 416) response->addHeader("Content-Type", contentTypeFor(*file));
    addCommonHeaders(*response);
    responder->respond(std::move(*response));
}

void HTTPFileSharingHandler::answerList(const std::shared_ptr<HTTPResponder>& responder) {
    auto src = source();
    // Captures the responder by value, so the reply can run after handle has returned. Each list
    // answer closes its connection.
    auto send = [responder](std::vector<std::string> names) {
        auto response = HTTPResponse::withBody(200, fileListBody(names), "text/plain; charset=utf-8");
        response.addHeader("Cache-Control", "private, max-age=0, must-revalidate");
        addCommonHeaders(response);
        response.closeConnection = true;
        responder->respond(std::move(response));
    };
    if (!src) {
        send({});
        return;
    }
    src->fileNames(send);
}

void HTTPFileSharingHandler::answerFile(const std::string& rawName, const HTTPRequest& request,
                                        const std::shared_ptr<HTTPResponder>& responder) {
    // Decoded once, here; an empty name, a bad escape or a gone source gets 404 without asking the
    // source.
    const auto name = httpPercentDecode(rawName);
    auto src = source();
    if (!name || name->empty() || !src) {
        responder->respond(notFound());
        return;
    }
    // The request is captured by value because the source may reply after this call returns.
    src->pathForFileName(*name, [responder, request](std::optional<std::string> path) {
        std::uint64_t size = 0;
        auto response = path ? httpFileResponse(*path, request, &size) : std::nullopt;
        // An empty file is answered as if it were not offered.
        if (!response || size == 0) {
            responder->respond(notFound());
            return;
        }
        // Without a type, browsers guess: some show a PDF as text, some save it under a made-up name.
        if (response->status != 416) response->addHeader("Content-Type", contentTypeFor(*path));
        addCommonHeaders(*response);
        responder->respond(std::move(*response));
    });
}
