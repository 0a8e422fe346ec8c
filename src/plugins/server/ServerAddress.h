#pragma once
// How the server connectors turn the address the user typed and a folder path into request URLs.
//
// Folder paths are absolute paths on the server (as a WebDAV listing's hrefs or an FTP listing give
// them), or paths below the address (a typed root path, "/"). A path that starts with the address's
// own path, on whole segments, is put after the server name; any other path after the whole address:
// with "https://h/dav", "/dav/Scans" and "/Scans" both reach "https://h/dav/Scans", "/davx" reaches
// "https://h/dav/davx".

#include <optional>
#include <string>
#include <string_view>

namespace ServerAddress {

// Blanks, tabs, line breaks and slashes trimmed from both ends.
std::string trimmed(std::string_view address);
// The text up to the end of the authority ("https://h:8443" of "https://h:8443/dav"); an address
// without "://" is taken to start with its authority.
std::string origin(std::string_view address);
// The path after the authority, without query or fragment ("/dav"; "" for none).
std::string pathOf(std::string_view address);

// How a path is escaped for a URL.
enum class Escaping {
    // Escapes that are already there ("%20") stay; any other "%" and every character a path may
    // not hold are escaped (WebDAV hrefs come escaped, typed root paths do not).
    KeepValidEscapes,
    // Every "%" is a character of the name (FTP listings give plain names).
    Plain,
};
// The path escaped in UTF-8 for a URL path ("/" kept).
std::string escapedPath(std::string_view path, Escaping escaping);
// One path segment escaped: everything but letters, digits and "-._~".
std::string escapedSegment(std::string_view segment);
// Percent escapes decoded; the text as it is when they do not decode to UTF-8.
std::string decoded(std::string_view text);

// The URL text of `path` on the server at `address` (already trimmed), by the rule above. The path
// is given a leading "/" when it has none.
std::string requestURLString(std::string_view address, std::string_view path, Escaping escaping);

// An href or URL reduced to its path: scheme, authority, query and fragment dropped, so that no
// answer can send a request, or the password, to another server. A path relative to no folder
// ("Scans/") is taken below `base` (a path).
std::string pathOfReference(std::string_view reference, std::string_view base);
// The last non-empty segment of a path, decoded ("My Scans" of "/dav/My%20Scans/").
std::string lastSegment(std::string_view path);
// The path's identity for comparing hrefs: decoded, without a trailing "/" ("" for the root).
std::string comparablePath(std::string_view path);
// True when the text holds a control character (below 0x20, or 0x7f): no FTP command may carry it.
bool holdsControlCharacter(std::string_view text);

}  // namespace ServerAddress
