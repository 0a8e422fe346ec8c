#pragma once
// The lists' search bar: the platform's bar with a sort button to the right of its text field. The
// text field is 50 points narrower than the platform makes it, and the 44 x 44 button sits 10
// points to the right of it.

#include <memory>
#include <optional>
#include <string>

#include "UIKit/UIButton.h"
#include "UIKit/UISearchBar.h"

class DocumentListSearchBar;

class DocumentListSearchBarDelegate {
public:
    virtual ~DocumentListSearchBarDelegate() = default;
    // The image name for the sort button, or none.
    virtual std::optional<std::string> searchBarIconNameForSortButton(DocumentListSearchBar& searchBar) = 0;
    virtual void searchBarDidTapSortButton(DocumentListSearchBar& searchBar) = 0;
};

class DocumentListSearchBar : public UISearchBar {
public:
    static constexpr CGFloat kTextFieldShortening = 50;
    static constexpr CGFloat kSortButtonGap = 10;
    static constexpr CGFloat kSortButtonSize = 44;

    using UISearchBar::UISearchBar;

    // Made on first use, beside the text field.
    std::shared_ptr<UIButton> sortButton();
    std::shared_ptr<UIView> searchBarTextField();
    // The platform's text field at or below the view, depth first.
    static std::shared_ptr<UIView> findUISearchBarTextField(const std::shared_ptr<UIView>& view);

    std::weak_ptr<DocumentListSearchBarDelegate> sortDelegate() const { return sortDelegate_; }
    void setSortDelegate(std::weak_ptr<DocumentListSearchBarDelegate> delegate);

    UIImagePtr imageForSortButton();
    void searchBarDidTapSortButton();

    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> selfView();

    std::shared_ptr<UIButton> sortButton_;
    std::weak_ptr<UIView> searchBarTextField_;
    std::weak_ptr<DocumentListSearchBarDelegate> sortDelegate_;
};
