#pragma once
// The documents waiting for auto-upload, kept across restarts in "Documents/pendingAutoUploads-350":
// a keyed archive (binary property list) of a set of URLs, each the URI form of a stored document's
// object identifier. The file is outside input: a file that cannot be read is moved aside as
// "pendingAutoUploads-350.corrupt" (or, that one being taken, the first free of ".corrupt-1",
// ".corrupt-2", ...), logged, and read as no pending document. It is read under the
// name "pendingAutoUploads-350.reading" and put back once read, so a start that dies while reading
// it leaves it out of the way of the next.

#include <filesystem>
#include <set>
#include <string>

class AutoUploadsPersister {
public:
    static constexpr const char* kFileName = "pendingAutoUploads-350";
    static constexpr const char* kCorruptSuffix = ".corrupt";
    static constexpr const char* kReadingSuffix = ".reading";

    std::filesystem::path pendingAutoUploadsFilePath() const;
    // The URIs in the file; empty when there is none or it is damaged.
    std::set<std::string> persistedPendingAutoUploads() const;
    // Replaces the file with the set (write to a neighbour, then rename): a crash mid-write leaves
    // the old file. False, logged, when it cannot be written.
    bool archivePendingUploads(const std::set<std::string>& uris) const;
};
