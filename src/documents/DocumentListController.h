#pragma once
// The base of every document list: rows of documents from the store's main context, a search bar
// above the table whose text filters a second, search-results table, and a sort button in the bar.
// Make one with FVTableViewController::create<List>().

#include <memory>
#include <optional>
#include <string>

#include "CoreData/NSPredicate.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UISearchDisplayController.h"
#include "documents/DocumentListDataSource.h"
#include "documents/DocumentListDelegate.h"
#include "documents/DocumentListSearch.h"
#include "documents/DocumentListSearchBar.h"
#include "documents/DocumentListUpdateSortIntention.h"
#include "ui/FVTableViewController.h"

class DocumentListController : public FVTableViewController,
                               public DocumentListUpdateSortIntentionDelegate,
                               public UISearchBarDelegate,
                               public UISearchDisplayDelegate {
public:
    DocumentListController();

    const std::shared_ptr<DocumentListDataSource>& searchDataSource() const { return searchDataSource_; }
    const std::shared_ptr<DocumentListDelegate>& searchDelegate() const { return searchDelegate_; }
    std::shared_ptr<DocumentListSearchBar> searchBar();
    const std::shared_ptr<DocumentListUpdateSortIntention>& updateSortIntention() const { return updateSortIntention_; }

    std::string title() const override;
    std::string emptyViewMessage() const override;

    std::shared_ptr<NSFetchedResultsController> fetchedResultsController() override;
    // A new controller over the documents the text finds, in the list's order, fetched already. A
    // failed fetch is logged and told to the user; the list then shows nothing and the app goes on.
    std::shared_ptr<NSFetchedResultsController> newFetchedResultsControllerWithSearch(const std::optional<std::string>& text);
    virtual std::optional<NSPredicate> predicateWithSearchString(const std::optional<std::string>& text) const;
    void setupSearchDataSourceForString(const std::optional<std::string>& text);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initSearchBar();

    // DocumentListUpdateSortIntentionDelegate
    void updateSortIntentionDidChange(DocumentListUpdateSortIntention& intention) override;
    // UISearchDisplayDelegate
    bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController& controller,
                                                                 const std::string& text) override;

    std::string debugDescription() const override;
    virtual std::string debugInformation() const;

protected:
    std::shared_ptr<FVTableViewDataSource> makeTableViewDataSource() override;
    std::shared_ptr<FVTableViewDelegate> makeTableViewDelegate() override;
    void registerCells(UITableView& tableView) override;
    long fetchedCount() const;
    // The same document list pair as the main table's, for the search results.
    std::shared_ptr<DocumentListDataSource> makeSearchDataSource();

private:
    std::shared_ptr<DocumentListDataSource> searchDataSource_;
    std::shared_ptr<DocumentListDelegate> searchDelegate_;
    std::shared_ptr<DocumentListSearchBar> searchBar_;
    std::shared_ptr<DocumentListUpdateSortIntention> updateSortIntention_;
};
