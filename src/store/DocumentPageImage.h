#pragma once
// A page's full picture. Its JPEG bytes are never a column: they are held in memory once assigned,
// written to "<page folder>/<uid>-page.jpg" by the next save, and read from that file on demand.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "UIKit/UIImage.h"
#include "store/FVManagedObject.h"

class DocumentPage;

// Raised during a save when a page-image file cannot be written; the save then fails and writes
// nothing.
inline constexpr std::string_view DurideRevaStoreException = "DurideRevaStoreException";

class DocumentPageImage : public FVManagedObjectClass<DocumentPageImage> {
public:
    static constexpr std::string_view entityName() { return "DocumentPageImage"; }

    std::shared_ptr<DocumentPage> page() const;
    void setPage(const std::shared_ptr<DocumentPage>& page);
    std::optional<NSDate> updatedAt() const { return dateForKey("updatedAt"); }
    void setUpdatedAt(NSDate date) { setValueForKey(date, "updatedAt"); }

    // The page-image file; empty when the page has no folder.
    std::filesystem::path filename() const;

    // The bytes in memory, else the file's contents (not kept); empty, and logged, without a file.
    NSData data() const;
    void setData(NSData data);
    // JPEG at the environment's quality, and the picture's aspect ratio.
    void setImage(const UIImagePtr& image);
    bool dataChanged() const { return dataChanged_; }
    // Whether the last save put these bytes into the page-image file, whether or not it then
    // committed: after a failed save, the file may hold a picture the rows have not caught up with.
    bool fileWrittenByLastSave() const { return writtenBySave_; }
    // Writes a JPEG to the page-image file at once rather than at the next save, keeping no copy in
    // memory, with the picture's aspect ratio: a long import holds one page's bytes at a time. False,
    // with the reason, when the file cannot be written; the save that follows then writes nothing.
    bool writeJPEGData(std::span<const std::uint8_t> jpeg, double aspectRatio, NSError* error);

    // The stored ratio; while it is 0, the ratio read from the file's header each time (not stored).
    // A picture that replaces another is written only while the committed ratio is 0 (see
    // DocumentPage::replaceImageAndSave), so that the ratio read agrees with whichever file a crash
    // leaves.
    double aspectRatio() const;
    void setAspectRatio(double ratio) { setValueForKey(ratio, "aspectRatio"); }
    double storedAspectRatio() const { return doubleForKey("aspectRatio"); }

    void willTurnIntoFault() override;
    void prepareForDeletion() override;
    void willSave() override;
    void didSave() override;

private:
    void writeData();

    std::optional<NSData> data_;
    bool dataChanged_ = false;
    bool writtenBySave_ = false;
    std::filesystem::path pendingRemoval_;
};
