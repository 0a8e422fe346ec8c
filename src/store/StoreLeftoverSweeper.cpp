#include "store/StoreLeftoverSweeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/SafeFile.h"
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

bool isRegularFileEntry(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_regular_file(ec) && !entry.is_symlink(ec);
}

// Levels under Documents/documents: document folders, page folders in them, page files in those.
constexpr int kDocumentFolderLevel = 1;
constexpr int kPageFolderLevel = 2;
constexpr int kPageFileLevel = 3;

// The uid a name at `level` carries, and of what kind of row.
struct NamedUid {
    enum class Kind { Document, Page, PageImage } kind;
    std::string uid;
};

std::optional<NamedUid> namedUid(const std::string& name, int level) {
    if (level == kDocumentFolderLevel) return NamedUid{NamedUid::Kind::Document, name};
    if (level == kPageFolderLevel) return NamedUid{NamedUid::Kind::Page, name};
    if (level != kPageFileLevel) return std::nullopt;
    const std::pair<std::string_view, NamedUid::Kind> suffixes[] = {{"-page.jpg", NamedUid::Kind::PageImage},
                                                                    {"-thumbnail.jpg", NamedUid::Kind::Page},
                                                                    {"-miniThumbnail.jpg", NamedUid::Kind::Page}};
    for (const auto& [suffix, kind] : suffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix)) return NamedUid{kind, name.substr(0, name.size() - suffix.size())};
    return std::nullopt;
}

// What no row names, after the sweep of `folder`: the entries moved aside, or left in place.
class DocumentsSweep {
public:
    explicit DocumentsSweep(const StoreLeftoverSweeper::Owners& owners) : owners_(owners) {}

    // What no row names under `folder`, its top-most entries; interrupted writes are deleted on the way.
    std::vector<fs::path> unnamedIn(const fs::path& folder) {
        std::vector<fs::path> unnamed;
        listFolder(folder, kDocumentFolderLevel, unnamed);
        std::sort(unnamed.begin(), unnamed.end());
        return unnamed;
    }

    std::vector<fs::path> removed;
    std::vector<std::pair<fs::path, fs::path>> movedIntoPlace;

private:
    // What becomes of an entry: it stays in place, goes aside whole, or is gone.
    enum class Fate { Stays, Unnamed, Gone };

