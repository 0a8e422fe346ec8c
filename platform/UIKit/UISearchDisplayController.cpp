/*
 * Lays a results table over a contents controller's view while a search bar is being searched.
 * create links the controller into the bar and the contents controller. The bar's field then
 * drives setActiveAnimated and searchTextDidChange. These show Cancel, reload a lazily made
 * results table unless the delegate declines, and add or remove that table and a "No Results"
 * label. Ending a search clears the text and resigns the field.
 */
#include "UIKit/UISearchDisplayController.h"

#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

UISearchDisplayController::UISearchDisplayController(std::shared_ptr<UISearchBar> searchBar,
                                                     std::weak_ptr<UIViewController> contentsController)
    : searchBar_(std::move(searchBar)), contentsController_(std::move(contentsController)) {}

std::shared_ptr<UISearchDisplayController> UISearchDisplayController::create(
    const std::shared_ptr<UISearchBar>& searchBar, const std::shared_ptr<UIViewController>& contentsController) {
    // Made by make_shared because setActiveAnimated and searchTextDidChange call shared_from_this.
    auto controller = std::make_shared<UISearchDisplayController>(searchBar, contentsController);
    // Only create sets these back links; a controller built with the bare constructor is never
    // told of editing or Cancel.
    if (searchBar) searchBar->displayController_ = controller;
    if (contentsController) contentsController->searchDisplayController_ = controller;
    return controller;
}

std::shared_ptr<UITableView> UISearchDisplayController::searchResultsTableView() {
    // Made on first use, sized to the contents view if it is loaded and to zero otherwise until
    // showResults frames it. The delegate hears of it once.
    if (!resultsTableView_) {
        CGRect frame = CGRectZero;
        if (auto contents = contentsController_.lock(); contents && contents->isViewLoaded()) frame = contents->view()->bounds();
        resultsTableView_ = std::make_shared<UITableView>(frame, UITableViewStyle::Plain);
        resultsTableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        resultsTableView_->setDataSource(resultsDataSource_);
        resultsTableView_->setDelegate(resultsDelegate_);
        if (auto d = delegate_.lock()) d->searchDisplayControllerDidLoadSearchResultsTableView(*this, *resultsTableView_);
    }
    return resultsTableView_;
}

void UISearchDisplayController::setSearchResultsDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
    resultsDataSource_ = std::move(dataSource);
    // Applied at once if the table exists; otherwise it is kept for when the table is made.
    if (resultsTableView_) resultsTableView_->setDataSource(resultsDataSource_);
}

void UISearchDisplayController::setSearchResultsDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
    resultsDelegate_ = std::move(delegate);
    if (resultsTableView_) resultsTableView_->setDelegate(resultsDelegate_);
}

void UISearchDisplayController::setActiveAnimated(bool active, bool animated) {
    // A call that repeats the current state does nothing, so each begin and end reaches the
    // delegate once.
    if (active == active_) return;
    // Holds the controller in case a delegate callback releases it.
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    if (active) {
        if (d) d->searchDisplayControllerWillBeginSearch(*this);
        active_ = true;
        searchBar_->setShowsCancelButtonAnimated(true, animated);
        // Activating with leftover text shows the results at once; with empty text the table waits
        // for the first change.
        if (!searchBar_->text().empty()) showResults(true);
        if (d) d->searchDisplayControllerDidBeginSearch(*this);
        return;
    }
    if (d) d->searchDisplayControllerWillEndSearch(*this);
    active_ = false;
    searchBar_->setShowsCancelButtonAnimated(false, animated);
    // Clears the text before the results are removed, so the next search starts empty.
    searchBar_->setText("");
    // searchField() also wires the bar's parts if that has not happened yet.
    if (auto field = searchBar_->searchField(); field->isFirstResponder()) field->resignFirstResponder();
    showResults(false);
    if (d) d->searchDisplayControllerDidEndSearch(*this);
}

void UISearchDisplayController::searchTextDidChange(const std::string& text) {
    // Activates first, so the delegate hears the search begin before any reload.
    if (!active_) setActiveAnimated(true, true);
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    // With no delegate the table always reloads; a false answer keeps the old rows on screen.
    if (!d || d->searchDisplayControllerShouldReloadTableForSearchString(*this, text)) searchResultsTableView()->reloadData();
    // Empty text hides the table and label; deleting the last character, for example, removes the
    // results.
    showResults(!text.empty());
    showNoResultsIfEmpty();
}

void UISearchDisplayController::showNoResultsIfEmpty() {
    auto table = resultsTableView_;
    // The table counts as shown only while it has a superview; rows are summed across every
    // section.
    const bool shown = table && table->superview();
    long rows = 0;
    if (shown) {
        for (long s = 0; s < table->numberOfSections(); ++s) rows += table->numberOfRowsInSection(s);
    }
    // The label is removed when the table is hidden or any section has a row.
    if (!shown || rows > 0) {
        if (noResultsLabel_) noResultsLabel_->removeFromSuperview();
        return;
    }
    if (!noResultsLabel_) {
        noResultsLabel_ = std::make_shared<UILabel>();
        noResultsLabel_->setText("No Results");
        noResultsLabel_->setFont(UIFont::boldSystemFontOfSize(20));
        noResultsLabel_->setTextColor(UIColor::colorWithWhiteAlpha(0.55, 1));
        noResultsLabel_->setTextAlignment(NSTextAlignment::Center);
    }
    const CGRect frame = table->frame();
    noResultsLabel_->setFrame(CGRectMake(frame.origin.x, frame.origin.y + 100, frame.size.width, 30));
    // Added to the table's superview after the table, so it lies above the table and is not part
    // of its scrolled content.
    if (noResultsLabel_->superview() != table->superview()) table->superview()->addSubview(noResultsLabel_);
}

void UISearchDisplayController::showResults(bool show) {
    auto contents = contentsController_.lock();
    if (!show) {
        if (resultsTableView_ && resultsTableView_->superview()) resultsTableView_->removeFromSuperview();
        if (noResultsLabel_) noResultsLabel_->removeFromSuperview();
        return;
    }
    // Without a contents controller there is no view to cover, so nothing is shown.
    if (!contents) return;
    auto table = searchResultsTableView();
    // An already-shown table keeps its frame; moving the bar later does not reposition it.
    if (table->superview()) return;
    auto view = contents->view();
    // The results cover the list below the search bar.
    const CGRect barFrame = searchBar_->convertRectToView(searchBar_->bounds(), view);
    // Example: a bar at y 64 that is 44 high gives top 108, and a 568-high view then gives a
    // 460-high table. Both values are clamped at 0.
    const CGFloat top = std::max(CGFloat(0), CGRectGetMaxY(barFrame));
    table->setFrame(CGRectMake(0, top, view->bounds().size.width, std::max(CGFloat(0), view->bounds().size.height - top)));
    view->addSubview(table);
}
