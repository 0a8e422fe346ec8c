/*
 * Holds a stored document's values and its pages, tags and page folder. Reads fall back without
 * writing back: an empty name gives the localized "Untitled", and an empty page size or
 * orientation gives the current setting. New pages are appended with the current page count as
 * their order. movePageAtIndexToIndex then keeps the live pages numbered 0, 1, 2 … in placeKey
 * order. The save hooks remember the page folder when the document is deleted and remove it only
 * in didSave. Any other save posts DocumentSavedNotification.
 */
#include "store/Document.h"

#include <algorithm>

#include "Foundation/NSBundle.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "store/ChoiceCodec.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVDocumentNameGenerator.h"
#include "store/FileHelpers.h"
#include "store/NSString+Helpers.h"
#include "store/Settings.h"
#include "store/Tag.h"

namespace {

// The usual byte limit of one file-name component; filenameWithFilePath subtracts its date suffix
// from it.
constexpr size_t kMaximumFilenameBytes = 255;

}  // namespace

std::string Document::name() const {
    std::string stored = storedName();
    return stored.empty() ? NSLocalizedString("Untitled") : stored;
}

std::string Document::pageSize() const {
    std::string stored = stringForKey("pageSize");
    return stored.empty() ? Settings::sharedSettings().pdfPageSize() : stored;
}

std::string Document::pageOrientation() const {
    std::string stored = stringForKey("pageOrientation");
    return stored.empty() ? Settings::sharedSettings().pdfPageOrientation() : stored;
}

std::vector<std::shared_ptr<DocumentPage>> Document::pages() const { return objectsForKey<DocumentPage>("pages"); }

std::vector<std::shared_ptr<Tag>> Document::tags() const { return objectsForKey<Tag>("tags"); }

std::filesystem::path Document::directory() const {
    const std::string id = uid();
    // An unsafe uid yields an empty path, and didSave removes nothing for an empty path, so such a
    // uid never leads a removal outside "documents".
    if (!isSafePathComponent(id)) return {};
    return FileHelpers::filepathForFileInDirectory("documents", NSDocumentDirectory) / id;
}

std::vector<std::shared_ptr<DocumentPage>> Document::sortedPages() const {
    auto list = pages();
    // Each page's key is read once; no two pages share a key, so the sort is the same every time.
    std::vector<std::pair<DocumentPage::PlaceKey, std::shared_ptr<DocumentPage>>> keyed;
    // Sorts (key, page) pairs so that placeKey is computed once per page rather than once per
    // comparison.
    keyed.reserve(list.size());
    for (auto& page : list) keyed.emplace_back(page->placeKey(), std::move(page));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) list[i] = std::move(keyed[i].second);
    return list;
}

// Returns the page count, not the largest stored order: with pages ordered 0, 1, 2 the next page
// gets 3. This holds only while orders are contiguous, which movePageAtIndexToIndex(-1, -1)
// restores.
int64_t Document::maxPageOrder() const { return static_cast<int64_t>(countForKey("pages")); }

UIImagePtr Document::miniThumbnail() const {
    // The page with order 0 is the first page; with no such page the document has no mini
    // thumbnail.
    for (const auto& page : pages())
        if (page->order() == 0) return page->miniThumbnail();
    return nullptr;
}

std::shared_ptr<DocumentPage> Document::addPageWithImage(const UIImagePtr& image) {
    return addPageWithImageInManagedObjectContext(image, managedObjectContext());
}

std::shared_ptr<DocumentPage> Document::addPageWithImageInManagedObjectContext(
    const UIImagePtr& image, const std::shared_ptr<NSManagedObjectContext>& context) {
    auto pageImage = DocumentPageImage::newInstanceInManagedObjectContext(context);
    pageImage->setImage(image);
    auto page = DocumentPage::newInstanceInManagedObjectContext(context);
    page->setImage(pageImage);
    // The order is read before addObjectForKey, so the count does not yet include the new page.
    page->setOrder(maxPageOrder());
    page->setDate(NSDateHelpers::date());
    addObjectForKey(page, "pages");
    return page;
}

std::shared_ptr<DocumentPage> Document::addPageWithJPEGData(std::span<const std::uint8_t> jpeg, double pixelWidth,
                                                           double pixelHeight, NSError* error) {
    auto context = managedObjectContext();
    auto pageImage = DocumentPageImage::newInstanceInManagedObjectContext(context);
    auto page = DocumentPage::newInstanceInManagedObjectContext(context);
    page->setImage(pageImage);
    page->setOrder(maxPageOrder());
    page->setDate(NSDateHelpers::date());
    addObjectForKey(page, "pages");
    // The ratio is width over height, so 3000 by 4000 pixels gives 0.75; a zero or negative height
    // passes 0.0. When the write fails, the page leaves the relationship and both new objects are
    // deleted, so no page without a file remains.
    if (pageImage->writeJPEGData(jpeg, pixelHeight > 0 ? pixelWidth / pixelHeight : 0.0, error)) return page;
    removeObjectForKey(page, "pages");
    context->deleteObject(page);
    context->deleteObject(pageImage);
    return nullptr;
}

