#include "store/StoreLeftoverSweeper.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <system_error>

#include "Foundation/NSPathUtilities.h"
#include "Logging/Logging.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVManagedObject.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// File times lag the clock by up to a tick of the kernel's coarse clock: a file written just after
// the launch could look older than it. What a crash left just before the launch waits for the next.
constexpr std::chrono::seconds kTimeMargin{2};

bool changedBefore(const fs::path& path, Clock::time_point cutoff) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    const auto changed = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return changed < cutoff;
}

// The entry and, for a real folder, everything in it.
bool wholeEntryChangedBefore(const fs::path& path, Clock::time_point cutoff) {
    if (!changedBefore(path, cutoff)) return false;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) return true;
    fs::recursive_directory_iterator it(path, fs::directory_options::none, ec);
    if (ec) return false;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !changedBefore(it->path(), cutoff)) return false;
    }
    return !ec;
}

// The entries of `folder`; none when it cannot be listed.
std::vector<fs::directory_entry> entries(const fs::path& folder) {
    std::vector<fs::directory_entry> list;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) list.push_back(*it);
    return list;
}

bool isRealFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec) && !entry.is_symlink(ec);
}

class Sweep {
public:
    explicit Sweep(Clock::time_point cutoff) : cutoff_(cutoff) {}

    void documents(const fs::path& folder, const StoreLeftoverSweeper::Owners& owners) {
        for (const auto& entry : entries(folder)) {
            const std::string name = entry.path().filename().string();
            const auto owner = owners.documents.find(name);
            if (owner != owners.documents.end() && isRealFolder(entry)) {
                if (owners.wholeDocuments.count(name)) keep(entry.path());
                else pages(entry.path(), owner->second, owners);
            } else if (owners.keepsEveryDocumentFolder || holdsStrayPage(entry, owners)) {
                keep(entry.path());
            } else {
                remove(entry.path());
            }
        }
    }

    void inbox(const fs::path& folder, const std::optional<fs::path>& keep) {
        std::error_code ec;
        for (const auto& entry : entries(folder)) {
            if (keep && fs::equivalent(entry.path(), *keep, ec)) continue;
            remove(entry.path());
        }
    }

    std::vector<fs::path> removed;
    std::vector<fs::path> kept;

private:
    static bool holdsStrayPage(const fs::directory_entry& entry, const StoreLeftoverSweeper::Owners& owners) {
        if (owners.strayPages.empty() || !isRealFolder(entry)) return false;
        for (const auto& inner : entries(entry.path()))
            if (owners.strayPages.count(inner.path().filename().string())) return true;
        return false;
    }

    void pages(const fs::path& folder, const std::map<std::string, std::string>& pages,
               const StoreLeftoverSweeper::Owners& owners) {
        for (const auto& entry : entries(folder)) {
            const std::string page = entry.path().filename().string();
            const auto owner = pages.find(page);
            if (owner != pages.end() && isRealFolder(entry)) {
                if (owners.wholePages.count(page)) keep(entry.path());
                else pageFiles(entry.path(), page, owner->second);
            } else if (owners.strayPages.count(page)) {
                keep(entry.path());
            } else {
                remove(entry.path());
            }
        }
    }

    void pageFiles(const fs::path& folder, const std::string& page, const std::string& image) {
        for (const auto& entry : entries(folder)) {
            const std::string name = entry.path().filename().string();
            const bool owned = (!image.empty() && name == image + "-page.jpg") || name == page + "-thumbnail.jpg" ||
                               name == page + "-miniThumbnail.jpg";
            if (!owned) remove(entry.path());
        }
    }

    // Only what the sweep would have taken is worth a word.
    void keep(const fs::path& path) {
        if (wholeEntryChangedBefore(path, cutoff_)) kept.push_back(path);
    }

    void remove(const fs::path& path) {
        if (!wholeEntryChangedBefore(path, cutoff_)) return;
        std::error_code ec;
        // remove_all removes a symbolic link itself and never descends through one.
        fs::remove_all(path, ec);
        if (ec) FVLogError("Error while removing the leftover {}: {}", path.string(), ec.message());
        else removed.push_back(path);
    }

    Clock::time_point cutoff_;
};

// A uid that can name a folder or a file; anything else leaves what its row owns unknown.
bool namesAFile(const std::string& uid) { return FVManagedObject::isSafePathComponent(uid); }

