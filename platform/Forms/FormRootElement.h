#pragma once
// A whole form: a title, sections, a style (grouped or plain), an appearance, and the class of
// the screen that shows it. Placed in a section of another form, it is a row that opens itself
// as a sub-form: FormViewController::controllerForRoot makes the screen of the named class.

#include <memory>
#include <string>
#include <vector>

#include "Forms/FormLabelElement.h"
#include "Forms/FormSection.h"

class FormRootElement : public FormLabelElement {
public:
    // The class of the toolkit's own form screen.
    static constexpr const char* kDefaultControllerName = "FormViewController";

    FormRootElement() = default;
    explicit FormRootElement(std::string title) { setTitle(std::move(title)); }

    bool isGrouped() const { return grouped_; }
    void setGrouped(bool grouped) { grouped_ = grouped; }
    // The root's own appearance, else that of the form it is a row of, else null.
    std::shared_ptr<FormAppearance> ownAppearance() const;
    void setAppearance(std::shared_ptr<FormAppearance> appearance) { appearance_ = std::move(appearance); }
    // The name under which the screen class is registered (ClassRegistry<FormViewController>).
    const std::string& controllerName() const { return controllerName_; }
    void setControllerName(std::string name) { controllerName_ = std::move(name); }

    const std::vector<std::shared_ptr<FormSection>>& sections() const { return sections_; }
    void addSection(const std::shared_ptr<FormSection>& section);
    void insertSectionAtIndex(const std::shared_ptr<FormSection>& section, std::size_t index);
    void removeSection(const std::shared_ptr<FormSection>& section);
    std::shared_ptr<FormSection> sectionWithIndex(std::size_t index) const;
    // The sections the table shows (those not hidden), in order.
    std::vector<std::shared_ptr<FormSection>> visibleSections() const;
    std::shared_ptr<FormElement> elementWithKey(const std::string& key) const;
    std::shared_ptr<FormSection> sectionWithKey(const std::string& key) const;
    // Every keyed element's value, under its key.
    void fetchValueIntoObject(Value::Dictionary& object) const override;

    std::string displayValue() const override { return ""; }
    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    // Opens the sub-form, then runs the action.
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;

private:
    bool grouped_ = false;
    std::shared_ptr<FormAppearance> appearance_;
    std::string controllerName_ = kDefaultControllerName;
    std::vector<std::shared_ptr<FormSection>> sections_;
};
