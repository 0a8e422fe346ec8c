#pragma once
// The text field inside a search bar. Screens that adjust the bar's layout look for it by its
// class; its editing is reported to the bar's delegate, not to a text-field delegate.

#include "UIKit/UITextField.h"

class UISearchBar;

class UISearchBarTextField : public UITextField {
public:
    using UITextField::UITextField;

    std::shared_ptr<UISearchBar> searchBar() const { return searchBar_.lock(); }

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChangeText(NSRange range, const std::string& replacement) override;
    void didChangeText() override;
    bool shouldReturn() override;
    bool shouldClear() override { return true; }

private:
    friend class UISearchBar;
    std::weak_ptr<UISearchBar> searchBar_;
};
