#pragma once
// One row of a form. An element knows its title, an optional key (under which its value is
// collected by FormRootElement::fetchValueIntoObject) and an action run when the user selects
// the row; each kind makes the cell that shows it and decides what a selection does.
//
// Elements are shared objects: sections own their elements, an element knows its section weakly.
// Actions that refer to the form screen or to the element itself should capture them weakly.

#include <functional>
#include <memory>
#include <string>

#include "Foundation/Value.h"
#include "UIKit/NSIndexPath.h"
#include "UIKit/UITableViewCell.h"

class FormAppearance;
class FormRootElement;
class FormSection;
class FormViewController;
class UITableView;

class FormElement : public std::enable_shared_from_this<FormElement> {
public:
    using Action = std::function<void(FormElement&)>;

    FormElement() = default;
    explicit FormElement(std::string title) : title_(std::move(title)) {}
    FormElement(const FormElement&) = delete;
    FormElement& operator=(const FormElement&) = delete;
    virtual ~FormElement() = default;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // A hidden row takes no place in the table; the element stays in its section.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    // What a selection of the row runs (for the choice elements: a choice made in their list).
    const Action& onSelected() const { return onSelected_; }
    void setOnSelected(Action action) { onSelected_ = std::move(action); }
    // Any object a screen wants to keep with the row.
    const std::shared_ptr<void>& object() const { return object_; }
    void setObject(std::shared_ptr<void> object) { object_ = std::move(object); }
    CGFloat height() const { return height_; }
    void setHeight(CGFloat height) { height_ = height; }

    std::shared_ptr<FormSection> parentSection() const { return parentSection_.lock(); }
    // The root of the form the row is in, if any.
    std::shared_ptr<FormRootElement> rootElement() const;
    // The root's appearance, or the default one.
    std::shared_ptr<FormAppearance> appearance() const;

    // The cell that shows the row; the base shows the title.
    virtual std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table);
    // The user selected the row; the base deselects it and runs the action.
    virtual void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath);
    // Puts the element's value into the dictionary under its key (nothing without a key).
    virtual void fetchValueIntoObject(Value::Dictionary& object) const;

protected:
    // A fresh cell of the style, with the title, the colours and fonts of the appearance.
    std::shared_ptr<UITableViewCell> makeCell(UITableViewCellStyle style, const std::string& identifier) const;

private:
    friend class FormSection;
    std::string title_;
    std::string key_;
    bool enabled_ = true;
    bool hidden_ = false;
    Action onSelected_;
    std::shared_ptr<void> object_;
    CGFloat height_ = 44;
    std::weak_ptr<FormSection> parentSection_;
};
