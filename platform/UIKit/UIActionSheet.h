#pragma once
// An action sheet: a title and buttons (destructive first, then the others, then cancel, when made
// with all of them). Buttons may carry handlers of their own (the action sheet with callback
// buttons). Like alerts, each sheet answers for itself: a tap tells the delegate
// actionSheetClickedButtonAtIndex and will-dismiss at once; did-dismiss and the button's handler
// follow on the main queue. On a tablet the sheet is a popover without its cancel button: a tap
// outside it (userTapOutside) is the cancel.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

class UIActionSheet;
class UIBarButtonItem;
class UIToolbar;

// The platform's numbers.
enum class UIActionSheetStyle : int { Automatic = -1, Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(UIActionSheet&, long) {}
    virtual void actionSheetCancel(UIActionSheet&) {}
    virtual void willPresentActionSheet(UIActionSheet&) {}
    virtual void didPresentActionSheet(UIActionSheet&) {}
    virtual void actionSheetWillDismissWithButtonIndex(UIActionSheet&, long) {}
    virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet&, long) {}
};

class UIActionSheet : public UIView {
public:
    using Handler = std::function<void()>;

    UIActionSheet();
    // initWithTitle:delegate:cancelButtonTitle:destructiveButtonTitle:otherButtonTitles: (empty titles: none).
    UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate, std::string cancelButtonTitle,
                  std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    std::weak_ptr<UIActionSheetDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle style) { style_ = style; }

    long addButtonWithTitle(std::string title);
    long addButtonWithTitleHandler(std::string title, Handler handler);
    long setCancelButtonWithTitleHandler(std::string title, Handler handler);
    long setDestructiveButtonWithTitleHandler(std::string title, Handler handler);
    std::string buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    long cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(long index) { cancelButtonIndex_ = index; }
    long destructiveButtonIndex() const { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(long index) { destructiveButtonIndex_ = index; }
    long firstOtherButtonIndex() const;

    bool isVisible() const { return visible_; }
    void showInView(const UIViewPtr& view);
    void showFromToolbar(const std::shared_ptr<UIToolbar>& toolbar);
    void showFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>& item, bool animated);
    void showFromRectInViewAnimated(CGRect rect, const UIViewPtr& view, bool animated);
    // Where it was shown from: a bar button item, or a rectangle in a view.
    std::shared_ptr<UIBarButtonItem> shownFromBarButtonItem() const { return anchorItem_.lock(); }
    UIViewPtr shownInView() const { return anchorView_.lock(); }
    void dismissWithClickedButtonIndexAnimated(long index, bool animated);
    void userTapButtonAtIndex(long index);
    void userTapOutside();

    // The open sheets, the latest last.
    static std::vector<std::shared_ptr<UIActionSheet>> visibleActionSheets();
    static void closeAllWithoutNotifying();

private:
    void present();

    std::string title_;
    std::weak_ptr<UIActionSheetDelegate> delegate_;
    UIActionSheetStyle style_ = UIActionSheetStyle::Automatic;
    std::vector<std::string> buttons_;
    std::map<long, Handler> handlers_;
    long cancelButtonIndex_ = -1;
    long destructiveButtonIndex_ = -1;
    std::weak_ptr<UIBarButtonItem> anchorItem_;
    std::weak_ptr<UIView> anchorView_;
    bool visible_ = false;
};
