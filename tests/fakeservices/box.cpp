// The Box fake (Content API 2.0) over DIR/box. Ids are the hex of an item's path below DIR/box;
// the root folder is "0". A file named "*.weblink" is listed as a web link.
//   GET  /2.0/folders/ID                 the folder's information
//   GET  /2.0/folders/ID/items?limit=N   its entries (at most N), in name order, files and folders mixed
//   POST /2.0/files/content              multipart: "attributes" {name, parent.id}, "file"; a name
//                                        already in the folder: 409 item_name_in_use with its id
//   POST /2.0/files/ID/content           a new version of the file (DIR/box/.versions/ID counts them)

#include <algorithm>
#include <fstream>

#include "FakeCloud.h"

namespace fs = std::filesystem;

namespace {

// The root folder's id is "0"; any other item's id is the hex of its path below DIR/box, e.g.
// "a/b" gives "612f62".
std::string idOf(const std::string& relative) { return relative.empty() ? "0" : fake::hexEncode(relative); }

// The inverse of idOf: "0" gives the empty root path; an id that does not decode, or decodes to a
// path with "." or "..", gives nullopt, which callers answer with 404.
std::optional<std::string> relativeOf(const std::string& id) {
    if (id == "0") return std::string();
    auto decoded = fake::hexDecode(id);
    if (!decoded || !fake::safeRelative(*decoded)) return std::nullopt;
    return decoded;
}

// A file with a name longer than 8 characters ending ".weblink" is listed as web_link, so a file
// named just ".weblink" stays a file; the root entry is named "All Files".
nlohmann::json entryOf(const fs::path& path, const std::string& relative) {
    std::error_code ec;
    const std::string name = path.filename().string();
    std::string type = fs::is_directory(path, ec) ? "folder" : "file";
    if (type == "file" && name.size() > 8 && name.substr(name.size() - 8) == ".weblink") type = "web_link";
    return {{"type", type}, {"id", idOf(relative)}, {"name", relative.empty() ? "All Files" : name}};
}

fake::Answer notFound() { return fake::json(404, {{"type", "error"}, {"status", 404}, {"code", "not_found"}, {"message", "Not Found"}}); }

std::optional<fake::Answer> answerBox(const fake::Request& request) {
    const fs::path store = request.root / "box";
    std::error_code ec;
    // The store and its .versions folder are made on every request, so a fresh --root needs no
    // setup.
    fs::create_directories(store / ".versions", ec);
    const bool api = request.path.rfind("/2.0/", 0) == 0;
    // Paths outside /2.0/ are left to the shared answers.
    if (!api) return std::nullopt;
    const bool upload = request.method == "POST";
    // Switches come before any lookup; every POST counts as an upload, so the cut switch affects
    // only POSTs.
    if (auto switched = fake::switchedAnswer(request, upload)) return switched;

    std::vector<std::string> parts;
    // The path after "/2.0/" split into its components, e.g. "folders/0/items" gives folders, 0,
    // items.
    for (const auto& part : fs::path(request.path.substr(5))) parts.push_back(part.string());

    if (parts.size() >= 2 && parts[0] == "folders" && request.method == "GET") {
        auto relative = relativeOf(parts[1]);
        if (!relative) return notFound();
        const fs::path folder = relative->empty() ? store : store / *relative;
        if (!fs::is_directory(folder, ec)) return notFound();
        if (parts.size() == 2) return fake::finish(fake::json(200, entryOf(folder, *relative)));
        if (parts.size() != 3 || parts[2] != "items") return notFound();
        // A missing, non-numeric or non-positive limit becomes 100.
        long limit = std::atol(request.argument("limit").c_str());
        if (limit <= 0) limit = 100;
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename() != ".versions") names.push_back(entry.path());
        // Sorting the full paths of one folder sorts by name, files and folders mixed, with
        // .versions already left out.
        std::sort(names.begin(), names.end());
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& path : names) {
            if (static_cast<long>(entries.size()) >= limit) break;
            entries.push_back(entryOf(path, (relative->empty() ? "" : *relative + "/") + path.filename().string()));
        }
        // total_count counts every entry while entries stop at the limit, and offset is always 0:
        // with limit 2 and five entries the answer holds two entries and total_count 5.
        return fake::finish(fake::json(200, {{"total_count", names.size()}, {"entries", entries}, {"offset", 0}, {"limit", limit}}));
    }
    if (parts.size() >= 2 && parts[0] == "files" && upload) {
        const auto received = fake::multipartParts(request.header("Content-Type"), request.body);
        nlohmann::json attributes;
        const fake::Part* file = nullptr;
        for (const auto& part : received) {
            const std::string disposition = fake::partHeader(part, "Content-Disposition");
            // Parsed without exceptions: bad JSON gives a value that is not an object and ends in
            // the 400 below; of several parts named file, the last one is used.
            if (disposition.find("name=\"attributes\"") != std::string::npos) attributes = nlohmann::json::parse(part.body, nullptr, false);
            if (disposition.find("name=\"file\"") != std::string::npos) file = &part;
        }
        if (!file || !attributes.is_object()) return fake::json(400, {{"type", "error"}, {"status", 400}, {"code", "bad_request"}, {"message", "attributes and file are required"}});
        if (parts.size() == 2 && parts[1] == "content") {
            const std::string name = attributes.value("name", "");
            const std::string parentId = attributes.contains("parent") ? attributes["parent"].value("id", "") : "";
            auto parent = relativeOf(parentId);
            // The name must be a single plain component and the parent id must decode; anything
            // else is answered 404, not 400.
            if (!parent || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return notFound();
            const fs::path folder = parent->empty() ? store : store / *parent;
            if (!fs::is_directory(folder, ec)) return notFound();
            const std::string relative = (parent->empty() ? "" : *parent + "/") + name;
            // An existing entry of that name, file or folder, is never overwritten: 409 with the
            // id the new item would have had.
            if (fs::exists(folder / name, ec))
                return fake::json(409, {{"type", "error"}, {"status", 409}, {"code", "item_name_in_use"}, {"message", "Item with the same name already exists"},
                                        {"context_info", {{"conflicts", {{"type", "file"}, {"id", idOf(relative)}, {"name", name}}}}}});
            std::ofstream(folder / name, std::ios::binary) << file->body;
            return fake::finish(fake::json(201, {{"total_count", 1}, {"entries", {entryOf(folder / name, relative)}}}));
        }
        // A new version overwrites the file in place, so its id stays the same.
        if (parts.size() == 3 && parts[2] == "content") {
            auto relative = relativeOf(parts[1]);
            if (!relative || relative->empty() || !fs::is_regular_file(store / *relative, ec)) return notFound();
            std::ofstream(store / *relative, std::ios::binary | std::ios::trunc) << file->body;
            // The counter reads as 1 when .versions/ID does not exist yet, so the first new
            // version stores 2.
            int versions = 1;
            std::ifstream(store / ".versions" / parts[1]) >> versions;
            std::ofstream(store / ".versions" / parts[1], std::ios::trunc) << versions + 1;
            return fake::finish(fake::json(201, {{"total_count", 1}, {"entries", {entryOf(store / *relative, *relative)}}}));
        }
    }
    // Any other path or method under /2.0/ is 404.
    return notFound();
}

// Registers the handler under "box" during static initialization, before the program chooses its
// service.
const fake::ServiceRegistration registration{"box", answerBox};

}  // namespace
