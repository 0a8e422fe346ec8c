// The Dropbox fake (Core API v1): files_put and metadata under DIR/dropbox, the token sign-in that
// comes back to "db-<key>://…" with the token in the fragment ("fresh-access-dropbox", or the
// string the switch "oauth-access-token" holds as JSON text).
//   PUT /1/files_put/dropbox/PATH      stores the body; the metadata of the file
//   GET /1/metadata/dropbox/PATH?list=true   the folder with its contents (files listed before
//                                       folders, so that a client's own order shows)

#include <algorithm>
#include <fstream>

#include "FakeCloud.h"

namespace fs = std::filesystem;

namespace {

nlohmann::json metadataOf(const fs::path& file, const std::string& path) {
    std::error_code ec;
    const bool directory = fs::is_directory(file, ec);
    return {{"path", path}, {"is_dir", directory}, {"bytes", directory ? 0 : fs::file_size(file, ec)}, {"root", "dropbox"}};
}

std::optional<fake::Answer> answerDropbox(const fake::Request& request) {
    const fs::path store = request.root / "dropbox";
    std::error_code ec;
    fs::create_directories(store, ec);
    if (request.path == "/oauth/allow") {
        const std::string redirect = request.argument("redirect_uri");
        if (redirect.rfind("db-", 0) != 0) return std::nullopt;
        // The switch "oauth-access-token" (JSON text, as for the token address) chooses the token.
        std::string token = "fresh-access-dropbox";
        if (const auto chosen = nlohmann::json::parse(fake::switchValue("oauth-access-token"), nullptr, false); chosen.is_string())
            token = chosen.get<std::string>();
        fake::Answer answer = fake::text(302, "");
        answer.headers["Location"] = redirect + "#access_token=" + fake::percentEncode(token) + "&token_type=bearer&uid=1&state=" +
                                     fake::percentEncode(request.argument("state"));
        return answer;
    }

    const std::string putPrefix = "/1/files_put/dropbox/";
    const std::string metadataPrefix = "/1/metadata/dropbox";
    const bool upload = request.path.rfind(putPrefix, 0) == 0;
    const bool metadata = request.path.rfind(metadataPrefix, 0) == 0;
    if (!upload && !metadata) return std::nullopt;
    if (auto switched = fake::switchedAnswer(request, upload)) return switched;

    if (upload) {
        const std::string relative = request.path.substr(putPrefix.size());
        if (request.method != "PUT" || !fake::safeRelative(relative)) return fake::json(400, {{"error", "Bad path"}});
        const fs::path file = store / relative;
        fs::create_directories(file.parent_path(), ec);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << request.body;
        return fake::finish(fake::json(200, metadataOf(file, "/" + relative)));
    }
    std::string relative = request.path.substr(metadataPrefix.size());
    while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    if (!relative.empty() && !fake::safeRelative(relative)) return fake::json(400, {{"error", "Bad path"}});
    const fs::path folder = relative.empty() ? store : store / relative;
    if (!fs::exists(folder, ec)) return fake::json(404, {{"error", "Path '/" + relative + "' not found"}});
    nlohmann::json answer = metadataOf(folder, "/" + relative);
    if (fs::is_directory(folder, ec) && request.argument("list") == "true") {
        std::vector<fs::directory_entry> entries;
        for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry);
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            if (a.is_directory() != b.is_directory()) return !a.is_directory();
            return a.path().filename() < b.path().filename();
        });
        answer["contents"] = nlohmann::json::array();
        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            answer["contents"].push_back(metadataOf(entry.path(), (relative.empty() ? "" : "/" + relative) + "/" + name));
        }
    }
    return fake::finish(fake::json(200, answer));
}

const fake::ServiceRegistration registration{"dropbox", answerDropbox};

}  // namespace
