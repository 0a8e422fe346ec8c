/*
 * Implements a stored page: its links to its document and picture, its folder and thumbnail files,
 * and the hooks the store calls around fetch, fault, deletion and save. The folder path is built
 * from the document's folder and the page uid, and is kept in the transient directoryCache.
 * Thumbnails come from an image cache on disk that can fall back to decoding the page picture.
 * replaceImageAndSave orders two saves so that the committed aspect ratio agrees with the picture
 * file, and a deleted page's folder is removed only after its save goes through.
 */
#include "store/DocumentPage.h"

#include <algorithm>
#include <cmath>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Logging/Logging.h"
#include "UIKit/UIImageDecoding.h"
#include "UIKit/UIScreen.h"
#include "store/Document.h"
#include "store/DocumentPageImage.h"
#include "store/FVImageCache.h"
#include "store/StringFormat.h"

std::shared_ptr<DocumentPageImage> DocumentPage::image() const { return objectForKey<DocumentPageImage>("image"); }
void DocumentPage::setImage(const std::shared_ptr<DocumentPageImage>& image) { setObjectForKey(image, "image"); }
std::shared_ptr<Document> DocumentPage::document() const { return objectForKey<Document>("document"); }
void DocumentPage::setDocument(const std::shared_ptr<Document>& document) { setObjectForKey(document, "document"); }

// A non-integer stored order becomes nullopt, which std::optional orders before every integer, so
// such pages come first; equal orders fall back to objectID.
DocumentPage::PlaceKey DocumentPage::placeKey() const {
    const Value stored = valueForKey("order");
    return {stored.isInteger() ? std::optional<int64_t>(stored.asInteger()) : std::nullopt, objectID()};
}

// An empty cache means the folder has not been worked out yet. An empty result is never cached, so
// a page that gains its document or uid later gets its path then.
std::filesystem::path DocumentPage::directory() const {
    const std::string cached = directoryCache();
    if (!cached.empty()) return cached;
    const std::string id = uid();
    auto owner = document();
    if (!owner || !isSafePathComponent(id)) return {};
    const auto documentDirectory = owner->directory();
    if (documentDirectory.empty()) return {};
    auto path = documentDirectory / id;
    const_cast<DocumentPage*>(this)->setDirectoryCache(path.string());
    return path;
}

std::filesystem::path DocumentPage::thumbnailPath() const {
    const auto dir = directory();
    return dir.empty() ? dir : dir / (uid() + "-thumbnail.jpg");
}

std::filesystem::path DocumentPage::miniThumbnailPath() const {
    const auto dir = directory();
    return dir.empty() ? dir : dir / (uid() + "-miniThumbnail.jpg");
}

namespace {

// The page's picture decoded only as large as a thumbnail of that size needs on this screen: the
// scaling that follows gives the thumbnail its exact size, from far fewer pixels.
UIImagePtr pagePictureForThumbnail(const DocumentPage& page, double maxSize) {
    auto pageImage = page.image();
    if (!pageImage) return nullptr;
    const NSData bytes = pageImage->data();
    if (bytes.empty()) return nullptr;
    // Sizes come in as points, not pixels: the 40-point mini size on a screen of scale 3 asks for
    // 120 pixels. The clamp keeps the value at least 1 and within range of the uint32 cast.
    const double pixels = std::ceil(maxSize * UIScreen::mainScreen().scale());
    return UIImageDecodeReducedToFit(bytes, static_cast<std::uint32_t>(std::clamp(pixels, 1.0, 65535.0)));
}

}  // namespace

UIImagePtr DocumentPage::thumbnail() const {
    const auto path = thumbnailPath();
    if (path.empty()) return nullptr;
    // The fallback holds the page only weakly, so the cache does not keep the page alive; once the
    // page is gone, the fallback yields nullptr.
    std::weak_ptr<const DocumentPage> weak = std::static_pointer_cast<const DocumentPage>(shared_from_this());
    return FVImageCache::initWithFilePathMaxSizeFallbackImageSource(path, Document::kThumbnailSize, [weak]() -> UIImagePtr {
               auto page = weak.lock();
               return page ? pagePictureForThumbnail(*page, Document::kThumbnailSize) : nullptr;
           })->image();
}

UIImagePtr DocumentPage::miniThumbnail() const {
    const auto path = miniThumbnailPath();
    if (path.empty()) return nullptr;
    std::weak_ptr<const DocumentPage> weak = std::static_pointer_cast<const DocumentPage>(shared_from_this());
    // The mini thumbnail is made from the full thumbnail, which may in turn be decoded from the
    // page picture.
    return FVImageCache::initWithFilePathMaxSizeFallbackImageSource(path, kMiniThumbnailSize, [weak]() -> UIImagePtr {
               auto page = weak.lock();
               return page ? page->thumbnail() : nullptr;
           })->image();
}

