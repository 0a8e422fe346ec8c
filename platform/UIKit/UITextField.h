/*
 * Declares the text field, its delegate and the enums that its plain settings use. The delegate's
 * methods all have default bodies, and each should-question defaults to yes, so a delegate
 * overrides only the steps it cares about. The field's protected virtual hooks sit between the
 * editing methods and the delegate. A subclass can override them to answer without a delegate.
 * Most settings are plain stored values that the field's own code never reads.
 */
#pragma once
// A one-line text field. Typing goes to the first responder: a tap (or becomeFirstResponder)
// starts editing, insertText / deleteBackward type as the keyboard does, performReturn is the
// return key. Each keystroke asks the delegate first and then sends UIControlEventEditingChanged.

#include <memory>
#include <string>

#include "UIKit/NSRange.h"
#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"

// The delegate's methods take a UITextField&, so the class is named before the delegate is
// declared.
class UITextField;

// The platform's numbers.
enum class UITextBorderStyle : int { None = 0, Line, Bezel, RoundedRect };
enum class UITextFieldViewMode : int { Never = 0, WhileEditing, UnlessEditing, Always };
enum class UIKeyboardType : int {
    Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress,
    DecimalPad, Twitter, WebSearch,
};
enum class UIReturnKeyType : int { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class UITextAutocapitalizationType : int { None = 0, Words, Sentences, AllCharacters };
enum class UITextAutocorrectionType : int { Default = 0, No, Yes };

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    // A false answer makes becomeFirstResponder fail, and so a tap does nothing.
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) {}
    // A false answer keeps focus in resignFirstResponder. forceResignFirstResponder never asks.
    virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
    virtual void textFieldDidEndEditing(UITextField&) {}
    // The range is in bytes of the UTF-8 text.
    virtual bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField&, NSRange, const std::string&) {
        return true;
    }
    // Asked only when the field has text; false leaves the text as it is.
    virtual bool textFieldShouldClear(UITextField&) { return true; }
    // Its answer decides only whether EditingDidEndOnExit is sent. It does not end editing.
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

class UITextField : public UIControl {
public:
    UITextField();
    explicit UITextField(CGRect frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    UIFontPtr font() const { return font_; }
    // A null font falls back to the 17-point system font, so font_ is never null when sizeThatFits
    // and drawRect dereference it.
    void setFont(UIFontPtr font) { font_ = font ? std::move(font) : UIFont::systemFontOfSize(17); }
    UIColorPtr textColor() const { return textColor_; }
    // A null color falls back to black, for the same reason.
    void setTextColor(UIColorPtr color) { textColor_ = color ? std::move(color) : UIColor::blackColor(); }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment alignment) { textAlignment_ = alignment; }
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle style) { borderStyle_ = style; }
    UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(UITextFieldViewMode mode) { clearButtonMode_ = mode; }
    UIViewPtr leftView() const { return leftView_; }
    void setLeftView(UIViewPtr view);
    UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(UITextFieldViewMode mode) { leftViewMode_ = mode; }
    UIViewPtr rightView() const { return rightView_; }
    void setRightView(UIViewPtr view);
    UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(UITextFieldViewMode mode) { rightViewMode_ = mode; }
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType type) { keyboardType_ = type; }
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType type) { returnKeyType_ = type; }
    UITextAutocapitalizationType autocapitalizationType() const { return autocapitalizationType_; }
    void setAutocapitalizationType(UITextAutocapitalizationType type) { autocapitalizationType_ = type; }
    UITextAutocorrectionType autocorrectionType() const { return autocorrectionType_; }
    void setAutocorrectionType(UITextAutocorrectionType type) { autocorrectionType_ = type; }
    bool isSecureTextEntry() const { return secureTextEntry_; }
    // Like the other plain setters, this takes effect at the next draw and does not request one
    // itself.
    void setSecureTextEntry(bool secure) { secureTextEntry_ = secure; }
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    // When set, becomeFirstResponder empties the text as editing begins.
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
    std::weak_ptr<UITextFieldDelegate> delegate() const { return delegate_; }
    // The field does not own its delegate. Once the delegate is destroyed, every should-hook
    // answers yes and the did-hooks do nothing.
    void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    // True from a successful becomeFirstResponder until resignFirstResponder or
    // forceResignFirstResponder succeeds.
    bool isEditing() const { return editing_; }

    // A disabled field refuses focus, so it cannot be edited.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void forceResignFirstResponder() override;

    // The keyboard.
    bool hasText() const { return !text_.empty(); }
    // Does nothing unless editing and the text is non-empty. Text is appended at the end, through
    // the delegate check.
    void insertText(const std::string& text);
    // Removes the last UTF-8 character, which may be several bytes, as one delete.
    void deleteBackward();
    // The return key: asks textFieldShouldReturn and sends UIControlEventEditingDidEndOnExit.
    void performReturn();
    // The clear button: asks textFieldShouldClear, then empties the field.
    void performClear();

    // A tap only tries to start editing; the result is ignored.
    void performTap() override { becomeFirstResponder(); }
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    // The side views sit at the field's ends, centred on its line.
    void layoutSubviews() override;

protected:
    // Each step of editing asks these; by default they ask the delegate. A search bar's field
    // answers for its bar instead.
    virtual bool shouldBeginEditing();
    virtual void didBeginEditing();
    virtual bool shouldEndEditing();
    virtual void didEndEditing();
    virtual bool shouldChangeText(NSRange range, const std::string& replacement);
    // Empty by default. It runs after each accepted change by typing or clearing, before
    // EditingChanged is sent, but not after setText.
    virtual void didChangeText() {}
    virtual bool shouldReturn();
    virtual bool shouldClear();

private:
    // The one path for keyboard edits: delegate check, replace, redraw, hook, event.
    void replaceText(NSRange range, const std::string& replacement);

    // Held as UTF-8 bytes; ranges given to the delegate count these bytes.
    std::string text_;
    std::string placeholder_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment textAlignment_ = NSTextAlignment::Natural;
    UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
    UITextFieldViewMode clearButtonMode_ = UITextFieldViewMode::Never;
    UIViewPtr leftView_;
    UITextFieldViewMode leftViewMode_ = UITextFieldViewMode::Never;
    UIViewPtr rightView_;
    UITextFieldViewMode rightViewMode_ = UITextFieldViewMode::Never;
    UIKeyboardType keyboardType_ = UIKeyboardType::Default;
    UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
    // Sentences, not None, is the default here.
    UITextAutocapitalizationType autocapitalizationType_ = UITextAutocapitalizationType::Sentences;
    UITextAutocorrectionType autocorrectionType_ = UITextAutocorrectionType::Default;
    bool secureTextEntry_ = false;
    bool clearsOnBeginEditing_ = false;
    bool editing_ = false;
    std::weak_ptr<UITextFieldDelegate> delegate_;
};
