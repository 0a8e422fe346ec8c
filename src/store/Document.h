#pragma once
// A stored document: its name, pages, tags, dates, page size and orientation. Its page files live
// in "documents/<uid>" under Documents.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSDate.h"
#include "UIKit/UIImage.h"
#include "store/FVManagedObject.h"

class DocumentPage;
class Tag;

// Posted on the saving context's queue after a save that changed a document (object: its
// NSManagedObjectID, no user info).
inline constexpr std::string_view DocumentSavedNotification = "DocumentSavedNotification";

class Document : public FVManagedObjectClass<Document> {
public:
    static constexpr std::string_view entityName() { return "Document"; }
    static constexpr double kThumbnailSize = 200.0;

    // The stored name, or the localized "Untitled" when it is empty.
    std::string name() const;
    std::string storedName() const { return stringForKey("name"); }
    void setName(const std::string& name) { setValueForKey(name, "name"); }
    std::optional<NSDate> date() const { return dateForKey("date"); }
    void setDate(NSDate date) { setValueForKey(date, "date"); }
    std::optional<NSDate> updatedAt() const { return dateForKey("updatedAt"); }
    void setUpdatedAt(NSDate date) { setValueForKey(date, "updatedAt"); }
    int64_t order() const { return integerForKey("order"); }
    void setOrder(int64_t order) { setValueForKey(order, "order"); }
    // The stored value, or the current setting when none is stored (not written back).
    std::string pageSize() const;
    void setPageSize(const std::string& value) { setValueForKey(value, "pageSize"); }
    std::string pageOrientation() const;
    void setPageOrientation(const std::string& value) { setValueForKey(value, "pageOrientation"); }

    std::vector<std::shared_ptr<DocumentPage>> pages() const;
    std::vector<std::shared_ptr<Tag>> tags() const;

    // Documents/documents/<uid>; empty when the document has no usable uid.
    std::filesystem::path directory() const;
    std::vector<std::shared_ptr<DocumentPage>> sortedPages() const;
    // The order a page appended now receives.
    int64_t maxPageOrder() const;
    UIImagePtr miniThumbnail() const;

    std::shared_ptr<DocumentPage> addPageWithImage(const UIImagePtr& image);
    std::shared_ptr<DocumentPage> addPageWithImageInManagedObjectContext(const UIImagePtr& image,
                                                                         const std::shared_ptr<NSManagedObjectContext>& context);
    // Appends a page whose picture is JPEG bytes of the given size in pixels, written to the page's
    // file now rather than at the next save (DocumentPageImage::writeJPEGData). Without a file, no
    // page: nullptr, with the reason in `error`.
    std::shared_ptr<DocumentPage> addPageWithJPEGData(std::span<const std::uint8_t> jpeg, double pixelWidth,
                                                      double pixelHeight, NSError* error);
    // Appends a copy of the page's picture as a new page.
    std::shared_ptr<DocumentPage> addPage(const std::shared_ptr<DocumentPage>& page);
    // Moves a page and renumbers; with both indices -1 it only renumbers. Raises NSRangeException
    // for an index outside the pages.
    void movePageAtIndexToIndex(long from, long to);

    // "<name> (yyyy-MM-dd HHmmss).pdf", as a file name fit for any file system, or its path in Documents.
    std::string filenameWithFilePath(bool withPath) const;

    std::set<std::string> tagStrs() const;
    std::string tagStr() const;
    void addTagsObject(const std::shared_ptr<Tag>& tag);
    void removeTagsObject(const std::shared_ptr<Tag>& tag);
    void addTags(const std::vector<std::shared_ptr<Tag>>& tags);
    void removeTags(const std::vector<std::shared_ptr<Tag>>& tags);

    static double thumbnailSize() { return kThumbnailSize; }
    static bool isRetinaThumbnail(const UIImagePtr& image);

    void awakeFromInsert() override;
    void prepareForDeletion() override;
    void willSave() override;
    void didSave() override;

private:
    // The folder to remove once the deleting save has committed.
    std::filesystem::path pendingRemoval_;
};
