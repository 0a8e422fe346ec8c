#pragma once
// An alert: a title, a message and buttons (the cancel button first, at index 0, when there is
// one). Shown alerts stay open, the latest on top, until a button closes them; each alert keeps
// its own delegate and its own dismiss handler, so two open alerts never answer for each other.
//
// A tap on a button (userTapButtonAtIndex, played by UITestDriver) tells the delegate
// alertViewClickedButtonAtIndex and alertViewWillDismissWithButtonIndex at once; the alert closes,
// and alertViewDidDismissWithButtonIndex and the dismiss handler follow on the main queue.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

class UIAlertView;
class UITextField;

// The platform's numbers.
enum class UIAlertViewStyle : int { Default = 0, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView&, long) {}
    virtual void alertViewCancel(UIAlertView&) {}
    virtual void willPresentAlertView(UIAlertView&) {}
    virtual void didPresentAlertView(UIAlertView&) {}
    virtual void alertViewWillDismissWithButtonIndex(UIAlertView&, long) {}
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView&, long) {}
    virtual bool alertViewShouldEnableFirstOtherButton(UIAlertView&) { return true; }
};

class UIAlertView : public UIView {
public:
    using DismissHandler = std::function<void(UIAlertView&, long buttonIndex)>;

    UIAlertView();
    // initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles: (an empty cancel title: none).
    UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    std::weak_ptr<UIAlertViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIAlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Runs after the delegate's did-dismiss, for this alert only.
    void setDismissHandler(DismissHandler handler) { dismissHandler_ = std::move(handler); }

    long addButtonWithTitle(std::string title);
    std::string buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    long cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(long index) { cancelButtonIndex_ = index; }
    // The first button that is not the cancel button, or -1.
    long firstOtherButtonIndex() const;
    UIAlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(UIAlertViewStyle style);
    // The text fields of the input styles (null beyond them).
    std::shared_ptr<UITextField> textFieldAtIndex(long index) const;

    bool isVisible() const { return visible_; }
    void show();
    void dismissWithClickedButtonIndexAnimated(long index, bool animated);
    void userTapButtonAtIndex(long index);

    // The open alerts, the one on top last.
    static std::vector<std::shared_ptr<UIAlertView>> visibleAlertViews();
    // Closes every alert without telling anyone (between tests).
    static void closeAllWithoutNotifying();

private:
    std::string title_;
    std::string message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    DismissHandler dismissHandler_;
    std::vector<std::string> buttons_;
    long cancelButtonIndex_ = -1;
    UIAlertViewStyle style_ = UIAlertViewStyle::Default;
    std::vector<std::shared_ptr<UITextField>> textFields_;
    bool visible_ = false;
};
