#pragma once
// A row with a text field: an optional title on the left, the text on the right (or across the
// row without a title). Each keystroke stores the text and runs onValueChanged; the delegate hears
// the editing begin and end and the return key.

#include "Forms/FormElement.h"
#include "UIKit/UITextField.h"

class FormEntryElement;

class FormEntryElementDelegate {
public:
    virtual ~FormEntryElementDelegate() = default;
    virtual void formEntryDidBeginEditing(FormEntryElement&) {}
    virtual void formEntryDidEndEditing(FormEntryElement&) {}
    // True lets the return key end editing.
    virtual bool formEntryShouldReturn(FormEntryElement&) { return true; }
};

class FormEntryElement : public FormElement {
public:
    FormEntryElement() = default;
    FormEntryElement(std::string title, std::string text, std::string placeholder)
        : FormElement(std::move(title)), textValue_(std::move(text)), placeholder_(std::move(placeholder)) {}

    const std::string& textValue() const { return textValue_; }
    void setTextValue(std::string text) { textValue_ = std::move(text); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType type) { keyboardType_ = type; }
    UITextAutocapitalizationType autocapitalizationType() const { return autocapitalizationType_; }
    void setAutocapitalizationType(UITextAutocapitalizationType type) { autocapitalizationType_ = type; }
    UITextAutocorrectionType autocorrectionType() const { return autocorrectionType_; }
    void setAutocorrectionType(UITextAutocorrectionType type) { autocorrectionType_ = type; }
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType type) { returnKeyType_ = type; }
    // What names the field for accessibility (and the console's tap); the title when empty.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure; }
    std::shared_ptr<FormEntryElementDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FormEntryElementDelegate> delegate) { delegate_ = std::move(delegate); }
    const Action& onValueChanged() const { return onValueChanged_; }
    void setOnValueChanged(Action action) { onValueChanged_ = std::move(action); }

    // The field of the cell last made, while that cell lives.
    std::shared_ptr<UITextField> textField() const { return textField_.lock(); }

    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    // Selecting the row starts editing in its field.
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;
    void fetchValueIntoObject(Value::Dictionary& object) const override;

protected:
    // The text typed into the field; the decimal row reads a number from it.
    virtual void fieldTextDidChange(const std::string& text);
    // What the field shows.
    virtual std::string fieldText() const { return textValue_; }

private:
    class FieldDelegate;
    std::string textValue_;
    std::string placeholder_;
    std::string accessibilityLabel_;
    UIKeyboardType keyboardType_ = UIKeyboardType::Default;
    UITextAutocapitalizationType autocapitalizationType_ = UITextAutocapitalizationType::Sentences;
    UITextAutocorrectionType autocorrectionType_ = UITextAutocorrectionType::Default;
    UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
    bool secure_ = false;
    std::weak_ptr<FormEntryElementDelegate> delegate_;
    Action onValueChanged_;
    std::weak_ptr<UITextField> textField_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
};
