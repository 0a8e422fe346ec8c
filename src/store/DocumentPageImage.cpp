/*
 * Keeps a page picture's JPEG bytes outside the store's rows, in a file in the page folder.
 * setData holds the bytes in memory and bumps the transient dataGeneration, so the object takes
 * part in the next save. willSave then writes the file through writeData, which throws to fail the
 * save when the file cannot be made to last. didSave clears the changed flag only once the save
 * has committed. writeJPEGData writes at once instead, and a deleted image's file is removed after
 * its save.
 */
#include "store/DocumentPageImage.h"

#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Logging/Logging.h"
#include "store/DocumentPage.h"
#include "store/FVEnvironment.h"

std::shared_ptr<DocumentPage> DocumentPageImage::page() const { return objectForKey<DocumentPage>("page"); }
void DocumentPageImage::setPage(const std::shared_ptr<DocumentPage>& page) { setObjectForKey(page, "page"); }

// Empty when the image has no page, its uid is not usable as a path component, or the page has no
// folder.
std::filesystem::path DocumentPageImage::filename() const {
    auto owner = page();
    const std::string id = uid();
    if (!owner || !isSafePathComponent(id)) return {};
    const auto directory = owner->directory();
    if (directory.empty()) return {};
    return directory / (id + "-page.jpg");
}

// Bytes read from the file are returned without being kept, so each call reads the file again.
NSData DocumentPageImage::data() const {
    if (data_) return *data_;
    const auto path = filename();
    auto& files = NSFileManager::defaultManager();
    if (path.empty() || !files.fileExistsAtPath(path)) {
        FVLogError("Unable to find file :{}", path.string());
        return {};
    }
    return files.contentsAtPath(path).value_or(NSData());
}

// The generation counter is what marks the object as changed, since the bytes have no column of
// their own.
void DocumentPageImage::setData(NSData data) {
    data_ = std::move(data);
    dataChanged_ = true;
    setValueForKey(integerForKey("dataGeneration") + 1, "dataGeneration");
}

// A 1200 by 1600 picture stores 0.75. A height of 0 stores 0, which aspectRatio() takes to mean
// read from the file.
void DocumentPageImage::setImage(const UIImagePtr& image) {
    setData(UIImageJPEGRepresentation(image, FVEnvironment::sharedFVEnvironment().jpegQuality()));
    if (!image) return;
    const auto size = image->size();
    setAspectRatio(size.height > 0 ? size.width / size.height : 0.0);
}

bool DocumentPageImage::writeJPEGData(std::span<const std::uint8_t> jpeg, double aspectRatio, NSError* error) {
    auto& files = NSFileManager::defaultManager();
    const auto path = filename();
    if (path.empty()) {
        if (error)
            *error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSFileWriteUnknownError,
                                                   "The page image has no page folder to be written to.");
        return false;
    }
    // A failure here is not reported on its own; the write below then fails and returns its error.
    files.createDirectoryAtPathWithIntermediateDirectories(path.parent_path(), true, nullptr);
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    if (!files.writeDataToFileAtomically(bytes, path, error)) return false;
    // The held copy and the changed flag are dropped, so the next save does not write older held
    // bytes over this file. The generation bump still brings the object and its new ratio into
    // that save.
    data_.reset();
    dataChanged_ = false;
    setValueForKey(integerForKey("dataGeneration") + 1, "dataGeneration");
    setAspectRatio(aspectRatio);
    return true;
}

double DocumentPageImage::aspectRatio() const {
    const double stored = storedAspectRatio();
    // A ratio of 0 is read from the file's header on each call and never stored. A 3000 by 4000
    // header gives 0.75, a header height of 0 gives 1.0, and a missing file or header gives 0.
    if (stored != 0) return stored;
    const auto path = filename();
    if (path.empty() || !NSFileManager::defaultManager().fileExistsAtPath(path)) {
        FVLogError("Error creating image source for: {}", path.string());
        return 0.0;
    }
    const auto header = UIImageReadFileHeaderAtPath(path);
    if (!header) {
        FVLogError("Unable to find properties for {}", path.string());
        return 0.0;
    }
    FVLogInfo("Image dimensions: {} x {} px", header->pixelWidth, header->pixelHeight);
    if (header->pixelHeight == 0) {
        FVLogError("Error: image height is 0 for {}", path.string());
        return 1.0;
    }
    return static_cast<double>(header->pixelWidth) / static_cast<double>(header->pixelHeight);
}

// Frees the held bytes; afterwards data() reads the file.
void DocumentPageImage::willTurnIntoFault() { data_.reset(); }

void DocumentPageImage::prepareForDeletion() { pendingRemoval_ = filename(); }

// Reset on every save so that fileWrittenByLastSave speaks only of this save.
void DocumentPageImage::willSave() {
    writtenBySave_ = false;
    if (isDeleted()) {
        if (pendingRemoval_.empty()) pendingRemoval_ = filename();
        return;
    }
    if (dataChanged_ && data_) writeData();
}

void DocumentPageImage::writeData() {
    auto& files = NSFileManager::defaultManager();
    const auto path = filename();
    NSError error;
    if (path.empty()) {
        error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSFileWriteUnknownError,
                                              "The page image has no page folder to be written to.");
    } else {
        const auto directory = path.parent_path();
        NSError directoryError;
        if (!files.createDirectoryAtPathWithIntermediateDirectories(directory, true, &directoryError))
            FVLogError("Error while creating the directories {} : {}", directory.string(), directoryError.localizedDescription());
        bool folderFlushed = false;
        // folderFlushed reports whether the folder was also flushed after the atomic write, which
        // lets the new file survive a power cut.
        if (files.writeDataToFileAtomically(*data_, path, &error, &folderFlushed)) {
            writtenBySave_ = true;
            if (folderFlushed) return;
            // The file holds the new picture, but a power cut may still bring the old one back: the
            // ratio stays to be found, which agrees with either. A new page's file, which a row
            // is about to name for the first time, must be there to stay.
            if (!isInserted()) {
                FVLogWarn("The picture {} is written but its folder could not be flushed: {}", path.string(),
                          error.localizedDescription());
                // The ratio goes back to 0 within this same save, so the row it commits agrees
                // with whichever picture the disk keeps.
                setAspectRatio(0);
                return;
            }
        }
    }
    // Reached when there is no path, when the write failed, or when a new image's folder was not
    // flushed. Thrown from within willSave, the exception fails the whole save.
    FVLogError("Unable to write image file to disk: {}", error.description());
    // Fails the save: the store keeps no row that points at a picture that is not on disk.
    throw NSException(std::string(DurideRevaStoreException), error.localizedDescription(), error.userInfo());
}

void DocumentPageImage::didSave() {
    if (isDeleted()) {
        // The file recorded at deletion is removed once the delete has committed; a missing file
        // is skipped, and a failed removal is only logged.
        if (pendingRemoval_.empty()) return;
        auto& files = NSFileManager::defaultManager();
        if (!files.fileExistsAtPath(pendingRemoval_)) return;
        NSError error;
        if (!files.removeItemAtPath(pendingRemoval_, &error))
            FVLogError("Error while removing {} : {}", pendingRemoval_.string(), error.localizedDescription());
        return;
    }
    // The flag stays up until the save is committed, so a failed save writes the bytes again next time.
    if (writtenBySave_) dataChanged_ = false;
    // Cleared so that a later save which writes nothing reports no write.
    writtenBySave_ = false;
}
