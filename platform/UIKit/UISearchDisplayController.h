#pragma once
// Searching a list from its search bar: while the bar is being edited the controller is active;
// each change of the text asks the delegate whether to reload the results table, which covers the
// contents controller's view while there is a search text. Cancel ends the search.

#include <memory>
#include <string>

class UISearchBar;
class UISearchDisplayController;
class UITableView;
class UITableViewDataSource;
class UITableViewDelegate;
class UIViewController;

class UISearchDisplayDelegate {
public:
    virtual ~UISearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(UISearchDisplayController&) {}
    virtual void searchDisplayControllerDidBeginSearch(UISearchDisplayController&) {}
    virtual void searchDisplayControllerWillEndSearch(UISearchDisplayController&) {}
    virtual void searchDisplayControllerDidEndSearch(UISearchDisplayController&) {}
    virtual void searchDisplayControllerDidLoadSearchResultsTableView(UISearchDisplayController&, UITableView&) {}
    virtual void searchDisplayControllerWillUnloadSearchResultsTableView(UISearchDisplayController&, UITableView&) {}
    virtual bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController&, const std::string&) {
        return true;
    }
};

class UISearchDisplayController : public std::enable_shared_from_this<UISearchDisplayController> {
public:
    // initWithSearchBar:contentsController:. The contents controller keeps the new controller
    // (its searchDisplayController).
    static std::shared_ptr<UISearchDisplayController> create(const std::shared_ptr<UISearchBar>& searchBar,
                                                             const std::shared_ptr<UIViewController>& contentsController);

    std::shared_ptr<UISearchBar> searchBar() const { return searchBar_; }
    std::shared_ptr<UIViewController> searchContentsController() const { return contentsController_.lock(); }
    std::shared_ptr<UITableView> searchResultsTableView();
    void setSearchResultsDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
    void setSearchResultsDelegate(std::weak_ptr<UITableViewDelegate> delegate);
    std::weak_ptr<UISearchDisplayDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UISearchDisplayDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isActive() const { return active_; }
    void setActive(bool active) { setActiveAnimated(active, false); }
    void setActiveAnimated(bool active, bool animated);

    UISearchDisplayController(std::shared_ptr<UISearchBar> searchBar, std::weak_ptr<UIViewController> contentsController);

private:
    friend class UISearchBar;
    friend class UISearchBarTextField;
    void searchTextDidChange(const std::string& text);
    void showResults(bool show);

    std::shared_ptr<UISearchBar> searchBar_;
    std::weak_ptr<UIViewController> contentsController_;
    std::shared_ptr<UITableView> resultsTableView_;
    // The platform's "No Results" over an empty results table.
    std::shared_ptr<class UILabel> noResultsLabel_;
    void showNoResultsIfEmpty();
    std::weak_ptr<UITableViewDataSource> resultsDataSource_;
    std::weak_ptr<UITableViewDelegate> resultsDelegate_;
    std::weak_ptr<UISearchDisplayDelegate> delegate_;
    bool active_ = false;
};
