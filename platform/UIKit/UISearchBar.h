/*
 * Text and placeholder live in the text field, so the bar stores only its prompt, tint, Cancel
 * state and weak links. Neither its delegate nor its display controller is kept alive by the bar.
 * Its two friends reach those links directly.
 */
#pragma once
// A search bar: a text field (a UISearchBarTextField inside the bar's content view) and an
// optional Cancel button. Always 44 points high.

#include <memory>
#include <string>

#include "UIKit/NSRange.h"
#include "UIKit/UIButton.h"
#include "UIKit/UISearchBarTextField.h"
#include "UIKit/UIView.h"

class UISearchBar;
class UISearchDisplayController;

class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    // Each should… answers true by default, so a delegate that overrides nothing never blocks
    // editing.
    virtual bool searchBarShouldBeginEditing(UISearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(UISearchBar&) {}
    virtual bool searchBarShouldEndEditing(UISearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(UISearchBar&) {}
    virtual bool searchBarShouldChangeTextInRangeReplacementText(UISearchBar&, NSRange, const std::string&) { return true; }
    virtual void searchBarTextDidChange(UISearchBar&, const std::string&) {}
    virtual void searchBarSearchButtonClicked(UISearchBar&) {}
    virtual void searchBarCancelButtonClicked(UISearchBar&) {}
};

class UISearchBar : public UIView {
public:
    static constexpr CGFloat kHeight = 44;

    // Made with make_shared only: it wires its own parts when first laid out or asked for them.
    UISearchBar();
    explicit UISearchBar(CGRect frame);

    const std::string& text() const { return textField_->text(); }
    void setText(std::string text) { textField_->setText(std::move(text)); }
    const std::string& placeholder() const { return textField_->placeholder(); }
    void setPlaceholder(std::string placeholder) { textField_->setPlaceholder(std::move(placeholder)); }
    // Stored for callers only; the bar's own layout does not read the prompt.
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
    bool showsCancelButton() const { return showsCancelButton_; }
    void setShowsCancelButton(bool shows) { setShowsCancelButtonAnimated(shows, false); }
    void setShowsCancelButtonAnimated(bool shows, bool animated);
    // Stored only; layoutSubviews does not use the tint.
    UIColorPtr barTintColor() const { return barTintColor_; }
    void setBarTintColor(UIColorPtr color) { barTintColor_ = std::move(color); }
    std::weak_ptr<UISearchBarDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UISearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

    // The bar's parts, for the test driver and the screen dump.
    std::shared_ptr<UISearchBarTextField> searchField();
    std::shared_ptr<UIButton> cancelButton();
    // What the Cancel button does.
    void performCancel();

    // Keeps the proposed width and always answers kHeight; for example, 200 by 10 gives 200 by 44.
    CGSize sizeThatFits(CGSize size) const override { return {size.width, kHeight}; }
    void layoutSubviews() override;

private:
    friend class UISearchBarTextField;
    friend class UISearchDisplayController;
    void attachParts();

    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UISearchBarTextField> textField_;
    std::shared_ptr<UIButton> cancelButton_;
    std::string prompt_;
    bool showsCancelButton_ = false;
    // Set by attachParts so that the wiring happens only once.
    bool attached_ = false;
    UIColorPtr barTintColor_;
    std::weak_ptr<UISearchBarDelegate> delegate_;
    // Set by UISearchDisplayController::create. It is weak because that controller holds the bar
    // strongly.
    std::weak_ptr<UISearchDisplayController> displayController_;
};
