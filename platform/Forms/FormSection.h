#pragma once
// A group of rows with a title (the header) and a footer text.

#include <memory>
#include <string>
#include <vector>

#include "Forms/FormElement.h"
#include "UIKit/UIView.h"

class FormSection : public std::enable_shared_from_this<FormSection> {
public:
    FormSection() = default;
    explicit FormSection(std::string title) : title_(std::move(title)) {}
    FormSection(const FormSection&) = delete;
    FormSection& operator=(const FormSection&) = delete;
    virtual ~FormSection() = default;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& footer() const { return footer_; }
    void setFooter(std::string footer) { footer_ = std::move(footer); }
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    // A hidden section takes no place in the table.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    UIViewPtr headerView() const { return headerView_; }
    void setHeaderView(UIViewPtr view) { headerView_ = std::move(view); }

    const std::vector<std::shared_ptr<FormElement>>& elements() const { return elements_; }
    // The rows the table shows (the elements not hidden), in order.
    std::vector<std::shared_ptr<FormElement>> visibleElements() const;
    void addElement(const std::shared_ptr<FormElement>& element);
    void insertElementAtIndex(const std::shared_ptr<FormElement>& element, std::size_t index);
    std::shared_ptr<FormElement> removeElementAtIndex(std::size_t index);
    std::shared_ptr<FormRootElement> rootElement() const { return rootElement_.lock(); }

    // Whether the user may delete or move rows (swipe, editing mode).
    virtual bool canDeleteRows() const { return false; }
    virtual bool canMoveRows() const { return false; }
    // The user deleted the row; the section drops the element.
    virtual void userDidRemoveElementAtRow(long row);
    // The user dragged a row to another place in this section; the section moves the element.
    virtual void userDidMoveElementFromRowToRow(long from, long to);

private:
    friend class FormRootElement;
    std::string title_;
    std::string footer_;
    std::string key_;
    bool hidden_ = false;
    UIViewPtr headerView_;
    std::vector<std::shared_ptr<FormElement>> elements_;
    std::weak_ptr<FormRootElement> rootElement_;
};

// A section whose rows the user may reorder and, when allowed, delete.
class FormSortingSection : public FormSection {
public:
    using FormSection::FormSection;

    bool isSortingEnabled() const { return sortingEnabled_; }
    void setSortingEnabled(bool enabled) { sortingEnabled_ = enabled; }
    void setCanDeleteRows(bool can) { canDeleteRows_ = can; }
    bool canDeleteRows() const override { return canDeleteRows_; }
    bool canMoveRows() const override { return sortingEnabled_; }

private:
    bool sortingEnabled_ = true;
    bool canDeleteRows_ = false;
};
