#include "export/AutoUploadsPersister.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/SafeFile.h"
#include "Logging/Logging.h"
#include "store/FileHelpers.h"

std::filesystem::path AutoUploadsPersister::pendingAutoUploadsFilePath() const {
    return FileHelpers::filepathForFileInDirectory(kFileName, NSDocumentDirectory);
}

std::set<std::string> AutoUploadsPersister::persistedPendingAutoUploads() const {
    const auto path = pendingAutoUploadsFilePath();
    SafeFile::Refusal refusal;
    auto bytes = SafeFile::read(path, NSKeyedUnarchiver::kMaximumBytes, &refusal);
    std::string reason;
    if (bytes) {
        if (auto uris = NSKeyedUnarchiver::unarchiveURLSetWithData(*bytes, &reason)) return *uris;
    } else {
        if (refusal.code == ENOENT) return {};
        reason = refusal.reason;
    }
    FVLogError("Exception while unarchiving file {}: {}", path.string(), reason);
    // Kept for a look, out of the way of the next write, rather than silently lost.
    std::filesystem::path aside = path;
    aside += kCorruptSuffix;
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    if (error) FVLogError("Could not move {} aside: {}", path.string(), error.message());
    else FVLogError("Moved the unreadable pending auto uploads to {}", aside.string());
    return {};
}

bool AutoUploadsPersister::archivePendingUploads(const std::set<std::string>& uris) const {
    const auto path = pendingAutoUploadsFilePath();
    const std::string data = NSKeyedArchiver::archivedDataWithURLSet(uris);
    std::filesystem::path temporary = path;
    temporary += ".writing";
    bool written = false;
    std::error_code leftover;
    std::filesystem::remove(temporary, leftover);
    const int fd = SafeFile::openRegular(temporary, O_WRONLY | O_CREAT | O_TRUNC, nullptr, SafeFile::Links::Refuse, 0600);
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        written = done == data.size() && ::fsync(fd) == 0;
        written = ::close(fd) == 0 && written;
    }
    std::error_code error;
    if (written) std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        FVLogError("Unable to archive the pending auto uploads on disk.");
        return false;
    }
    return true;
}
