// The Google Drive fake (API v2) over DIR/drive. Ids are the hex of an item's path below
// DIR/drive; the root is "root". A folder holding a file ".trashed" is in the trash.
//   POST /upload/drive/v2/files?uploadType=multipart&ocr=B   multipart/related: the metadata
//        (title, parents[0].id), then the bytes; stored in the parent folder
//   GET  /drive/v2/files/ID/children?q=..&maxResults=N&pageToken=T   child references, paged
//        (the query's folder and trashed conditions are honoured)
//   GET  /drive/v2/files/ID                                      the file's resource

#include <algorithm>
#include <fstream>

#include "FakeCloud.h"

namespace fs = std::filesystem;

namespace {

// Maps an item's path below DIR/drive to its id: the empty path is the root and becomes "root",
// and any other path becomes the hex of its bytes, so "a/b" and "a" get different ids.
std::string idOf(const std::string& relative) { return relative.empty() ? "root" : fake::hexEncode(relative); }

// Reverses idOf: "root" gives the empty path. An id that does not decode, or whose decoded path
// fake::safeRelative rejects, gives nullopt, which the callers turn into a 404.
std::optional<std::string> relativeOf(const std::string& id) {
    if (id == "root") return std::string();
    auto decoded = fake::hexDecode(id);
    if (!decoded || !fake::safeRelative(*decoded)) return std::nullopt;
    return decoded;
}

// The error_code overload means a folder whose marker cannot be checked counts as not trashed,
// with no exception thrown.
bool trashed(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path / ".trashed", ec);
}

// Builds the Drive resource for an item. The root is titled "My Drive". Every non-directory is
// reported as application/pdf, and only folders can carry trashed=true.
nlohmann::json resourceOf(const fs::path& path, const std::string& relative) {
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
    return {{"kind", "drive#file"}, {"id", idOf(relative)}, {"title", relative.empty() ? "My Drive" : path.filename().string()},
            {"mimeType", folder ? "application/vnd.google-apps.folder" : "application/pdf"}, {"labels", {{"trashed", folder && trashed(path)}}}};
}

fake::Answer notFound() { return fake::json(404, {{"error", {{"code", 404}, {"message", "File not found"}}}}); }