    // Decides for each entry of `folder`, which lie at `level`: the unnamed ones join `unnamed`.
    // Says whether anything in it stays, whether all of it is gone, or neither; a folder that cannot
    // be listed stays whole, for nobody can tell what it holds.
    Fate listFolder(const fs::path& folder, int level, std::vector<fs::path>& unnamed) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        bool stays = false, allGone = true, any = false;
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            any = true;
            const Fate fate = decide(*it, level, unnamed);
            stays = stays || fate == Fate::Stays;
            allGone = allGone && fate == Fate::Gone;
        }
        if (ec) return Fate::Stays;
        if (stays) return Fate::Stays;
        return any && allGone ? Fate::Gone : Fate::Unnamed;
    }

    Fate decide(const fs::directory_entry& entry, int level, std::vector<fs::path>& unnamed) {
        const std::string name = entry.path().filename().string();
        switch (NSFileManager::temporaryFileOwner(name)) {
        case NSFileManager::TemporaryFileOwner::ThisProcess:
            return Fate::Stays;  // a write of this process under way
        case NSFileManager::TemporaryFileOwner::AnotherProcess:
            if (isRegularFileEntry(entry))
                if (const auto fate = settleEndedWrite(entry.path(), level)) return *fate;
            break;
        case NSFileManager::TemporaryFileOwner::None:
            break;
        }
        const auto uid = namedUid(name, level);
        const bool inside = isRealFolder(entry) && level < kPageFileLevel;
        if (uid && namedByARow(*uid)) {
            if (inside) listFolder(entry.path(), level + 1, unnamed);
            return Fate::Stays;
        }
        // This process's saves write under the uids it gives its new objects, and only there or
        // into folders that committed rows name: whatever carries such a uid may be a save under
        // way whose row is not committed yet, and is left whole. Telling this process's work by
        // its names, and its temporary files by their token, holds whatever the clock and the file
        // times say, and needs no listing taken before anything of this process could save.
        if (uid && FVManagedObject::uidGivenByThisProcess(uid->uid)) return Fate::Stays;
        if (!inside) {
            unnamed.push_back(entry.path());
            return Fate::Unnamed;
        }
        std::vector<fs::path> within;
        switch (listFolder(entry.path(), level + 1, within)) {
        case Fate::Stays:
            unnamed.insert(unnamed.end(), within.begin(), within.end());
            return Fate::Stays;
        case Fate::Gone:
            // It held nothing but interrupted writes; an empty folder is all that is left of it.
            if (::rmdir(entry.path().c_str()) == 0) return Fate::Gone;
            [[fallthrough]];
        case Fate::Unnamed:
            unnamed.push_back(entry.path());
            return Fate::Unnamed;
        }
        return Fate::Stays;
    }

    bool namedByARow(const NamedUid& named) const {
        switch (named.kind) {
        case NamedUid::Kind::Document: return owners_.documents.count(named.uid) != 0;
        case NamedUid::Kind::Page: return owners_.pages.count(named.uid) != 0;
        case NamedUid::Kind::PageImage: return owners_.images.count(named.uid) != 0;
        }
        return false;
    }

    // A temporary file of an ended process's atomic write. Its name proves that it was never renamed
    // into place, not that it is incomplete: a crash can keep the whole file, and the row committed
    // after its rename, yet take the rename back. So it is deleted only when the file it was written
    // for is there (it was cut off, or a later write took its place), or when that file is a
    // thumbnail of a page a committed row names (made again from the page); it is moved into that
    // place when a committed row names the page image. No value when none holds: it is decided, under
    // its own name, like any other entry, and so set aside when nothing of this process's may be
    // saving there.
    std::optional<Fate> settleEndedWrite(const fs::path& path, int level) {
        const fs::path destination = path.parent_path() / NSFileManager::temporaryFileDestinationName(path.filename().string());
        struct stat info {};
        if (::lstat(destination.c_str(), &info) == 0) {
            // Something else in the file's place (a link, a folder) is not the file. Another
            // temporary file made for the same place was moved there by this sweep: which of the
            // two holds the later bytes cannot be told. Either way this one is kept.
            if (!S_ISREG(info.st_mode) || movedInto_.count(destination)) return std::nullopt;
            return removeInterruptedWrite(path) ? Fate::Gone : Fate::Stays;
        }
        if (errno != ENOENT) return Fate::Stays;  // cannot tell whether it is there
        // Rows name files only among the entries of a page's folder; a name above is a folder's,
        // whose place no file may take.
        const auto uid = namedUid(destination.filename().string(), level);
        if (level != kPageFileLevel || !uid || !namedByARow(*uid)) return std::nullopt;
        // A thumbnail is made again from its page whenever it is missing, while a whole thumbnail
        // write may be one that a rotation dropped, of the page as it was before.
        if (uid->kind == NamedUid::Kind::Page) return removeInterruptedWrite(path) ? Fate::Gone : Fate::Stays;
        switch (moveIntoPlace(path, destination)) {
        case SafeFile::Moved::Done:
            movedIntoPlace.emplace_back(path, destination);
            movedInto_.insert(destination);
            return Fate::Stays;
        case SafeFile::Moved::DestinationTaken:
            // This process wrote the file meanwhile.
            return removeInterruptedWrite(path) ? Fate::Gone : Fate::Stays;
        case SafeFile::Moved::Failed:
            return Fate::Stays;
        }
        return Fate::Stays;
    }

    // Renames `from` to `to` unless `to` exists, which it never replaces.
    static SafeFile::Moved moveIntoPlace(const fs::path& from, const fs::path& to) {
        const auto moved = SafeFile::moveWithoutReplacing(from, to);
        if (moved == SafeFile::Moved::Failed)
            FVLogError("Could not move {} into place as {}: {}", from.string(), to.string(), std::strerror(errno));
        return moved;
    }

    bool removeInterruptedWrite(const fs::path& path) {
        if (::unlink(path.c_str()) != 0) {
            FVLogError("Error while removing the unfinished write {}: {}", path.string(), std::strerror(errno));
            return false;
        }
        removed.push_back(path);
        return true;
    }

    const StoreLeftoverSweeper::Owners& owners_;
    std::set<fs::path> movedInto_;
};

