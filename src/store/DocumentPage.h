#pragma once
// One page of a document: its picture (a DocumentPageImage), its place in the document, and the
// thumbnail files in its page folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "UIKit/UIImage.h"
#include "store/FVManagedObject.h"

class Document;
class DocumentPageImage;

class DocumentPage : public FVManagedObjectClass<DocumentPage> {
public:
    static constexpr std::string_view entityName() { return "DocumentPage"; }
    static constexpr double kMiniThumbnailSize = 40.0;

    std::shared_ptr<DocumentPageImage> image() const;
    void setImage(const std::shared_ptr<DocumentPageImage>& image);
    std::shared_ptr<Document> document() const;
    void setDocument(const std::shared_ptr<Document>& document);
    std::optional<NSDate> date() const { return dateForKey("date"); }
    void setDate(NSDate date) { setValueForKey(date, "date"); }
    std::optional<NSDate> updatedAt() const { return dateForKey("updatedAt"); }
    void setUpdatedAt(NSDate date) { setValueForKey(date, "updatedAt"); }
    int64_t order() const { return integerForKey("order"); }
    void setOrder(int64_t order) { setValueForKey(order, "order"); }
    std::string directoryCache() const { return stringForKey("directoryCache"); }
    void setDirectoryCache(const std::string& path) { setPrimitiveValueForKey(path, "directoryCache"); }

    // <document folder>/<uid>; empty when the page has no document or no usable uid.
    std::filesystem::path directory() const;
    std::filesystem::path thumbnailPath() const;
    std::filesystem::path miniThumbnailPath() const;

    UIImagePtr thumbnail() const;
    UIImagePtr miniThumbnail() const;
    // The full picture from the page image's bytes; nullptr when there are none.
    UIImagePtr createLargeImage() const;
    // The thumbnail argument is not used: the thumbnails are rebuilt from the new picture.
    void setImageAndThumbnail(const UIImagePtr& image, const UIImagePtr& thumbnail);

    // "<document name> page #<order>", the order as stored (0 for the first page).
    std::string title() const;
    // "<document name> #<order>"
    std::string description() const;

    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    void prepareForDeletion() override;
    void willSave() override;
    void didSave() override;

private:
    std::filesystem::path pendingRemoval_;
};
