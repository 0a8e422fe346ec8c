#pragma once
// A button in a navigation bar or a toolbar: a title, an image, one of the system items, or a
// custom view. The platform's target and action are one function here, called with the item;
// it should hold its owner weakly, since the owner (through its navigation item) holds the item.
// In a bar the item shows as a button view of its own (view()), so it can be hit, tapped and
// given gesture recognizers like any view.

#include <functional>
#include <memory>
#include <string>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

class UIBarButtonItem;
class UIButton;

// The platform's numbers.
enum class UIBarButtonItemStyle : int { Plain = 0, Bordered = 1, Done = 2 };
enum class UIBarButtonSystemItem : int {
    Done = 0, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks,
    Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo, PageCurl,
};

// The name the screen dump and the test driver use for a system item ("Trash", "Action", …).
std::string UIBarButtonSystemItemName(UIBarButtonSystemItem item);

class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
public:
    using Action = std::function<void(UIBarButtonItem&)>;

    static std::shared_ptr<UIBarButtonItem> initWithTitleStyleTargetAction(std::string title, UIBarButtonItemStyle style,
                                                                           Action action);
    static std::shared_ptr<UIBarButtonItem> initWithImageStyleTargetAction(UIImagePtr image, UIBarButtonItemStyle style,
                                                                           Action action);
    static std::shared_ptr<UIBarButtonItem> initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem systemItem,
                                                                                    Action action);
    static std::shared_ptr<UIBarButtonItem> initWithCustomView(UIViewPtr customView);

    UIBarButtonItem() = default;
    UIBarButtonItem(const UIBarButtonItem&) = delete;
    UIBarButtonItem& operator=(const UIBarButtonItem&) = delete;
    virtual ~UIBarButtonItem() = default;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    UIImagePtr image() const { return image_; }
    void setImage(UIImagePtr image);
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle style) { style_ = style; }
    // Set for items made from a system item.
    bool isSystemItem() const { return isSystemItem_; }
    UIBarButtonSystemItem systemItem() const { return systemItem_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    CGFloat width() const { return width_; }
    void setWidth(CGFloat width) { width_ = width; }
    UIViewPtr customView() const { return customView_; }
    void setCustomView(UIViewPtr view);
    UIColorPtr tintColor() const { return tintColor_; }
    void setTintColor(UIColorPtr color) { tintColor_ = std::move(color); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label);
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }

    // Flexible and fixed spaces only take room.
    bool isSpace() const;
    // What a tap does: the action, when the item is enabled.
    void performTap();
    // The view that shows the item in a bar: its custom view, else a button made on first use.
    UIViewPtr view();
    // The item a bar shows with this view, if any.
    static std::shared_ptr<UIBarButtonItem> itemForView(const UIViewPtr& view);

private:
    void updateButton();

    std::string title_;
    UIImagePtr image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
    bool isSystemItem_ = false;
    UIBarButtonSystemItem systemItem_ = UIBarButtonSystemItem::Done;
    bool enabled_ = true;
    long tag_ = 0;
    CGFloat width_ = 0;
    UIViewPtr customView_;
    UIColorPtr tintColor_;
    std::string accessibilityLabel_;
    Action action_;
    std::shared_ptr<UIButton> button_;
};
