#pragma once
// File operations over std::filesystem, in the platform's shape: each one that can fail returns
// false (or no value) and fills the optional NSError (NSCocoaErrorDomain, a file error code, the
// path under NSFilePathErrorKey and the system's reason under NSUnderlyingErrorKey).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"

struct NSFileAttributes {
    std::uint64_t fileSize = 0;  // bytes; 0 for a directory
    NSDate modificationDate;
    bool isDirectory = false;
    bool isSymbolicLink = false;
};

class NSFileManager {
public:
    static NSFileManager& defaultManager();

    // Symbolic links are followed: a link to nothing does not exist.
    bool fileExistsAtPath(const std::filesystem::path& path) const;
    bool fileExistsAtPathIsDirectory(const std::filesystem::path& path, bool* isDirectory) const;

    // An existing directory is fine with intermediates (as with mkdir -p), an error without.
    bool createDirectoryAtPathWithIntermediateDirectories(const std::filesystem::path& path, bool intermediates,
                                                          NSError* error = nullptr) const;
    // A file, a symbolic link (never its target) or a whole directory tree.
    bool removeItemAtPath(const std::filesystem::path& path, NSError* error = nullptr) const;
    // Both refuse to replace an existing destination (NSFileWriteFileExistsError).
    bool moveItemAtPathToPath(const std::filesystem::path& source, const std::filesystem::path& destination,
                              NSError* error = nullptr) const;
    bool copyItemAtPathToPath(const std::filesystem::path& source, const std::filesystem::path& destination,
                              NSError* error = nullptr) const;
    // Entry names (not paths), sorted.
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::filesystem::path& path,
                                                                      NSError* error = nullptr) const;
    // Of the item itself; a symbolic link is not followed.
    std::optional<NSFileAttributes> attributesOfItemAtPath(const std::filesystem::path& path,
                                                           NSError* error = nullptr) const;

    std::optional<NSData> contentsAtPath(const std::filesystem::path& path, NSError* error = nullptr) const;
    // Writes into a temporary file beside the destination, flushes it to disk, renames it over the
    // destination and flushes the folder, so a reader sees the old content or the new, never a part,
    // and the new content is there to stay once this returns (a row naming the file may follow).
    //
    // Once the rename is made the destination holds the new content, whatever the folder's flush
    // does next. A caller that passes `folderFlushed` hears of a failed flush there (false, and the
    // reason in `error`) and the write counts as made: until the folder reaches the disk, a power
    // cut may still bring the old content back, which such a caller must be ready to find. Without
    // it, a failed flush fails the write (the destination then holds the new content all the same).
    bool writeDataToFileAtomically(std::string_view bytes, const std::filesystem::path& path,
                                   NSError* error = nullptr, bool* folderFlushed = nullptr) const;
    bool writeDataToFileAtomically(const NSData& data, const std::filesystem::path& path,
                                   NSError* error = nullptr, bool* folderFlushed = nullptr) const;

    // The temporary file of an atomic write: a new file beside `destination`, named
    // ".<destination's name>.<token>-XXXXXX.folivo-partial", where the token is this process's own,
    // made for writing with mode 0600. Returns its descriptor and fills `temporary` with its path,
    // or -1 with errno set.
    static int createTemporaryFileBeside(const std::filesystem::path& destination, std::string& temporary);
    // The same in the folder open as `folder`, for the file named `destinationName` there, made
    // without following a link, for reading and writing, with `mode` (less the umask): its descriptor
    // and its name in `temporaryName`, or -1 with errno set.
    static int createTemporaryFileIn(int folder, std::string_view destinationName, std::string& temporaryName,
                                     unsigned mode = 0600);
    // Whose temporary file of an atomic write a file name marks: a name of that shape with another
    // token is a write that another process began and never renamed into place.
    enum class TemporaryFileOwner { None, ThisProcess, AnotherProcess };
    static TemporaryFileOwner temporaryFileOwner(std::string_view name);
    // The name of the file that a temporary file of an atomic write named `name` was made for, in
    // the same folder; empty when `name` is not of that shape.
    static std::string temporaryFileDestinationName(std::string_view name);
    // `name` is another process's temporary file of an atomic write of `destinationName`.
    static bool isEndedWriteOf(std::string_view name, std::string_view destinationName);
};
