#pragma once
// The skeleton of every list screen: a table whose rows are the objects of one fetched-results
// controller, an empty-state label, the menu button on appearance.
//
// Make a screen with create<Screen>(…): it constructs it and runs the hook initialize(), where a
// screen sets its empty message and flags. A screen returns its fetched-results controller from
// fetchedResultsController(); it may give its own data source and table delegate (subclasses of
// FVTableViewDataSource and FVTableViewDelegate) by overriding makeTableViewDataSource() and
// makeTableViewDelegate(), and its own cell class by overriding registerCells().

#include <memory>
#include <string>

#include "UIKit/UILabel.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"
#include "ui/FVTableViewDataSource.h"
#include "ui/FVTableViewDelegate.h"

class FVTableViewController : public UIViewController,
                              public FVTableViewDataSourceDelegate,
                              public FVTableViewDelegateDelegate {
public:
    // The reuse identifier of the table's cells unless a screen names its own.
    static constexpr const char* kCellIdentifier = "Cell";

    template <class Screen, class... Args>
    static std::shared_ptr<Screen> create(Args&&... args) {
        auto screen = std::make_shared<Screen>(std::forward<Args>(args)...);
        screen->initialize();
        return screen;
    }

    FVTableViewController() = default;
    ~FVTableViewController() override;

    // The instance hook of the initializers: the base makes the screen a main screen.
    virtual void initialize();

    // The table and its helpers, made when the view loads unless set before.
    std::shared_ptr<UITableView> tableView();
    void setTableView(std::shared_ptr<UITableView> tableView) { tableView_ = std::move(tableView); }
    const std::shared_ptr<FVTableViewDataSource>& tableViewDataSource() const { return tableViewDataSource_; }
    void setTableViewDataSource(std::shared_ptr<FVTableViewDataSource> dataSource) { tableViewDataSource_ = std::move(dataSource); }
    const std::shared_ptr<FVTableViewDelegate>& tableViewDelegate() const { return tableViewDelegate_; }
    void setTableViewDelegate(std::shared_ptr<FVTableViewDelegate> delegate) { tableViewDelegate_ = std::move(delegate); }

    virtual std::string emptyViewMessage() const { return emptyViewMessage_; }
    void setEmptyViewMessage(std::string message) { emptyViewMessage_ = std::move(message); }
    // The empty-state label, made (and put centred in the view) on first use.
    std::shared_ptr<UILabel> emptyView();
    bool isMainViewController() const { return isMainViewController_; }
    void setIsMainViewController(bool main) { isMainViewController_ = main; }
    bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelectionOnViewWillAppear_ = clears; }

    // The screen's fetched results, fetched already; none in the base.
    virtual std::shared_ptr<NSFetchedResultsController> fetchedResultsController() { return nullptr; }
    // Asks the hook once and gives that one controller to the data source and the table delegate.
    void setupFetchedResultsController();

    void updateEmptyView(long count);
    void showEmptyView(bool show);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void setEditingAnimated(bool editing, bool animated) override;

    // FVTableViewDataSourceDelegate: the cell shows the object (FVTableViewCell::setModel).
    void tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                    const std::shared_ptr<NSManagedObject>& object) override;
    void tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) override;

protected:
    virtual UITableViewStyle tableViewStyle() const { return UITableViewStyle::Plain; }
    virtual std::shared_ptr<FVTableViewDataSource> makeTableViewDataSource();
    virtual std::shared_ptr<FVTableViewDelegate> makeTableViewDelegate();
    // Registers FVTableViewCell under the data source's cell identifier.
    virtual void registerCells(UITableView& tableView);

private:
    long fetchedObjectCount() const;

    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<FVTableViewDataSource> tableViewDataSource_;
    std::shared_ptr<FVTableViewDelegate> tableViewDelegate_;
    std::string emptyViewMessage_;
    std::shared_ptr<UILabel> emptyView_;
    bool isMainViewController_ = false;
    bool clearsSelectionOnViewWillAppear_ = false;
};
