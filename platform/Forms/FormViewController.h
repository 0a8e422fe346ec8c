#pragma once
// The screen of a form: a table (grouped or plain, as the root says) with a row for each element
// of the visible sections, section titles as headers and footers below. The rows are made afresh
// whenever the screen comes on screen, so values changed in a sub-form show on return.
//
// Sub-forms are opened by class name: a screen class registers itself with
// FOLIVO_REGISTER_CLASS(FormViewController, MyFormViewController) and a root names it with
// setControllerName("MyFormViewController"); an unknown name falls back to this class.

#include <memory>
#include <optional>

#include "Forms/FormRootElement.h"
#include "Foundation/ClassRegistry.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

class FormViewController : public UIViewController {
public:
    FormViewController();
    explicit FormViewController(std::shared_ptr<FormRootElement> root);
    ~FormViewController() override;

    // A screen of the root's class showing the root.
    static std::shared_ptr<FormViewController> controllerForRoot(const std::shared_ptr<FormRootElement>& root);

    std::shared_ptr<FormRootElement> root() const { return root_; }
    // Also the screen's title; reloads the table when the view is loaded.
    virtual void setRoot(std::shared_ptr<FormRootElement> root);
    std::shared_ptr<UITableView> tableView();

    // Pushes the controller when the screen is in a navigation controller, else presents it in one.
    void displayViewController(const std::shared_ptr<UIViewController>& controller);
    void displayViewControllerForRoot(const std::shared_ptr<FormRootElement>& root);
    // Back to the form below: pops this screen, or dismisses it when it is a presented root.
    void popToPreviousRootElement();

    std::shared_ptr<FormElement> elementAtIndexPath(const NSIndexPath& indexPath) const;
    std::optional<NSIndexPath> indexPathForElement(const std::shared_ptr<FormElement>& element) const;
    // The cell shown for the element, if it is on screen.
    std::shared_ptr<UITableViewCell> cellForElement(const std::shared_ptr<FormElement>& element);
    // Makes the element's row again.
    void reloadCellForElement(const std::shared_ptr<FormElement>& element);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditingAnimated(bool editing, bool animated) override;

protected:
    // The table's delegate and data source call these; screens may extend them.
    virtual void tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath);
    virtual void tableViewWillDisplayCell(UITableView& table, UITableViewCell& cell, const NSIndexPath& indexPath);

private:
    class TableSource;
    friend class TableSource;

    std::shared_ptr<FormRootElement> root_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<TableSource> source_;
};
