#pragma once
// Start-up's tidying of Documents/documents, and of the inbox copies of handed-over files that an
// ended process left.
//
// A row that is missing proves nothing about a damaged or replaced store (a table re-created, rows
// lost, uids changed, an older copy of the store put back), so the sweep never deletes on that
// ground. The temporary file of an ended process's atomic write proves by its name only that it was
// never renamed into place, not that it is incomplete: a crash can keep the whole file and the row
// committed after it, yet take the rename back. It is deleted only when the file it was written for
// is there, or when that file is a thumbnail or mini thumbnail of a page a committed row names: those
// are made again from the page, while a whole thumbnail write may be one that a rotation dropped. It
// is moved into that place, never replacing anything, when a committed row names that page image;
// otherwise it is treated like everything else that no stored document, page or page image
// names: moved as it lies into a new folder beside the documents folder, `documents-kept-N`, which
// no start touches; when no such folder can be made, it stays where it is. Nothing outside the
// folder is touched and symbolic links are never followed. Meant to run once at start-up off the
// main thread, while this process holds the data root.

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DocumentManager;

class StoreLeftoverSweeper {
public:
    // The names the store's committed rows give, whatever the links between the rows say: a
    // document's folder, a page's folder and its thumbnails wherever they lie, a page image's file
    // wherever it lies.
    struct Owners {
        std::set<std::string> documents;
        std::set<std::string> pages;
        std::set<std::string> images;
        // What about the store leaves more unnamed than usual, in words for the log.
        std::vector<std::string> notes;
    };

    // Read from the store as saved; no value when the store is not open or cannot be read, and then
    // nothing is touched.
    static std::optional<Owners> committedOwners(DocumentManager& manager);

    struct Swept {
        // The interrupted writes deleted.
        std::vector<std::filesystem::path> removed;
        // Temporary files moved into the empty place a committed row names: each one and its place.
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> movedIntoPlace;
        // Where what no row names went, and each such entry as it lay before.
        std::optional<std::filesystem::path> aside;
        std::vector<std::filesystem::path> setAside;
        // What no row names that stays where it is: no folder to set it aside in, or its move failed.
        std::vector<std::filesystem::path> stayed;
        // Why it stays, when no folder could be made.
        std::string noFolderBecause;
    };
    // Sweeps `folder` as described above. What this process may be saving right now is left alone
    // (see the source).
    static Swept sweep(const std::filesystem::path& folder, const Owners& owners);

    // Start-up's call: the committed owners of the shared store, then the sweep of its documents
    // folder. Logs what it deleted, what it moved into place, and what it set aside, where and why.
    static void sweepLeftovers();

    // Removes from `folder` every entry but `keep` that, with everything in it, was last changed
    // before `cutoff`: copies of handed-over files whose import or scan an earlier process never
    // finished. Returns the removed paths.
    static std::vector<std::filesystem::path> sweepInbox(const std::filesystem::path& folder,
                                                         std::chrono::system_clock::time_point cutoff,
                                                         const std::optional<std::filesystem::path>& keep = std::nullopt);
    // Start-up's call for the inbox (Documents/Inbox): what is older than the launch, but not the
    // file the launch was handed (copied just before it). Logs what it removed.
    static void sweepInboxLeftovers(std::chrono::system_clock::time_point launch,
                                    const std::optional<std::filesystem::path>& keep = std::nullopt);
};