// A folder of its own beside `folder`, "<name>-kept-N" with the first N whose name nothing takes
// (a file as much as a folder): one an earlier start filled is never reused. No value, and the
// reason in `why`, when none can be made.
std::optional<fs::path> makeAsideFolder(const fs::path& folder, std::string& why) {
    constexpr int kMostTries = 10000;
    for (int n = 1; n <= kMostTries; ++n) {
        const fs::path aside = folder.parent_path() / (folder.filename().string() + "-kept-" + std::to_string(n));
        if (::mkdir(aside.c_str(), 0777) == 0) return aside;
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return std::nullopt;
        }
    }
    why = "every name is taken";
    return std::nullopt;
}

enum class AsideMove { Moved, Vanished, Failed };

// Moves `entry` of `folder` to the same place under `aside`, a folder this sweep has just made and
// so holds nothing it could replace. A rename: the entry never exists twice, nor nowhere.
AsideMove moveAside(const fs::path& folder, const fs::path& aside, const fs::path& entry) {
    const fs::path relative = entry.lexically_relative(folder);
    fs::path at = aside;
    for (const auto& component : relative.parent_path()) {
        at /= component;
        if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) break;
    }
    if (::rename(entry.c_str(), (aside / relative).c_str()) == 0) return AsideMove::Moved;
    const int error = errno;
    struct stat info {};
    if (error == ENOENT && ::lstat(entry.c_str(), &info) != 0 && errno == ENOENT) return AsideMove::Vanished;  // the user's doing
    FVLogError("Could not set {} aside: {}", entry.string(), std::strerror(error));
    return AsideMove::Failed;
}

// A uid that can name a folder or a file; a row without one names nothing on disk.
bool namesAFile(const std::string& uid) { return FVManagedObject::isSafePathComponent(uid); }

std::string countOf(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

template <class Entity>
std::optional<NSManagedObjectSet> fetchEveryStoredRow(NSManagedObjectContext& context, NSError& error) {
    return context.executeFetchRequestError(Entity::fetchRequest(), &error);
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
        auto documents = fetchEveryStoredRow<Document>(*context, error);
        auto pages = documents ? fetchEveryStoredRow<DocumentPage>(*context, error) : std::nullopt;
        auto images = pages ? fetchEveryStoredRow<DocumentPageImage>(*context, error) : std::nullopt;
        if (!documents || !pages || !images) {
            FVLogError("Error while reading the stored documents: {}", error.description());
            return;
        }
        Owners found;
        size_t nameless = 0;
        auto collect = [&](const NSManagedObjectSet& rows, std::set<std::string>& uids) {
            for (const auto& row : rows) {
                auto object = std::dynamic_pointer_cast<FVManagedObject>(row);
                if (!object) continue;
                const std::string uid = object->uid();
                if (namesAFile(uid)) uids.insert(uid);
                else ++nameless;
            }
        };
        collect(*documents, found.documents);
        collect(*pages, found.pages);
        collect(*images, found.images);
        if (storeIsNew) found.notes.push_back("the store was made afresh at this start (its file was missing or empty)");
        else if (documents->empty()) found.notes.push_back("the store holds no documents");
        if (nameless) found.notes.push_back(countOf(nameless, "stored row has", "stored rows have") + " no uid");
        owners = std::move(found);
    });
    return owners;
}

