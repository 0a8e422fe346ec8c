/*
 * Builds paths in the user domain's search folders and the temporary folder, making Caches/Exports
 * when missing. It also empties folders entry by entry. Every file-system call takes an error code
 * instead of throwing, so each failure is logged and the work goes on.
 */
#include "store/FileHelpers.h"

#include <system_error>

#include "Logging/Logging.h"

namespace fs = std::filesystem;

fs::path FileHelpers::filepathForFileInDirectory(std::string_view file, NSSearchPathDirectory directory) {
    const auto dirs = NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true);
    // When no folder is found, the result is the bare file name, a relative path.
    return (dirs.empty() ? fs::path() : dirs.front()) / file;
}

fs::path FileHelpers::filepathForFileInTempDirectory(std::string_view file) {
    fs::path path = NSTemporaryDirectory() / file;
    FVLogError("Temporary file: {}", path.string());
    return path;
}

fs::path FileHelpers::filepathForFileInExportsDirectory(std::string_view file) {
    const fs::path directory = filepathForFileInDirectory("Exports", NSCachesDirectory);
    std::error_code ec;
    // An error from is_directory counts as not a directory, so creation is tried. The path is
    // returned even when creation fails.
    if (!fs::is_directory(directory, ec)) {
        fs::create_directories(directory, ec);
        if (ec) FVLogError("Error creating Exports directory {}: {}", directory.string(), ec.message());
    }
    return directory / file;
}

void FileHelpers::emptyTemporaryDirectory() { emptyDirectory(NSTemporaryDirectory()); }

void FileHelpers::emptyDirectory(const fs::path& directory) {
    std::error_code ec;
    const fs::path normal = directory.lexically_normal();
    // Normalising catches disguised roots: "/tmp/.." becomes "/" and is refused. is_symlink looks
    // at the given path itself, not at its target.
    if (normal.empty() || normal == normal.root_path() || fs::is_symlink(directory, ec)) {
        FVLogError("Error while clearing the temporary files: refusing to empty {}", directory.string());
        return;
    }
    fs::directory_iterator it(directory, ec);
    // A missing or unreadable folder ends the call here with one log line and no success message.
    if (ec) {
        FVLogError("Error while clearing the temporary files: {}", ec.message());
        return;
    }
    // Stepping with an error code: a failed read of the listing is logged and the walk goes on
    // from a fresh listing (what was removed is not listed again), a few times at most.
    constexpr int kMaxListingErrors = 3;
    int listingErrors = 0;
    for (;;) {
        if (ec) {
            FVLogError("Error while clearing the temporary files: {}", ec.message());
            // The count never resets, so three listing errors in all end the walk without the
            // success line.
            if (++listingErrors == kMaxListingErrors) return;
            it = fs::directory_iterator(directory, ec);
            continue;
        }
        if (it == fs::directory_iterator()) break;
        // Copied because the increment below invalidates the iterator's entry.
        const fs::path entry = it->path();
        std::error_code removeError;
        // remove_all removes a symbolic link itself and never descends through one.
        fs::remove_all(entry, removeError);
        if (removeError)
            FVLogError("Error while removing the temporary file {}: {}", entry.filename().string(),
                       removeError.message());
        // Errors from the increment come back through ec and are handled at the top of the loop.
        it.increment(ec);
    }
    // Also logged when single removals failed.
    FVLogError("Successfully cleaned the temporary files");
}
