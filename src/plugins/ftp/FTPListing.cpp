/*
 * Reads the text of a LIST reply into entries: the reply is cut into lines, blank and "total"
 * lines are skipped, and each other line is tried first as a Unix long listing, then as a DOS
 * listing. Both readers work on whitespace tokens that remember where they end, so a name is taken
 * from the raw line after the date or size and may hold blanks. parse then drops "." and "..",
 * gives each entry a path under the listed directory, and tells an unreadable reply from an empty
 * one.
 */
#include "plugins/ftp/FTPListing.h"

#include <array>
#include <cctype>
#include <strings.h>

namespace {

struct FTPListingToken {
    std::string_view text;
    std::size_t end;  // where the token ends in the line
};

// Splits at runs of spaces and tabs and stops after limit tokens; the rest of the line stays
// available for the name.
std::vector<FTPListingToken> ftpListingTokens(std::string_view line, std::size_t limit) {
    std::vector<FTPListingToken> tokens;
    std::size_t at = 0;
    while (tokens.size() < limit) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = line.size();
        tokens.push_back({line.substr(at, end - at), end});
        at = end;
    }
    return tokens;
}

bool ftpListingAllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool ftpListingIsMonth(std::string_view text) {
    static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3) return false;
    for (const char* month : kMonths)
        if (strncasecmp(text.data(), month, 3) == 0) return true;
    return false;
}

// "14:05" or "2026".
bool ftpListingIsTimeOrYear(std::string_view text) {
    // Four digits are a year; otherwise digits must stand on both sides of the first colon, as in
    // "9:05".
    if (text.size() == 4) return ftpListingAllDigits(text);
    const auto colon = text.find(':');
    return colon != std::string_view::npos && ftpListingAllDigits(text.substr(0, colon)) && ftpListingAllDigits(text.substr(colon + 1));
}

std::string_view ftpListingNameAfter(std::string_view line, std::size_t end) {
    // One separator run goes; the name keeps any blank of its own after it.
    const auto start = line.find_first_not_of(" \t", end);
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

std::optional<FTPListingEntry> ftpListingUnixLine(std::string_view line) {
    // The date is looked for from the third token on, so lines with fewer owner or group columns
    // still match. For "drwxr-xr-x 3 root staff 4096 Dec 14 04:40 My Scans", tokens 5 to 7 are the
    // date and the name is "My Scans".
    const auto tokens = ftpListingTokens(line, 10);
    if (tokens.size() < 5) return std::nullopt;
    const std::string_view mode = tokens[0].text;
    // The mode needs at least ten characters and a known type letter first, as in "-rw-r--r--".
    if (mode.size() < 10 || std::string_view("-dlbcps").find(mode[0]) == std::string_view::npos) return std::nullopt;
    for (std::size_t i = 2; i + 2 < tokens.size(); ++i) {
        if (!ftpListingIsMonth(tokens[i].text) || !ftpListingAllDigits(tokens[i + 1].text) ||
            tokens[i + 1].text.size() > 2 || !ftpListingIsTimeOrYear(tokens[i + 2].text))
            continue;
        std::string_view name = ftpListingNameAfter(line, tokens[i + 2].end);
        FTPListingEntry entry;
        // Lines whose mode starts with 'b', 'c', 'p' or 's' are kept with the type Unknown.
        entry.type = mode[0] == 'd' ? FTPResourceTypeDirectory
                     : mode[0] == 'l' ? FTPResourceTypeSymbolicLink
                     : mode[0] == '-' ? FTPResourceTypeRegularFile
                                      : FTPResourceTypeUnknown;
        // A link's " -> target" part is cut off, leaving the link's own name.
        if (entry.type == FTPResourceTypeSymbolicLink)
            if (const auto arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
        if (name.empty()) return std::nullopt;
        entry.name = std::string(name);
        return entry;
    }
    return std::nullopt;
}

// "12-14-26" or "12-14-2026".
bool ftpListingIsDOSDate(std::string_view text) {
    // Dashes must sit at offsets 2 and 5, with a two- or four-digit year after the second.
    if (text.size() != 8 && text.size() != 10) return false;
    return text[2] == '-' && text[5] == '-' && ftpListingAllDigits(text.substr(0, 2)) && ftpListingAllDigits(text.substr(3, 2)) &&
           ftpListingAllDigits(text.substr(6));
}

// "04:40AM", "04:40PM" or "16:40".
bool ftpListingIsDOSTime(std::string_view text) {
    // A trailing AM or PM, in either case, is dropped before the hh:mm check.
    if (text.size() == 7 && (strncasecmp(text.data() + 5, "AM", 2) == 0 || strncasecmp(text.data() + 5, "PM", 2) == 0))
        text = text.substr(0, 5);
    return text.size() == 5 && text[2] == ':' && ftpListingAllDigits(text.substr(0, 2)) && ftpListingAllDigits(text.substr(3));
}

std::optional<FTPListingEntry> ftpListingDOSLine(std::string_view line) {
    const auto tokens = ftpListingTokens(line, 3);
    if (tokens.size() < 3 || !ftpListingIsDOSDate(tokens[0].text) || !ftpListingIsDOSTime(tokens[1].text)) return std::nullopt;
    const bool directory = tokens[2].text == "<DIR>";
    // A non-directory needs an all-digit size; "<DIR>" is matched case-sensitively.
    if (!directory && !ftpListingAllDigits(tokens[2].text)) return std::nullopt;
    const std::string_view name = ftpListingNameAfter(line, tokens[2].end);
    if (name.empty()) return std::nullopt;
    // The path stays empty here; parse sets it.
    return FTPListingEntry{std::string(name), directory ? FTPResourceTypeDirectory : FTPResourceTypeRegularFile, ""};
}

}  // namespace

namespace FTPListing {

std::optional<FTPListingEntry> parseLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (auto entry = ftpListingUnixLine(line)) return entry;
    return ftpListingDOSLine(line);
}

std::optional<std::vector<FTPListingEntry>> parse(std::string_view listing, std::string_view directoryPath) {
    std::string base(directoryPath);
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<FTPListingEntry> entries;
    // sawLine marks a line that should have held an entry; readLine marks one that was read.
    bool sawLine = false, readLine = false;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        const std::string_view line = listing.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        // "total 12", the block count some servers put first, names no entry.
        if (line.rfind("total ", 0) == 0) continue;
        sawLine = true;
        auto entry = parseLine(line);
        if (!entry) continue;
        readLine = true;
        // Dot entries still count as read, so a listing of only "." and ".." is empty, not
        // unreadable.
        if (entry->name == "." || entry->name == "..") continue;
        entry->path = base + "/" + entry->name;
        entries.push_back(std::move(*entry));
    }
    // Unreadable lines among readable ones are skipped without failing the listing.
    if (sawLine && !readLine) return std::nullopt;
    return entries;
}

}  // namespace FTPListing
