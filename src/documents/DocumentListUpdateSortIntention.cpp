/*
 * Maps each of four sort-order strings to a button image name, the fetch's sort descriptors and
 * the order a tap moves to. It keeps the chosen order, which is read lazily from the shared
 * settings. Every lookup goes through entryForSortOrder, so an unknown stored string gives no
 * image and no descriptors, and a tap leaves it unchanged but still stores it and tells the
 * delegate.
 */
#include "documents/DocumentListUpdateSortIntention.h"

#include "store/Settings.h"

namespace {

// The next fields form a cycle: date ascending, date descending, A to Z, Z to A, then date
// ascending again. The date orders sort by updatedAt first and then by date.
const std::vector<DocumentListUpdateSortIntention::Entry>& sortIntentionTable() {
    static const std::vector<DocumentListUpdateSortIntention::Entry> table = {
        {kSortDate, "sort-date", {NSSortDescriptor("updatedAt", true), NSSortDescriptor("date", true)}, kSortDateDesc},
        {kSortDateDesc, "sort-date-desc", {NSSortDescriptor("updatedAt", false), NSSortDescriptor("date", false)}, kSortName},
        {kSortName, "sort-az", {NSSortDescriptor("name", true, "caseInsensitiveCompare:")}, kSortNameDesc},
        {kSortNameDesc, "sort-za", {NSSortDescriptor("name", false, "caseInsensitiveCompare:")}, kSortDate},
    };
    return table;
}

}  // namespace

const DocumentListUpdateSortIntention::Entry* DocumentListUpdateSortIntention::entryForSortOrder(std::string_view sortOrder) {
    for (const auto& entry : sortIntentionTable())
        if (entry.sortOrder == sortOrder) return &entry;
    return nullptr;
}

const std::string& DocumentListUpdateSortIntention::sortOrder() {
    if (!sortOrder_) {
        auto stored = Settings::sharedSettings().documentListSortOrder();
        // An empty stored string counts as none and gives the default.
        sortOrder_ = stored && !stored->empty() ? *stored : std::string(kSortDateDesc);
    }
    return *sortOrder_;
}

std::optional<std::vector<NSSortDescriptor>> DocumentListUpdateSortIntention::sortDescriptors() {
    const Entry* entry = entryForSortOrder(sortOrder());
    if (!entry) return std::nullopt;
    return entry->descriptors;
}

std::optional<std::string> DocumentListUpdateSortIntention::searchBarIconNameForSortButton(DocumentListSearchBar&) {
    const Entry* entry = entryForSortOrder(sortOrder());
    if (!entry) return std::nullopt;
    return std::string(entry->imageName);
}

void DocumentListUpdateSortIntention::searchBarDidTapSortButton(DocumentListSearchBar&) {
    if (const Entry* entry = entryForSortOrder(sortOrder())) sortOrder_ = std::string(entry->next);
    Settings::sharedSettings().setDocumentListSortOrder(sortOrder());
    // The delegate is told only after the setting has been stored, so it reads the new order.
    if (auto d = delegate_.lock()) d->updateSortIntentionDidChange(*this);
}
