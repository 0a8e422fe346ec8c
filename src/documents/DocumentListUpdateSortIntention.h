#pragma once
// The lists' sort order: one of four values, shared by every list through the settings. The sort
// button in the search bar steps through them; each step is stored at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSSortDescriptor.h"
#include "documents/DocumentListSearchBar.h"

inline constexpr std::string_view kSortDate = "kSortDate";
inline constexpr std::string_view kSortDateDesc = "kSortDateDesc";
inline constexpr std::string_view kSortName = "kSortName";
inline constexpr std::string_view kSortNameDesc = "kSortNameDesc";

class DocumentListUpdateSortIntention;

class DocumentListUpdateSortIntentionDelegate {
public:
    virtual ~DocumentListUpdateSortIntentionDelegate() = default;
    virtual void updateSortIntentionDidChange(DocumentListUpdateSortIntention& intention) = 0;
};

class DocumentListUpdateSortIntention : public DocumentListSearchBarDelegate {
public:
    // What a sort order means: the button's image, the descriptors, the order after a tap.
    struct Entry {
        std::string_view sortOrder;
        std::string_view imageName;
        std::vector<NSSortDescriptor> descriptors;
        std::string_view next;
    };
    // The entry of a known order; none for any other string.
    static const Entry* entryForSortOrder(std::string_view sortOrder);

    std::weak_ptr<DocumentListUpdateSortIntentionDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<DocumentListUpdateSortIntentionDelegate> delegate) { delegate_ = std::move(delegate); }

    // The stored order on first use ("kSortDateDesc" when none is stored; not written back), then
    // the one held.
    const std::string& sortOrder();
    void setSortOrder(std::string sortOrder) { sortOrder_ = std::move(sortOrder); }
    // None for an unrecognised order: the fetch keeps the store's order.
    std::optional<std::vector<NSSortDescriptor>> sortDescriptors();

    // DocumentListSearchBarDelegate
    std::optional<std::string> searchBarIconNameForSortButton(DocumentListSearchBar& searchBar) override;
    void searchBarDidTapSortButton(DocumentListSearchBar& searchBar) override;

private:
    std::optional<std::string> sortOrder_;
    std::weak_ptr<DocumentListUpdateSortIntentionDelegate> delegate_;
};
