#pragma once
// A window: the top of a view tree, with a root controller, a level, and the key window among the
// visible ones. Windows are hidden when made; showing one (makeKeyAndVisible, setHidden(false))
// brings its root controller on screen. The visible windows, lowest level first, are what the app
// shows; a touch goes to the highest window whose hit test finds a view.

#include <memory>
#include <vector>

#include "UIKit/UIView.h"

class UIViewController;

using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

class UIWindow : public UIView {
public:
    // The size of the main screen.
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    UIWindowLevel windowLevel() const { return windowLevel_; }
    void setWindowLevel(UIWindowLevel level) { windowLevel_ = level; }

    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}
    void setHidden(bool hidden) override;

    static std::shared_ptr<UIWindow> keyWindow();
    // The visible windows, lowest level first (windows of one level in the order they were shown).
    static std::vector<std::shared_ptr<UIWindow>> windows();
    // The view that a touch at the screen point reaches: the highest visible window whose hit test
    // finds one.
    static UIViewPtr viewAtScreenPoint(CGPoint point);

private:
    friend class UIView;
    void scheduleLayoutPass();
    void showRootController(bool appearing);

    std::shared_ptr<UIViewController> rootViewController_;
    UIWindowLevel windowLevel_ = UIWindowLevelNormal;
    bool layoutPassScheduled_ = false;
    unsigned long shownOrder_ = 0;
};
