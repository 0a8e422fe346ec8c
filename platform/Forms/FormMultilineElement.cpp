#include "Forms/FormMultilineElement.h"

#include "Forms/FormViewController.h"

std::shared_ptr<UITableViewCell> FormMultilineElement::cellForTableViewController(FormViewController&, UITableView&) {
    auto cell = makeCell(UITableViewCellStyle::Value1, "FormMultilineElement");
    const std::string& text = textValue();
    cell->detailTextLabel()->setText(text.substr(0, text.find('\n')));
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Default);
    return cell;
}

void FormMultilineElement::selectedInController(FormViewController& controller, UITableView& table,
                                                const NSIndexPath& indexPath) {
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    // The editor is a one-row form of its own whose entry writes through to this row.
    auto editor = std::make_shared<FormRootElement>(title());
    editor->setGrouped(true);
    if (auto parent = rootElement()) editor->setControllerName(parent->controllerName());
    auto section = std::make_shared<FormSection>();
    editor->addSection(section);
    auto entry = std::make_shared<FormEntryElement>("", textValue(), placeholder());
    entry->setAutocapitalizationType(autocapitalizationType());
    // The field spans the row without a title: the row's title names it.
    entry->setAccessibilityLabel(title());
    std::weak_ptr<FormMultilineElement> weakSelf = std::static_pointer_cast<FormMultilineElement>(shared_from_this());
    entry->setOnValueChanged([weakSelf](FormElement& changed) {
        if (auto self = weakSelf.lock()) {
            self->setTextValue(static_cast<FormEntryElement&>(changed).textValue());
            if (self->onValueChanged()) self->onValueChanged()(*self);
        }
    });
    section->addElement(entry);
    // The editor's root must live as long as its screen; the screen holds it.
    controller.displayViewControllerForRoot(editor);
    if (onSelected()) onSelected()(*this);
}