std::string countOf(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::optional<StoreLeftoverSweeper::Owners> StoreLeftoverSweeper::committedOwners(DocumentManager& manager) {
    if (manager.persistentStoreError()) return std::nullopt;
    const bool storeIsNew = manager.persistentStoreIsNew();
    // A private context of its own reads the rows as saved, not anyone's pending changes.
    auto context = manager.privateManagedObjectContext();
    std::optional<Owners> owners;
    context->performBlockAndWait([&] {
        NSError error;
        auto documents = context->executeFetchRequestError(Document::fetchRequest(), &error);
        auto pages = documents ? context->executeFetchRequestError(DocumentPage::fetchRequest(), &error) : std::nullopt;
        if (!documents || !pages) {
            FVLogError("Error while reading the stored documents: {}", error.description());
            return;
        }
        Owners found;
        size_t namelessDocuments = 0, strayPages = 0, namelessPages = 0, namelessImages = 0;
        std::set<const NSManagedObject*> stored;
        for (const auto& object : *documents) {
            auto document = std::dynamic_pointer_cast<Document>(object);
            if (!document) continue;
            stored.insert(document.get());
            if (namesAFile(document->uid())) found.documents[document->uid()];
            else ++namelessDocuments;
        }
        for (const auto& object : *pages) {
            auto page = std::dynamic_pointer_cast<DocumentPage>(object);
            if (!page) continue;
            // A reference to a row that is gone still hands out an object, with nothing in it.
            auto document = page->document();
            const bool placed = document && stored.count(document.get()) && namesAFile(document->uid());
            const std::string uid = page->uid();
            if (!placed) {
                if (document && stored.count(document.get())) continue;  // counted with its nameless document
                ++strayPages;
                if (namesAFile(uid)) found.strayPages.insert(uid);
                else found.keepsEveryDocumentFolder = true;
                continue;
            }
            if (!namesAFile(uid)) {
                ++namelessPages;
                found.wholeDocuments.insert(document->uid());
                continue;
            }
            auto image = page->image();
            if (image && !namesAFile(image->uid())) {
                ++namelessImages;
                found.wholePages.insert(uid);
            }
            found.documents[document->uid()][uid] = image ? image->uid() : std::string();
        }
        if (namelessDocuments) found.keepsEveryDocumentFolder = true;

        if (storeIsNew) {
            found.keepsEveryDocumentFolder = found.accountsForNothing = true;
            found.keptBecause.push_back("the store was made afresh at this start (its file was missing or empty)");
        } else if (documents->empty()) {
            found.keepsEveryDocumentFolder = found.accountsForNothing = true;
            found.keptBecause.push_back("the store holds no documents");
        }
        if (namelessDocuments) found.keptBecause.push_back(countOf(namelessDocuments, "document has", "documents have") + " no uid");
        if (strayPages) found.keptBecause.push_back(countOf(strayPages, "page belongs", "pages belong") + " to no stored document");
        if (namelessPages) found.keptBecause.push_back(countOf(namelessPages, "page has", "pages have") + " no uid");
        if (namelessImages) found.keptBecause.push_back(countOf(namelessImages, "page image has", "page images have") + " no uid");
        owners = std::move(found);
    });
    return owners;
}

StoreLeftoverSweeper::Swept StoreLeftoverSweeper::sweep(const fs::path& folder, const Owners& owners, Clock::time_point cutoff) {
    std::error_code ec;
    // A link in the folder's place would lead the sweep elsewhere.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
    Sweep sweep(cutoff);
    sweep.documents(folder, owners);
    return {std::move(sweep.removed), std::move(sweep.kept)};
}

void StoreLeftoverSweeper::sweepLeftovers(Clock::time_point launch) {
    auto owners = committedOwners(DocumentManager::sharedManager());
    if (!owners) {
        FVLogWarn("Leftover page files are kept: the document store could not be read");
        return;
    }
    const auto folder = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "documents";
    const auto swept = sweep(folder, *owners, launch - kTimeMargin);
    for (const auto& path : swept.removed) FVLogInfo("Removed a leftover of an unfinished save: {}", path.string());
    if (swept.kept.empty()) return;
    std::string reasons;
    for (const auto& reason : owners->keptBecause) reasons += (reasons.empty() ? "" : "; ") + reason;
    FVLogWarn("Kept {} under {} that the document store cannot account for: {}",
              countOf(swept.kept.size(), "entry", "entries"), folder.string(), reasons);
    if (owners->accountsForNothing) setAside(folder, swept.kept);
}

std::optional<fs::path> StoreLeftoverSweeper::setAside(const fs::path& folder, const std::vector<fs::path>& kept) {
    if (kept.empty()) return std::nullopt;
    // A folder of its own, never one an earlier start filled: create_directory says whether it made it.
    fs::path aside;
    std::error_code ec;
    for (int n = 1;; ++n) {
        aside = folder.parent_path() / (folder.filename().string() + "-kept-" + std::to_string(n));
        if (fs::create_directory(aside, ec)) break;
        if (ec || n >= 10000) {
            FVLogError("The page files under {} stay there: no folder to set them aside in ({})", folder.string(),
                       ec ? ec.message() : "every name is taken");
            return std::nullopt;
        }
    }
    size_t moved = 0;
    for (const auto& entry : kept) {
        if (entry.parent_path() != folder) continue;
        if (::rename(entry.c_str(), (aside / entry.filename()).c_str()) == 0) ++moved;
        else FVLogError("Could not set {} aside: {}", entry.string(), std::strerror(errno));
    }
    FVLogWarn("Moved {} that the document store cannot account for to {}, where no start removes them",
              countOf(moved, "entry", "entries"), aside.string());
    return aside;
}

std::vector<fs::path> StoreLeftoverSweeper::sweepInbox(const fs::path& folder, Clock::time_point cutoff,
                                                       const std::optional<fs::path>& keep) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
    Sweep sweep(cutoff);
    sweep.inbox(folder, keep);
    return sweep.removed;
}

void StoreLeftoverSweeper::sweepInboxLeftovers(Clock::time_point launch, const std::optional<fs::path>& keep) {
    const auto folder = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "Inbox";
    // A copy made by this process is younger than the launch; an older one belongs to an import or
    // a scan that a quit or a kill cut off, and nobody will take it any more.
    const auto removed = sweepInbox(folder, launch - kTimeMargin, keep);
    for (const auto& path : removed) FVLogInfo("Removed a handed-over file left by an earlier run: {}", path.string());
}