std::shared_ptr<DocumentPage> Document::addPage(const std::shared_ptr<DocumentPage>& page) {
    // A picture that cannot be read adds nothing (and answers nullptr): an empty page would take its place.
    auto picture = page ? page->createLargeImage() : nullptr;
    if (!picture) return nullptr;
    // The copy goes into this document's own context, whichever context the source page lives in.
    return addPageWithImage(picture);
}

void Document::movePageAtIndexToIndex(long from, long to) {
    auto list = sortedPages();
    // Both indices -1 skip the move, and the loop below only renumbers.
    if (from != -1 && to != -1) {
        const auto count = static_cast<long>(list.size());
        if (from < 0 || from >= count || to < 0 || to >= count)
            NSException::raise(std::string(NSRangeException), "page index outside the document's pages");
        auto page = list[static_cast<size_t>(from)];
        // `to` indexes the list after the removal. With pages [a, b, c], moving 0 to 2 gives [b,
        // c] and then [b, c, a].
        list.erase(list.begin() + from);
        list.insert(list.begin() + to, page);
    }
    int64_t order = 0;
    for (const auto& page : list) {
        // Deleted pages that are still in the relationship are skipped, so the live pages get
        // contiguous orders. After the middle page of three is deleted, the others become 0 and 1.
        if (page->isDeleted()) continue;
        page->setOrder(order++);
    }
}

std::string Document::filenameWithFilePath(bool withPath) const {
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HHmmss");
    const std::string dateText = formatter.stringFromDate(date().value_or(NSDate()));
    const std::string suffix = " (" + dateText + ").pdf";
    // Control characters are refused by some file systems and confuse every shell.
    const std::string stem = NSStringHelpers::stringBySanitizingName(
        NSStringHelpers::stringBySanitizingFilename(name()),
        kMaximumFilenameBytes > suffix.size() ? kMaximumFilenameBytes - suffix.size() : 0);
    std::string filename = stem + suffix;
    if (!withPath) return filename;
    return FileHelpers::filepathForFileInDirectory(filename, NSDocumentDirectory).string();
}

std::set<std::string> Document::tagStrs() const {
    std::set<std::string> names;
    for (const auto& tag : tags()) names.insert(tag->name());
    return names;
}

// The set drops duplicate tag names before ChoiceCodec sorts and joins them.
std::string Document::tagStr() const { return ChoiceCodec::stringFromChoices(tagStrs()); }

void Document::addTagsObject(const std::shared_ptr<Tag>& tag) { addObjectForKey(tag, "tags"); }
void Document::removeTagsObject(const std::shared_ptr<Tag>& tag) { removeObjectForKey(tag, "tags"); }
void Document::addTags(const std::vector<std::shared_ptr<Tag>>& tags) {
    addObjectsForKey({tags.begin(), tags.end()}, "tags");
}
void Document::removeTags(const std::vector<std::shared_ptr<Tag>>& tags) {
    removeObjectsForKey({tags.begin(), tags.end()}, "tags");
}

bool Document::isRetinaThumbnail(const UIImagePtr& image) {
    if (!image) return false;
    const auto size = image->size();
    // A picture larger than 200 points on either side counts: 400 by 300 does, 200 by 200 does
    // not.
    return size.width > kThumbnailSize || size.height > kThumbnailSize;
}

void Document::awakeFromInsert() {
    // The base class runs first, so the values set below are not overwritten by it.
    FVManagedObjectClass::awakeFromInsert();
    // A name made of the user's name components is held to what a typed name is held to.
    setName(NSStringHelpers::stringBySanitizingName(
        FVDocumentNameGenerator().generateNewNameInManagedObjectContext(managedObjectContext())));
    setDate(NSDateHelpers::date());
    // Page size and orientation are copied now, so a later change of the settings does not alter
    // existing documents.
    setPageSize(Settings::sharedSettings().pdfPageSize());
    setPageOrientation(Settings::sharedSettings().pdfPageOrientation());
}

// The folder is worked out while the uid can still be read and is kept until the save commits.
void Document::prepareForDeletion() { pendingRemoval_ = directory(); }

void Document::willSave() {
    // Records the folder for a deleted document whose path was not recorded by prepareForDeletion.
    if (isDeleted() && pendingRemoval_.empty()) pendingRemoval_ = directory();
}

void Document::didSave() {
    if (isDeleted()) {
        // Only now that the deletion is committed: a failed save must not cost the pictures.
        if (!pendingRemoval_.empty()) NSFileManager::defaultManager().removeItemAtPath(pendingRemoval_);
        return;
    }
    // Posted for every committed save of a document that is not deleted, inserts included.
    NSNotificationCenter::defaultCenter().postNotification(
        NSNotification(std::string(DocumentSavedNotification), nullptr, objectID()));
}
