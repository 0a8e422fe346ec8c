#pragma once
// A directory listing as FTP servers send it for LIST: Unix lines ("drwxr-xr-x 2 anna staff 4096
// Dec 14 04:40 Scans") or DOS lines ("12-14-26  04:40AM  <DIR>  Scans"), read into entries.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The entry types of a listing, with the platform's numbers.
enum FTPResourceType : int {
    FTPResourceTypeUnknown = 0,
    FTPResourceTypeDirectory = 4,
    FTPResourceTypeRegularFile = 8,
    FTPResourceTypeSymbolicLink = 10,
};

struct FTPListingEntry {
    std::string name;
    int type = FTPResourceTypeUnknown;
    // The entry's path on the server: the listed directory's path and the name, not escaped.
    std::string path;
};

namespace FTPListing {
// One line read; no value for a line that is neither form (a "total 12" line, a blank one).
std::optional<FTPListingEntry> parseLine(std::string_view line);
// Every entry of the listing of `directoryPath` ("." and ".." left out); no value when the listing
// has lines but none of them can be read.
std::optional<std::vector<FTPListingEntry>> parse(std::string_view listing, std::string_view directoryPath);
}  // namespace FTPListing
