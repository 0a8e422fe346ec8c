/*
 * Builds an entry row's cell: a fresh text field per cell, laid out beside or instead of the
 * title. The field reports edits through a weakly bound target action, and editing events through
 * one delegate object the element owns; the element keeps only a weak reference to the last field,
 * so selecting the row can focus it while the cell lives. Typed text goes through the virtual
 * fieldTextDidChange.
 */
#include "Forms/FormEntryElement.h"

#include "Forms/FormAppearance.h"
#include "UIKit/UITableView.h"

namespace {

constexpr CGFloat kMargin = 15;
constexpr CGFloat kTitleWidth = 110;

// Places the field beside the title, or across the row without one.
class FormEntryCell : public UITableViewCell {
public:
    FormEntryCell(std::shared_ptr<UITextField> field, bool hasTitle)
        : UITableViewCell(UITableViewCellStyle::Default, "FormEntryElement"), field_(std::move(field)), hasTitle_(hasTitle) {
        contentView()->addSubview(field_);
    }
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        const CGRect content = contentView()->bounds();
        // With a title the field starts at 125; on a 320-wide content view it is 180 wide, or 290
        // without a title, never below 0.
        const CGFloat x = hasTitle_ ? kMargin + kTitleWidth : kMargin;
        if (hasTitle_) textLabel()->setFrame(CGRectMake(kMargin, 0, kTitleWidth - 5, content.size.height));
        field_->setFrame(CGRectMake(x, 0, std::max<CGFloat>(0, content.size.width - x - kMargin), content.size.height));
    }

private:
    std::shared_ptr<UITextField> field_;
    bool hasTitle_;
};

}  // namespace

class FormEntryElement::FieldDelegate : public UITextFieldDelegate {
public:
    // Weak, so the element that owns this delegate does not own itself.
    explicit FieldDelegate(std::weak_ptr<FormEntryElement> element) : element_(std::move(element)) {}
    void textFieldDidBeginEditing(UITextField&) override {
        if (auto e = element_.lock(); e && e->delegate()) e->delegate()->formEntryDidBeginEditing(*e);
    }
    void textFieldDidEndEditing(UITextField&) override {
        if (auto e = element_.lock(); e && e->delegate()) e->delegate()->formEntryDidEndEditing(*e);
    }
    bool textFieldShouldReturn(UITextField& field) override {
        auto e = element_.lock();
        // Return ends editing when the element is gone, has no delegate, or the delegate agrees;
        // only then does the field give up focus.
        const bool ends = !e || !e->delegate() || e->delegate()->formEntryShouldReturn(*e);
        if (ends) field.resignFirstResponder();
        return ends;
    }

private:
    std::weak_ptr<FormEntryElement> element_;
};

std::shared_ptr<UITableViewCell> FormEntryElement::cellForTableViewController(FormViewController&, UITableView&) {
    const auto look = appearance();
    auto field = std::make_shared<UITextField>();
    field->setText(fieldText());
    field->setPlaceholder(placeholder_);
    field->setFont(look->entryFont);
    field->setTextColor(isEnabled() ? look->valueColorEnabled : look->valueColorDisabled);
    field->setTextAlignment(look->entryAlignment);
    field->setKeyboardType(keyboardType_);
    field->setAutocapitalizationType(autocapitalizationType_);
    field->setAutocorrectionType(autocorrectionType_);
    field->setReturnKeyType(returnKeyType_);
    field->setSecureTextEntry(secure_);
    field->setEnabled(isEnabled());
    // An explicit label wins; otherwise the title names the field, and with neither it stays
    // unset.
    if (!accessibilityLabel_.empty()) {
        field->setAccessibilityLabel(accessibilityLabel_);
    } else if (!title().empty()) {
        field->setAccessibilityLabel(title());
    }

    auto self = std::static_pointer_cast<FormEntryElement>(shared_from_this());
    // Made once and reused by every cell the element builds.
    if (!fieldDelegate_) fieldDelegate_ = std::make_shared<FieldDelegate>(self);
    field->setDelegate(fieldDelegate_);
    std::weak_ptr<FormEntryElement> weakSelf = self;
    // Weak capture so the field does not keep the element alive.
    field->addTargetActionForControlEvents(
        [weakSelf](UIControl& control) {
            if (auto element = weakSelf.lock()) element->fieldTextDidChange(static_cast<UITextField&>(control).text());
        },
        UIControlEventEditingChanged);
    textField_ = field;

    // Room for the title is left only when there is one.
    auto cell = std::make_shared<FormEntryCell>(field, !title().empty());
    cell->textLabel()->setText(title());
    cell->textLabel()->setFont(look->labelFont);
    cell->textLabel()->setTextColor(isEnabled() ? look->labelColorEnabled : look->labelColorDisabled);
    cell->setBackgroundColor(isEnabled() ? look->cellBackgroundColorEnabled : look->cellBackgroundColorDisabled);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    return cell;
}

void FormEntryElement::fieldTextDidChange(const std::string& text) {
    // Keeps the element alive until the action returns, even if the action drops the row from its
    // section.
    auto keep = shared_from_this();
    textValue_ = text;
    if (onValueChanged_) onValueChanged_(*this);
}

void FormEntryElement::selectedInController(FormViewController&, UITableView& table, const NSIndexPath& indexPath) {
    // No animation since the field takes focus at once; nothing is focused if the cell's field is
    // gone.
    table.deselectRowAtIndexPathAnimated(indexPath, false);
    if (auto field = textField()) field->becomeFirstResponder();
    if (onSelected()) onSelected()(*this);
}

void FormEntryElement::fetchValueIntoObject(Value::Dictionary& object) const {
    if (!key().empty()) object[key()] = Value(textValue_);
}
