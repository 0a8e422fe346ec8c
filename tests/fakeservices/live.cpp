// The Microsoft account services: the Live Connect REST listing and upload under /v5.0 and the
// OneNote notebooks, sections and pages under /api/v1.0. Every call needs the bearer token that
// the shared token answer hands out ("fake-access-live…"); the sign-in goes through
// /oauth20_authorize.srf and /oauth20_token.srf, as the Microsoft account's own paths.
//   switches: "expire-tokens" = "1"  every call answers 401
//             "refuse-refresh" = "1" a refresh-token grant answers 400 invalid_grant
// OneDrive keeps uploads in ROOT/live/onedrive/<folder id>/<name>; OneNote keeps each page's parts
// in ROOT/live/onenote/page-<n>/part-<k>.headers and part-<k>.body.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "FakeService.h"

namespace fs = std::filesystem;

namespace {

// Serialises uploads and page creation, and guards livePages.
std::mutex liveMutex;
// Counts OneNote pages in this process. The pre-increment makes the first page "page-1".
int livePages = 0;

fake::Answer liveError(unsigned status, const std::string& code, const std::string& message) {
    return fake::json(status, {{"error", {{"code", code}, {"message", message}}}});
}

// Keys are the REST folder paths (the part after /v5.0/, minus "/files") and values are their
// fixed listings. Only these keys count as existing folders, for both GET and PUT.
const nlohmann::json& liveTree() {
    static const nlohmann::json tree = {
        {"me/skydrive",
         {{{"id", "folder.documents"}, {"name", "Documents"}, {"type", "folder"}},
          {{"id", "file.readme"}, {"name", "Read me.txt"}, {"type", "file"}, {"size", 12}},
          {{"id", "folder.receipts"}, {"name", "Receipts"}, {"type", "folder"}},
          {{"id", "album.holiday"}, {"name", "Holiday"}, {"type", "album"}}}},
        {"folder.documents", {{{"id", "folder.letters"}, {"name", "Letters"}, {"type", "folder"}}}},
        {"folder.receipts", nlohmann::json::array()},
        {"folder.letters", nlohmann::json::array()},
    };
    return tree;
}

// Accepts one non-empty path component with no '/' or NUL that is not "." or "..".
bool safeSegment(const std::string& text) {
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos && text.find('\0') == std::string::npos;
}

// The parts of a multipart/form-data body: each one's header block and its bytes.
std::vector<std::pair<std::string, std::string>> multipartParts(const std::string& contentType, const std::string& body) {
    std::vector<std::pair<std::string, std::string>> parts;
    // The number 9 is the length of "boundary="; everything after it, up to any ';', is the
    // boundary.
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos) return parts;
    std::string boundary = contentType.substr(at + 9);
    if (const auto end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
    // A quoted boundary loses its first and last characters.
    if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "--" + boundary;
    std::size_t position = body.find(delimiter);
    while (position != std::string::npos) {
        position += delimiter.size();
        // A "--" straight after the delimiter marks the closing delimiter and ends the scan.
        if (body.compare(position, 2, "--") == 0) break;
        if (body.compare(position, 2, "\r\n") != 0) break;
        position += 2;
        const auto headersEnd = body.find("\r\n\r\n", position);
        if (headersEnd == std::string::npos) break;
        // A part's bytes run up to the CRLF before the next delimiter, and that CRLF is excluded.
        // For example, "--b\r\nH\r\n\r\nX\r\n--b--" gives one part, ("H", "X").
        const auto next = body.find("\r\n" + delimiter, headersEnd + 4);
        if (next == std::string::npos) break;
        parts.emplace_back(body.substr(position, headersEnd - position), body.substr(headersEnd + 4, next - headersEnd - 4));
        // Skipping only the CRLF leaves position on the next delimiter for the next pass.
        position = next + 2;
    }
    return parts;
}

std::optional<fake::Answer> answerLive(const fake::Request& request) {
    // The Microsoft account's own sign-in paths lead to the shared pages.
    if (request.path == "/oauth20_authorize.srf") {
        // Only redirect_uri and state are carried to the shared authorize page; any other argument
        // is dropped.
        fake::Answer answer = fake::text(302, "");
        answer.headers["Location"] = "/oauth/authorize?redirect_uri=" + fake::percentEncode(request.argument("redirect_uri")) +
                                     "&state=" + fake::percentEncode(request.argument("state"));
        return answer;
    }
    if (request.path == "/oauth20_token.srf") {
        // Only refresh-token grants are refused; authorization-code grants still get tokens.
        if (fake::switchValue("refuse-refresh") == "1" && request.body.find("grant_type=refresh_token") != std::string::npos)
            return fake::json(400, {{"error", "invalid_grant"}, {"error_description", "The refresh token has expired."}});
        return fake::oauthTokenAnswer(request);
    }
    const bool rest = request.path.rfind("/v5.0/", 0) == 0;
    const bool oneNote = request.path.rfind("/api/v1.0/", 0) == 0;
    if (!rest && !oneNote) return std::nullopt;
    // This check comes after the sign-in paths, so those need no token, while every REST and
    // OneNote call does.
    if (fake::switchValue("expire-tokens") == "1" || !request.header("Authorization").starts_with("Bearer fake-access-live"))
        return liveError(401, "request_token_expired", "The provided access token has expired.");

    if (rest) {
        // Dropping "/v5.0/" turns "/v5.0/me/skydrive/files" into "me/skydrive/files".
        const std::string path = request.path.substr(6);
        // The length test ensures a folder precedes "/files".
        if (request.method == "GET" && path.size() > 6 && path.ends_with("/files")) {
            const std::string folder = path.substr(0, path.size() - 6);
            if (!liveTree().contains(folder)) return liveError(404, "resource_not_found", "The folder could not be found.");
            return fake::json(200, {{"data", liveTree()[folder]}});
        }
        const auto files = path.find("/files/");
        if (request.method == "PUT" && files != std::string::npos) {
            // For example, "folder.documents/files/a.txt" splits into folder "folder.documents"
            // and name "a.txt".
            const std::string folder = path.substr(0, files);
            const std::string name = path.substr(files + 7);
            // Only the folder's last segment is checked; for "me/skydrive" that segment is
            // "skydrive".
            if (!liveTree().contains(folder) || !safeSegment(name) || !safeSegment(folder.substr(folder.rfind('/') + 1)))
                return liveError(404, "resource_not_found", "The folder could not be found.");
            std::lock_guard lock(liveMutex);
            const fs::path directory = request.root / "live" / "onedrive" / folder;
            fs::create_directories(directory);
            // If "a.txt" is already taken, the loop tries "a 1.txt", then "a 2.txt", and so on.
            fs::path target = directory / name;
            // overwrite=choosenewname: a file of that name stays, the new one is named apart.
            for (int n = 1; fs::exists(target); ++n)
                target = directory / (fs::path(name).stem().string() + " " + std::to_string(n) + fs::path(name).extension().string());
            std::ofstream(target, std::ios::binary) << request.body;
            // The returned id comes from the request number, not from the stored file's name.
            return fake::json(201, {{"id", "file." + std::to_string(request.number)}, {"name", target.filename().string()}});
        }
        return liveError(400, "request_url_invalid", "The URL contains the path '" + path + "', which isn't supported.");
    }

    // Dropping the 9 characters of "/api/v1.0" keeps the leading slash, so "/api/v1.0/notebooks"
    // becomes "/notebooks".
    const std::string path = request.path.substr(9);
    if (request.method == "GET" && path == "/notebooks")
        return fake::json(200, {{"value",
                                 {{{"id", "nb-work"}, {"name", "Work"}, {"role", "Owner"}},
                                  {{"id", "nb-shared"}, {"name", "Shared with me"}, {"role", "Reader"}},
                                  {{"id", "nb-home"}, {"name", "Home"}}}}});
    // Every notebook id gets the same two sections.
    if (request.method == "GET" && path.starts_with("/notebooks/") && path.ends_with("/sections"))
        return fake::json(200, {{"value", {{{"id", "sec-receipts"}, {"name", "Receipts"}}, {{"id", "sec-taxes"}, {"name", "Taxes"}}}}});
    // Section-scoped posts are accepted, but their section id is not checked.
    if (request.method == "POST" && (path == "/pages" || (path.starts_with("/sections/") && path.ends_with("/pages")))) {
        const auto parts = multipartParts(request.header("Content-Type"), request.body);
        if (parts.empty()) return liveError(400, "20001", "The multipart body could not be read.");
        std::lock_guard lock(liveMutex);
        // The increment happens under the lock, so concurrent posts get distinct folders.
        const fs::path directory = request.root / "live" / "onenote" / ("page-" + std::to_string(++livePages));
        fs::create_directories(directory);
        // Records the full request path, so the section a page was posted to can be read back.
        std::ofstream(directory / "url") << request.path;
        // Part file names are one-based: the first part is stored as part-1.
        for (std::size_t k = 0; k < parts.size(); ++k) {
            std::ofstream(directory / ("part-" + std::to_string(k + 1) + ".headers"), std::ios::binary) << parts[k].first;
            std::ofstream(directory / ("part-" + std::to_string(k + 1) + ".body"), std::ios::binary) << parts[k].second;
        }
        // The lock is still held here, so this reads the same count that named the folder.
        return fake::json(201, {{"id", "page-" + std::to_string(livePages)}});
    }
    return liveError(404, "20102", "The requested resource does not exist.");
}

const fake::ServiceRegistration liveRegistration{"live", answerLive};

}  // namespace
