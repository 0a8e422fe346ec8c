/*
 * Keeps a form's sections in order and walks them. Each inserted section gets a weak link back to
 * this root, and lookups and value collection go through sections, then elements. As a row, the
 * root shows a disclosure mark and opens its own screen when selected.
 */
#include "Forms/FormRootElement.h"

#include <algorithm>

#include "Forms/FormViewController.h"

std::shared_ptr<FormAppearance> FormRootElement::ownAppearance() const {
    // An appearance set on this root wins over any from enclosing forms. Otherwise the chain of
    // parent roots is climbed until one has an appearance.
    if (appearance_) return appearance_;
    auto parent = rootElement();
    return parent ? parent->ownAppearance() : nullptr;
}

void FormRootElement::addSection(const std::shared_ptr<FormSection>& section) {
    insertSectionAtIndex(section, sections_.size());
}

void FormRootElement::insertSectionAtIndex(const std::shared_ptr<FormSection>& section, std::size_t index) {
    if (!section) return;
    // shared_from_this requires this root to be held by a shared_ptr already, so sections can't be
    // added from a constructor.
    section->rootElement_ = std::static_pointer_cast<FormRootElement>(shared_from_this());
    // An index past the end appends. For example, index 9 with 3 sections inserts at 3.
    sections_.insert(sections_.begin() + static_cast<long>(std::min(index, sections_.size())), section);
}

void FormRootElement::removeSection(const std::shared_ptr<FormSection>& section) {
    // Removes every copy of that pointer. The section's link back to the root is left as it is.
    std::erase(sections_, section);
}

std::shared_ptr<FormSection> FormRootElement::sectionWithIndex(std::size_t index) const {
    return index < sections_.size() ? sections_[index] : nullptr;
}

std::vector<std::shared_ptr<FormSection>> FormRootElement::visibleSections() const {
    std::vector<std::shared_ptr<FormSection>> visible;
    for (const auto& section : sections_) {
        if (!section->isHidden()) visible.push_back(section);
    }
    return visible;
}

std::shared_ptr<FormElement> FormRootElement::elementWithKey(const std::string& key) const {
    for (const auto& section : sections_) {
        // The search is depth first, and an element's own key is checked before its sub-form. The
        // first match in row order wins, and hidden sections and elements are searched too.
        for (const auto& element : section->elements()) {
            if (element->key() == key) return element;
            if (auto sub = std::dynamic_pointer_cast<FormRootElement>(element)) {
                if (auto found = sub->elementWithKey(key)) return found;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<FormSection> FormRootElement::sectionWithKey(const std::string& key) const {
    for (const auto& section : sections_) {
        // Only this root's own sections are searched, not those of sub-forms.
        if (section->key() == key) return section;
    }
    return nullptr;
}

void FormRootElement::fetchValueIntoObject(Value::Dictionary& object) const {
    for (const auto& section : sections_) {
        // Hidden sections and elements are included. A sub-form row adds its own elements through
        // this same override, and a later element with the same key overwrites an earlier one.
        for (const auto& element : section->elements()) element->fetchValueIntoObject(object);
    }
}

std::shared_ptr<UITableViewCell> FormRootElement::cellForTableViewController(FormViewController& controller,
                                                                             UITableView& table) {
    auto cell = FormLabelElement::cellForTableViewController(controller, table);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Default);
    // An accessory set on the element is kept; only None becomes the disclosure mark.
    if (accessoryType() == UITableViewCellAccessoryType::None)
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void FormRootElement::selectedInController(FormViewController& controller, UITableView& table,
                                           const NSIndexPath& indexPath) {
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    controller.displayViewControllerForRoot(std::static_pointer_cast<FormRootElement>(shared_from_this()));
    // The action runs after the sub-form's screen has been pushed or presented.
    if (onSelected()) onSelected()(*this);
}
