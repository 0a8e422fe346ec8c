#pragma once
// One page of a document: its picture (a DocumentPageImage), its place in the document, and the
// thumbnail files in its page folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CoreData/NSSortDescriptor.h"
#include "Foundation/NSDate.h"
#include "UIKit/UIImage.h"
#include "store/DocumentPageProtocol.h"
#include "store/FVManagedObject.h"

class Document;
class DocumentPageImage;

class DocumentPage : public FVManagedObjectClass<DocumentPage>, public DocumentPageProtocol {
public:
    static constexpr std::string_view entityName() { return "DocumentPage"; }
    static constexpr double kMiniThumbnailSize = 40.0;

    std::shared_ptr<DocumentPageImage> image() const override;
    void setImage(const std::shared_ptr<DocumentPageImage>& image) override;
    std::shared_ptr<Document> document() const override;
    void setDocument(const std::shared_ptr<Document>& document) override;
    std::optional<NSDate> date() const override { return dateForKey("date"); }
    void setDate(NSDate date) override { setValueForKey(date, "date"); }
    std::optional<NSDate> updatedAt() const override { return dateForKey("updatedAt"); }
    void setUpdatedAt(NSDate date) override { setValueForKey(date, "updatedAt"); }
    int64_t order() const override { return integerForKey("order"); }
    void setOrder(int64_t order) override { setValueForKey(order, "order"); }
    std::string directoryCache() const override { return stringForKey("directoryCache"); }
    void setDirectoryCache(const std::string& path) override { setPrimitiveValueForKey(path, "directoryCache"); }

    // <document folder>/<uid>; empty when the page has no document or no usable uid.
    std::filesystem::path directory() const override;
    std::filesystem::path thumbnailPath() const;
    std::filesystem::path miniThumbnailPath() const;

    UIImagePtr thumbnail() const override;
    UIImagePtr miniThumbnail() const override;
    // The full picture from the page image's bytes; nullptr when there are none.
    UIImagePtr createLargeImage() const override;
    // The thumbnail argument is not used: the thumbnails are rebuilt from the new picture.
    void setImageAndThumbnail(const UIImagePtr& image, const UIImagePtr& thumbnail) override;

    // Gives the page a new picture and saves its context (every change it holds) so that, whatever
    // a crash, a power cut or a failed save interrupts, the stored aspect ratio agrees with the
    // picture file the disk keeps: the ratio is committed as yet to be found (0: read from the file)
    // before the file is replaced, and the new ratio only with the new picture. False, with the
    // reason, when the page keeps its old picture; the context's changes are then rolled back.
    bool replaceImageAndSave(const UIImagePtr& picture, NSError* error);

    // "<document name> page #<order>", the order as stored (0 for the first page).
    std::string title() const override;
    // "<document name> #<order>"
    std::string description() const;

    // A page's place among its document's pages. Pages sort by stored order, those whose stored
    // order is no integer (none, or a value put into the file from outside, read as none) first,
    // and pages of equal order as they were stored. The document screen's fetch sorts by
    // orderSortDescriptor, which gives the same places (the store sorts a non-integer as none and
    // breaks ties by row), so that rows, viewer, export and moves name the same page by one index.
    struct PlaceKey {
        std::optional<int64_t> order;
        NSManagedObjectID objectID;
        bool operator<(const PlaceKey& other) const {
            if (order != other.order) return order < other.order;
            return objectID < other.objectID;
        }
    };
    PlaceKey placeKey() const;
    static NSSortDescriptor orderSortDescriptor() { return NSSortDescriptor("order", true); }

    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    void prepareForDeletion() override;
    void willSave() override;
    void didSave() override;

private:
    void clearThumbnails();

    std::filesystem::path pendingRemoval_;
};
