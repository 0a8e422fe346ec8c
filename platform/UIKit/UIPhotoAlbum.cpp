/*
 * Copies a picture file into the pictures folder under the first free IMG_ name. It refuses
 * missing, oversized or undecodable files before reading any bytes. UIImageWriteToSavedPhotosAlbum
 * runs that copy on a global queue and reports the outcome on the main queue.
 */
#include "UIKit/UIPhotoAlbum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIFileChooserController.h"
#include "UIKit/UIImage.h"

namespace {

// Pictures bigger than this are not taken into memory to be copied.
constexpr std::uintmax_t kMaxPictureBytes = 512ull * 1024 * 1024;

NSError albumError(long code, std::string description) {
    return NSError::errorWithDescription(UIPhotoAlbumErrorDomain, code, std::move(description));
}

}  // namespace

std::optional<std::filesystem::path> UIPhotoAlbumSaveFile(const std::filesystem::path& file, NSError* error) {
    auto fail = [&](long code, std::string text) -> std::optional<std::filesystem::path> {
        if (error) *error = albumError(code, std::move(text));
        return std::nullopt;
    };
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // file_size fails for a missing file. Directories and other non-regular files are also
    // reported as missing.
    if (ec || !std::filesystem::is_regular_file(file, ec)) return fail(UIPhotoAlbumErrorNotAPicture, "The file to save to the photo album is missing.");
    if (size > kMaxPictureBytes) return fail(UIPhotoAlbumErrorNotAPicture, "The picture is too large for the photo album.");
    // The file is decoded only to prove it is a picture. The bytes copied are the file's own, not
    // re-encoded.
    if (!UIImage::imageWithContentsOfFile(file)) {
        return fail(UIPhotoAlbumErrorNotAPicture, "Only pictures can be saved to the photo album.");
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof. Only a failure without eof is a read error.
    if (!in.good() && !in.eof()) return fail(UIPhotoAlbumErrorWriteFailed, "The picture could not be read.");

    const auto folder = UIPicturesFolder::folder();
    std::filesystem::create_directories(folder, ec);
    std::string extension = file.extension().string();
    // The extension is lowercased, so .JPG is saved as .jpg. A file without an extension is given
    // .jpg.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension.empty()) extension = ".jpg";
    for (int n = 1; n <= 100000; ++n) {
        char name[32];
        // %04d pads to four digits (IMG_0001). Past 9999 the names simply grow, for example
        // IMG_12345.
        std::snprintf(name, sizeof name, "IMG_%04d", n);
        const auto target = folder / (std::string(name) + extension);
        // O_EXCL: a picture already there is never replaced, even by one saved at the same moment.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A taken name moves on to the next number. Any other open error ends the save.
            if (errno == EEXIST) continue;
            return fail(UIPhotoAlbumErrorWriteFailed, std::string("The picture could not be saved: ") + std::strerror(errno));
        }
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n2 = ::write(fd, bytes.data() + written, bytes.size() - written);
            // A write error or a zero-byte write stops the loop. The short count then fails the
            // save below.
            if (n2 <= 0) break;
            written += static_cast<std::size_t>(n2);
        }
        const bool ok = written == bytes.size() && ::fsync(fd) == 0;
        // errno is saved before close, which may change it, so the message reports the write or
        // fsync failure.
        const int savedErrno = errno;
        ::close(fd);
        if (!ok) {
            // A partly written file is removed, so no broken picture stays in the album.
            std::filesystem::remove(target, ec);
            return fail(UIPhotoAlbumErrorWriteFailed, std::string("The picture could not be saved: ") + std::strerror(savedErrno));
        }
        return target;
    }
    return fail(UIPhotoAlbumErrorWriteFailed, "The photo album has no free name for the picture.");
}

void UIImageWriteToSavedPhotosAlbum(const std::filesystem::path& file,
                                    std::function<void(const std::optional<NSError>& error)> completion) {
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [file, completion = std::move(completion)] {
        NSError error;
        const bool saved = UIPhotoAlbumSaveFile(file, &error).has_value();
        // The error is copied into the main-queue block. The completion gets nullopt on success
        // and is skipped when it is empty.
        dispatch_async(dispatch_get_main_queue(), [completion, saved, error] {
            if (completion) completion(saved ? std::nullopt : std::optional<NSError>(error));
        });
    });
}
