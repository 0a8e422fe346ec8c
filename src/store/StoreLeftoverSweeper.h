#pragma once
// Removes what an interrupted save left under Documents/documents: folders and files that no
// committed document, page or page image owns, among them the temporary files of atomic writes
// that never got renamed; and the inbox copies of handed-over files an ended process left. Only what was last changed before a given moment (the launch) goes, so a
// save of the running process is never disturbed; nothing outside the folder is touched, and
// symbolic links are removed, never followed. Meant to run once at start-up off the main thread,
// while this process holds the data root.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class DocumentManager;

class StoreLeftoverSweeper {
public:
    // What the committed objects own: for each document uid, its pages' uids with the uid of each
    // page's image (empty when it has none). Damaged rows still own what they may name: what the
    // sweep cannot tell from an unfinished save's leftovers is kept whole.
    struct Owners {
        std::map<std::string, std::map<std::string, std::string>> documents;
        // Pages whose document is missing: their folders are kept wherever they lie, and so is the
        // document folder that holds one.
        std::set<std::string> strayPages;
        // Documents with a page of no uid, and pages whose image has no uid: kept whole.
        std::set<std::string> wholeDocuments;
        std::set<std::string> wholePages;
        // No document folder goes: the store accounts for none (it is new or holds no documents)
        // or a row that owns one cannot name it.
        bool keepsEveryDocumentFolder = false;
        // The store can never claim a folder already there: it is new or holds no documents. Once
        // a document is saved it would account for something, and what it kept now would look
        // like leftovers, so start-up moves such folders out of the sweep's way.
        bool accountsForNothing = false;
        // Why anything is kept, in words for the log.
        std::vector<std::string> keptBecause;
    };

    // Read from the store as saved; no value when the store is not open or cannot be read, and then
    // nothing may be swept.
    static std::optional<Owners> committedOwners(DocumentManager& manager);

    struct Swept {
        std::vector<std::filesystem::path> removed;
        // What only the damaged rows' claims kept.
        std::vector<std::filesystem::path> kept;
    };
    // Removes from `folder` every entry that `owners` does not own and that, with everything in
    // it, was last changed before `cutoff`.
    static Swept sweep(const std::filesystem::path& folder, const Owners& owners,
                       std::chrono::system_clock::time_point cutoff);

    // Start-up's call: the committed owners of the shared store, then the sweep of its documents
    // folder for what is older than the launch. Logs what it removed, and in one line what it kept
    // for the store's sake and why.
    static void sweepLeftovers(std::chrono::system_clock::time_point launch);
    // Moves the entries of `kept` that lie directly in `folder` into a new folder beside it,
    // `<folder>-kept-N`, out of every later sweep's reach. Returns that folder.
    static std::optional<std::filesystem::path> setAside(const std::filesystem::path& folder,
                                                         const std::vector<std::filesystem::path>& kept);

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
