#pragma once
// Paths in the app's folders, and the emptying of its temporary folder.

#include <filesystem>
#include <string_view>

#include "Foundation/NSPathUtilities.h"

class FileHelpers {
public:
    static std::filesystem::path filepathForFileInDirectory(std::string_view file, NSSearchPathDirectory directory);
    // Logs the path: temporary files are what support asks about first.
    static std::filesystem::path filepathForFileInTempDirectory(std::string_view file);
    // In Caches/Exports, which is made first when missing.
    static std::filesystem::path filepathForFileInExportsDirectory(std::string_view file);
    // Removes everything in the app's own temporary folder, logging each failure and going on.
    static void emptyTemporaryDirectory();
    // The same for a given folder; refuses an empty path, the file-system root, and a folder that
    // is itself a symbolic link. Links inside are removed, never followed.
    static void emptyDirectory(const std::filesystem::path& directory);
};