// Returns nullopt for paths that are neither the upload path nor under /drive/v2/, so other
// services can answer them. The store folder is created first, even for requests this service then
// declines.
std::optional<fake::Answer> answerDrive(const fake::Request& request) {
    const fs::path store = request.root / "drive";
    std::error_code ec;
    fs::create_directories(store, ec);
    const bool upload = request.path == "/upload/drive/v2/files";
    // Calling rfind with position 0 only matches at the start, so this is a prefix test.
    const bool api = request.path.rfind("/drive/v2/", 0) == 0;
    if (!upload && !api) return std::nullopt;
    // Switched answers take precedence over every route.
    if (auto switched = fake::switchedAnswer(request, upload)) {
        // The service's own error shape.
        if (switched->mode == fake::Answer::Mode::Whole) {
            // Parsing without a callback and with exceptions off yields a discarded value on bad
            // JSON. That value is not an object, so the message falls back to "failed".
            auto body = nlohmann::json::parse(switched->body, nullptr, false);
            const std::string message = body.is_object() ? body.value("message", "failed") : "failed";
            return fake::json(switched->status, {{"error", {{"code", switched->status}, {"message", message}}}});
        }
        // Answers in any mode other than Whole pass through unchanged.
        return switched;
    }
    if (upload) {
        if (request.method != "POST" || request.argument("uploadType") != "multipart") return fake::json(400, {{"error", {{"code", 400}, {"message", "Bad upload"}}}});
        const auto parts = fake::multipartParts(request.header("Content-Type"), request.body);
        // Exactly two parts are required: part 0 holds the JSON metadata and part 1 the file's
        // bytes.
        if (parts.size() != 2) return fake::json(400, {{"error", {{"code", 400}, {"message", "Expected metadata and media"}}}});
        auto metadata = nlohmann::json::parse(parts[0].body, nullptr, false);
        const std::string title = metadata.is_object() ? metadata.value("title", "") : "";
        // Rejecting '/', "." and ".." keeps the new file directly inside its parent folder.
        if (title.empty() || title.find('/') != std::string::npos || title == "." || title == "..") return fake::json(400, {{"error", {{"code", 400}, {"message", "Bad title"}}}});
        std::string parentId = "root";
        // Only the first parent is used. A parent entry with no id falls back to the root.
        if (metadata.contains("parents") && metadata["parents"].is_array() && !metadata["parents"].empty())
            parentId = metadata["parents"][0].value("id", "root");
        auto parent = relativeOf(parentId);
        if (!parent) return notFound();
        const fs::path folder = parent->empty() ? store : store / *parent;
        if (!fs::is_directory(folder, ec)) return notFound();
        // Truncation replaces any existing file of the same title in that folder.
        std::ofstream(folder / title, std::ios::binary | std::ios::trunc) << parts[1].body;
        // The new id joins the parent's path and the title. For example, parent "a" and title
        // "x.pdf" give "a/x.pdf", while the root parent gives just "x.pdf".
        return fake::finish(fake::json(200, resourceOf(folder / title, (parent->empty() ? "" : *parent + "/") + title)));
    }
    std::vector<std::string> parts;
    // Dropping the 10 characters of "/drive/v2/" turns "/drive/v2/files/ID/children" into the
    // parts "files", "ID" and "children".
    for (const auto& part : fs::path(request.path.substr(10))) parts.push_back(part.string());
    if (parts.size() < 2 || parts[0] != "files") return notFound();
    auto relative = relativeOf(parts[1]);
    if (!relative) return notFound();
    const fs::path item = relative->empty() ? store : store / *relative;
    if (!fs::exists(item, ec)) return notFound();
    if (parts.size() == 2) return fake::finish(fake::json(200, resourceOf(item, *relative)));
    if (parts.size() != 3 || parts[2] != "children") return notFound();
    const std::string query = request.argument("q");
    // The query is only searched for these exact substrings; no other condition in q is parsed.
    const bool foldersOnly = query.find("mimeType='application/vnd.google-apps.folder'") != std::string::npos;
    const bool hideTrashed = query.find("trashed=false") != std::string::npos;
    std::vector<fs::path> children;
    for (const auto& entry : fs::directory_iterator(item, ec)) {
        // The trash marker is a file inside the folder, so it is hidden from listings.
        if (entry.path().filename() == ".trashed") continue;
        if (foldersOnly && !entry.is_directory()) continue;
        if (hideTrashed && entry.is_directory() && trashed(entry.path())) continue;
        children.push_back(entry.path());
    }
    // Sorting fixes the order, so offsets in page tokens stay stable across requests.
    std::sort(children.begin(), children.end());
    // std::atol gives 0 for a missing or non-numeric maxResults, which falls back to 100.
    long pageSize = std::atol(request.argument("maxResults").c_str());
    if (pageSize <= 0 || pageSize > 1000) pageSize = 100;
    // The "page-size" switch can only shrink a page, never enlarge it.
    if (const long forced = std::atol(fake::switchValue("page-size").c_str()); forced > 0) pageSize = std::min(pageSize, forced);
    // The page token is a plain offset into the sorted children, and negative values clamp to 0.
    const long start = std::max(0L, std::atol(request.argument("pageToken").c_str()));
    nlohmann::json items = nlohmann::json::array();
    for (long i = start; i < static_cast<long>(children.size()) && i < start + pageSize; ++i)
        items.push_back({{"kind", "drive#childReference"}, {"id", idOf((relative->empty() ? "" : *relative + "/") + children[i].filename().string())}});
    nlohmann::json answer = {{"kind", "drive#childList"}, {"items", items}};
    // For example, 250 children with a page size of 100 give the tokens "100", then "200", and
    // then no token.
    if (start + pageSize < static_cast<long>(children.size())) answer["nextPageToken"] = std::to_string(start + pageSize);
    return fake::finish(fake::json(200, answer));
}

const fake::ServiceRegistration registration{"googledrive", answerDrive};

}  // namespace
