/*
 * Reads and writes the pending-upload file. Reading first sets aside any ".reading" file left by a
 * start that died mid-read, then renames the file to ".reading" before parsing it. The bytes are
 * read with a size cap and unarchived; on success the file is renamed back, and on failure it is
 * moved aside and nothing is returned. Writing goes to a ".writing" neighbour that is fsynced and
 * then renamed over the real file.
 */
#include "export/AutoUploadsPersister.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/SafeFile.h"
#include "Logging/Logging.h"
#include "store/FileHelpers.h"

std::filesystem::path AutoUploadsPersister::pendingAutoUploadsFilePath() const {
    return FileHelpers::filepathForFileInDirectory(kFileName, NSDocumentDirectory);
}

namespace {

// Appends to the file name itself: "pendingAutoUploads-350" becomes
// "pendingAutoUploads-350.reading".
std::filesystem::path pendingFileWithSuffix(const std::filesystem::path& path, const std::string& suffix) {
    std::filesystem::path named = path;
    named += suffix;
    return named;
}

// Kept for a look, out of the way of the next write, rather than silently lost; a copy set aside
// by an earlier start is never written over, so later ones are numbered.
void setPendingFileAside(const std::filesystem::path& file, const std::filesystem::path& pending) {
    const std::string corrupt = AutoUploadsPersister::kCorruptSuffix;
    std::filesystem::path aside = pendingFileWithSuffix(pending, corrupt);
    std::error_code error;
    // symlink_status also counts a dangling link as taken; if the status itself fails, exists() is
    // false and that name is used.
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, error)); ++n)
        aside = pendingFileWithSuffix(pending, corrupt + "-" + std::to_string(n));
    // If the rename fails, the file stays where it was and the failure is only logged.
    std::filesystem::rename(file, aside, error);
    if (error) FVLogError("Could not move {} aside: {}", file.string(), error.message());
    else FVLogError("Moved the unreadable pending auto uploads to {}", aside.string());
}

}  // namespace

std::set<std::string> AutoUploadsPersister::persistedPendingAutoUploads() const {
    const auto path = pendingAutoUploadsFilePath();
    const auto reading = pendingFileWithSuffix(path, kReadingSuffix);
    std::error_code error;
    // A leftover ".reading" file means an earlier start ended mid-read, so it is moved aside
    // instead of being parsed again.
    if (std::filesystem::exists(std::filesystem::symlink_status(reading, error))) {
        FVLogError("A start ended while reading the pending auto uploads in {}; they are not read again",
                   reading.string());
        setPendingFileAside(reading, path);
    }
    // Out of the way before anything of it is used: should reading it end the process, the next
    // start does not read it again.
    std::filesystem::path source = reading;
    error.clear();
    std::filesystem::rename(path, reading, error);
    // No file at all is the normal first-run case: an empty set and no log.
    if (error == std::errc::no_such_file_or_directory) return {};
    if (error) {
        FVLogError("Could not set {} aside to read it: {}", path.string(), error.message());
        // If it cannot be renamed, it is read in place, and a crash while reading would then meet
        // it again.
        source = path;
    }
    SafeFile::Refusal refusal;
    // Reading is capped at the unarchiver's maximum size; a refusal carries the errno and the
    // reason.
    auto bytes = SafeFile::read(source, NSKeyedUnarchiver::kMaximumBytes, &refusal);
    // A file that vanished between the rename and the read also counts as no pending document.
    if (!bytes && refusal.code == ENOENT) return {};
    std::string reason = refusal.reason;
    std::optional<std::set<std::string>> uris;
    if (bytes) uris = NSKeyedUnarchiver::unarchiveURLSetWithData(*bytes, &reason);
    if (!uris) {
        FVLogError("Exception while unarchiving file {}: {}", path.string(), reason);
        setPendingFileAside(source, path);
        return {};
    }
    // Only a file read under the ".reading" name is renamed back, so the next start finds it at
    // its usual path.
    if (source != path) {
        error.clear();
        std::filesystem::rename(source, path, error);
        if (error) FVLogError("Could not put {} back: {}", path.string(), error.message());
    }
    return *uris;
}

bool AutoUploadsPersister::archivePendingUploads(const std::set<std::string>& uris) const {
    const auto path = pendingAutoUploadsFilePath();
    const std::string data = NSKeyedArchiver::archivedDataWithURLSet(uris);
    std::filesystem::path temporary = path;
    temporary += ".writing";
    bool written = false;
    std::error_code leftover;
    // A stale ".writing" file is removed first; the open then refuses links and creates the file
    // with mode 0600.
    std::filesystem::remove(temporary, leftover);
    const int fd = SafeFile::openRegular(temporary, O_WRONLY | O_CREAT | O_TRUNC, nullptr, SafeFile::Links::Refuse, 0600);
    if (fd >= 0) {
        std::size_t done = 0;
        // Partial writes continue from where they stopped, EINTR retries, and any other error or a
        // zero-byte write stops the loop.
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // fsync comes before the rename, so the name never points at bytes that are not yet on
        // disk.
        written = done == data.size() && ::fsync(fd) == 0;
        // close runs even after a failed write, and a failing close also makes the write count as
        // failed.
        written = ::close(fd) == 0 && written;
    }
    std::error_code error;
    // rename replaces the old file in one step, so a reader sees either the whole old set or the
    // whole new one.
    if (written) std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        // On failure only the temporary file goes; the previous file stays as it was.
        std::filesystem::remove(temporary, error);
        FVLogError("Unable to archive the pending auto uploads on disk.");
        return false;
    }
    return true;
}