UIImagePtr DocumentPage::createLargeImage() const {
    auto pageImage = image();
    if (!pageImage) return nullptr;
    const NSData bytes = pageImage->data();
    if (bytes.empty()) return nullptr;
    return UIImage::imageWithData(bytes);
}

// The picture becomes the page image's bytes in memory and is written by the next save. The
// thumbnails on disk are dropped so that they are rebuilt from the new picture. Without a page
// image, only the thumbnails are cleared.
void DocumentPage::setImageAndThumbnail(const UIImagePtr& picture, const UIImagePtr&) {
    if (auto pageImage = image()) pageImage->setImage(picture);
    clearThumbnails();
}

// An FVImageCache with size 0 and no fallback serves here only to clear the file at each non-empty
// path.
void DocumentPage::clearThumbnails() {
    for (const auto& path : {thumbnailPath(), miniThumbnailPath()})
        if (!path.empty()) FVImageCache(path, 0, nullptr).clear();
}

bool DocumentPage::replaceImageAndSave(const UIImagePtr& picture, NSError* error) {
    auto context = managedObjectContext();
    auto pageImage = image();
    if (!context || !pageImage || !picture) {
        if (error)
            *error = NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSFileWriteUnknownError,
                                                   "The page has no picture to replace.");
        return false;
    }
    // A failed save rolls back every change in the context, not only this page's changes.
    auto saveOrRollBack = [&] {
        if (context->save(error)) return true;
        context->rollback();
        return false;
    };
    // First save: the committed ratio becomes 0, which means read from the file, before the file
    // is touched. A crash during the write then leaves a row that agrees with either picture. This
    // save is skipped when the ratio is already 0.
    if (pageImage->storedAspectRatio() != 0) {
        pageImage->setAspectRatio(0);
        if (!saveOrRollBack()) return false;
    }
    // Second save: setImage sets the new ratio along with the bytes, and
    // DocumentPageImage::willSave writes the file within this save, so ratio and picture commit
    // together.
    setImageAndThumbnail(picture, nullptr);
    if (!saveOrRollBack()) {
        // Nothing was written to the file, so the old picture and the rolled-back rows stand.
        if (!pageImage->fileWrittenByLastSave()) return false;
        // The file holds the new picture all the same, and the shape must stay to be read from it:
        // another context may have stored one meanwhile, read from the old picture (the save then
        // failed on that conflict).
        FVLogWarn("The new picture of page {} is in place; its shape stays to be read from the file", uid());
        // Discards this context's pending changes to the page image and takes its stored values,
        // to see which ratio another context committed.
        context->refreshObjectMergeChanges(pageImage, false);
        if (pageImage->storedAspectRatio() != 0) {
            pageImage->setAspectRatio(0);
            NSError refused;
            if (!context->save(&refused)) {
                FVLogError("The shape of page {} could not be left to be read: {}", uid(), refused.description());
                context->rollback();
            }
        }
    }
    // Thumbnails made from the old picture while the new one was being written go too.
    clearThumbnails();
    // True once the new picture is in the file, even when the ratio could not be reset.
    return true;
}

// With no document the name part is empty. For example, a document named Lease with a page of
// stored order 2 reads "Lease page #2" in the untranslated format.
std::string DocumentPage::title() const {
    auto owner = document();
    return StringFormat::fill(NSLocalizedString("%@ page #%d"),
                              {owner ? owner->name() : std::string(), std::to_string(order())});
}

std::string DocumentPage::description() const {
    auto owner = document();
    return (owner ? owner->name() : std::string()) + " #" + std::to_string(order());
}

// Empty marks the cached folder as unknown, so directory() works it out again from the fetched
// values.
void DocumentPage::awakeFromFetch() { setDirectoryCache(""); }

void DocumentPage::willTurnIntoFault() { setPrimitiveValueForKey(Value(), "directoryCache"); }

// The folder is taken now, while the page still has its document; the nullify rule can cut that
// link before the save, which would leave directory() empty.
void DocumentPage::prepareForDeletion() { pendingRemoval_ = directory(); }

void DocumentPage::willSave() {
    // Covers a deletion whose folder prepareForDeletion could not find.
    if (isDeleted() && pendingRemoval_.empty()) pendingRemoval_ = directory();
}

// Removes the whole page folder, including the thumbnails and the picture file, and only after a
// save that deleted the page. A missing folder is skipped, and a failed removal is only logged.
void DocumentPage::didSave() {
    if (!isDeleted() || pendingRemoval_.empty()) return;
    auto& files = NSFileManager::defaultManager();
    if (!files.fileExistsAtPath(pendingRemoval_)) return;
    NSError error;
    if (!files.removeItemAtPath(pendingRemoval_, &error))
        FVLogError("Error while removing {} : {}", pendingRemoval_.string(), error.localizedDescription());
}