StoreLeftoverSweeper::Swept StoreLeftoverSweeper::sweep(const fs::path& folder, const Owners& owners) {
    std::error_code ec;
    // A link in the folder's place would lead the sweep elsewhere.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
    DocumentsSweep documents(owners);
    Swept swept;
    const auto unnamed = documents.unnamedIn(folder);
    swept.removed = std::move(documents.removed);
    swept.movedIntoPlace = std::move(documents.movedIntoPlace);
    if (unnamed.empty()) return swept;
    swept.aside = makeAsideFolder(folder, swept.noFolderBecause);
    if (!swept.aside) {
        swept.stayed = unnamed;
        return swept;
    }
    for (const auto& entry : unnamed) {
        switch (moveAside(folder, *swept.aside, entry)) {
        case AsideMove::Moved: swept.setAside.push_back(entry); break;
        case AsideMove::Failed: swept.stayed.push_back(entry); break;
        case AsideMove::Vanished: break;
        }
    }
    if (swept.setAside.empty()) {
        // Nothing went into it: a later start's folder takes its place.
        ::rmdir(swept.aside->c_str());
        swept.aside.reset();
    }
    return swept;
}

void StoreLeftoverSweeper::sweepLeftovers() {
    auto owners = committedOwners(DocumentManager::sharedManager());
    if (!owners) {
        FVLogWarn("The page files are left as they are: the document store could not be read");
        return;
    }
    const auto folder = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "documents";
    const auto swept = sweep(folder, *owners);
    for (const auto& path : swept.removed) FVLogInfo("Removed a write an ended run never finished: {}", path.string());
    for (const auto& [from, to] : swept.movedIntoPlace)
        FVLogWarn("Moved {} into place as {}: an ended run wrote it for a file a stored row names, and its rename was lost",
                  from.string(), to.string());
    std::string why = "no stored document, page or page image names them";
    for (const auto& note : owners->notes) why += "; " + note;
    if (swept.aside) {
        FVLogWarn("Set {} under {} aside in {}, where no start touches them: {}", countOf(swept.setAside.size(), "entry", "entries"),
                  folder.string(), swept.aside->string(), why);
        for (const auto& path : swept.setAside)
            FVLogInfo("Set aside {} as {}", path.string(), (*swept.aside / path.lexically_relative(folder)).string());
    }
    if (!swept.stayed.empty()) {
        FVLogError("{} under {} stay where they are, for no folder could take them{}: {}",
                   countOf(swept.stayed.size(), "entry", "entries"), folder.string(),
                   swept.noFolderBecause.empty() ? std::string() : " (" + swept.noFolderBecause + ")", why);
    }
}

std::vector<fs::path> StoreLeftoverSweeper::sweepInbox(const fs::path& folder, Clock::time_point cutoff,
                                                       const std::optional<fs::path>& keep) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return {};
    std::vector<fs::path> removed;
    for (const auto& entry : entries(folder)) {
        if (keep && fs::equivalent(entry.path(), *keep, ec)) continue;
        if (!wholeEntryChangedBefore(entry.path(), cutoff)) continue;
        // remove_all removes a symbolic link itself and never descends through one.
        fs::remove_all(entry.path(), ec);
        if (ec) FVLogError("Error while removing the leftover {}: {}", entry.path().string(), ec.message());
        else removed.push_back(entry.path());
    }
    return removed;
}

void StoreLeftoverSweeper::sweepInboxLeftovers(Clock::time_point launch, const std::optional<fs::path>& keep) {
    const auto folder = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front() / "Inbox";
    // A copy made by this process is younger than the launch; an older one belongs to an import or
    // a scan that a quit or a kill cut off, and nobody will take it any more.
    const auto removed = sweepInbox(folder, launch - kTimeMargin, keep);
    for (const auto& path : removed) FVLogInfo("Removed a handed-over file left by an earlier run: {}", path.string());
}
