/*
 * Runs an alert's life in the same way as the action sheet. Buttons are titles indexed by
 * position, the style decides which text fields exist, and show and dismiss keep visible_ in step
 * with a file-wide list of strong pointers. Did-dismiss and the dismiss handler are queued on the
 * main queue, captured with the alert itself.
 */
#include "UIKit/UIAlertView.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "UIKit/UITextField.h"

namespace {
std::vector<std::shared_ptr<UIAlertView>>& openAlerts() {
    static std::vector<std::shared_ptr<UIAlertView>> list;
    return list;
}
}  // namespace

// Every alert starts with a fixed 270 by 120 frame.
UIAlertView::UIAlertView() : UIView(CGRectMake(0, 0, 270, 120)) {}

UIAlertView::UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                         std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : UIAlertView() {
    title_ = std::move(title);
    message_ = std::move(message);
    delegate_ = std::move(delegate);
    // The cancel button is added first, so it gets index 0, and the other titles follow from 1.
    if (!cancelButtonTitle.empty()) cancelButtonIndex_ = addButtonWithTitle(std::move(cancelButtonTitle));
    for (auto& t : otherButtonTitles) addButtonWithTitle(std::move(t));
}

long UIAlertView::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return static_cast<long>(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return "";
    return buttons_[static_cast<std::size_t>(index)];
}

// For example, with the cancel button at 0 and two others, this gives 1. With no cancel button
// (-1) it gives 0, or -1 when there are no buttons.
long UIAlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelButtonIndex_) return i;
    }
    return -1;
}

void UIAlertView::setAlertViewStyle(UIAlertViewStyle style) {
    style_ = style;
    // Changing the style replaces the fields, so earlier fields and any text typed into them are
    // dropped, even when the style stays the same.
    textFields_.clear();
    auto field = [](bool secure) {
        auto f = std::make_shared<UITextField>();
        f->setSecureTextEntry(secure);
        return f;
    };
    switch (style) {
        case UIAlertViewStyle::Default: break;
        case UIAlertViewStyle::SecureTextInput: textFields_.push_back(field(true)); break;
        case UIAlertViewStyle::PlainTextInput: textFields_.push_back(field(false)); break;
        // The login field is at index 0 (plain) and the password field at index 1 (secure).
        case UIAlertViewStyle::LoginAndPasswordInput:
            textFields_.push_back(field(false));
            textFields_.push_back(field(true));
            break;
    }
}

std::shared_ptr<UITextField> UIAlertView::textFieldAtIndex(long index) const {
    if (index < 0 || index >= static_cast<long>(textFields_.size())) return nullptr;
    return textFields_[static_cast<std::size_t>(index)];
}

void UIAlertView::show() {
    // Showing twice is ignored, so the list gets no duplicate and no repeated delegate calls.
    if (visible_) return;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    auto d = delegate_.lock();
    if (d) d->willPresentAlertView(*this);
    visible_ = true;
    openAlerts().push_back(self);
    if (d) d->didPresentAlertView(*this);
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(long index, bool) {
    if (!visible_) return;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, index);
    // Cleared before the list is edited, so a second dismissal returns at once and queues nothing
    // more.
    visible_ = false;
    auto& list = openAlerts();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    // self is captured, so the alert stays alive for the queued calls after it has left the list.
    dispatch_async(dispatch_get_main_queue(), [self, index] {
        if (auto d = self->delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*self, index);
        // The handler is copied before the call, so replacing it from inside stays harmless.
        if (auto handler = self->dismissHandler_) handler(*self, index);
    });
}

void UIAlertView::userTapButtonAtIndex(long index) {
    // Taps on a hidden alert or outside the button range do nothing.
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    // Keeps the alert alive through the delegate call and the dismissal, in case the delegate
    // drops its last reference.
    auto self = shared_from_this();
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndexAnimated(index, true);
}

std::vector<std::shared_ptr<UIAlertView>> UIAlertView::visibleAlertViews() { return openAlerts(); }

// Queues nothing and calls no delegate; it only marks the alerts hidden and empties the list.
void UIAlertView::closeAllWithoutNotifying() {
    for (auto& alert : openAlerts()) alert->visible_ = false;
    openAlerts().clear();
}
