/*
 * Keeps four per-state tables (title, title colour, image, background image) keyed by the whole
 * UIControlState bitmask, and the current* accessors read them with the control's present state().
 * The inherited stateDidChange hook and tintColorDidChange both call updateContent, so the title
 * label and image view are refreshed after each real change of the enabled, selected or
 * highlighted flag and after a tint change. The three inset settings and the two subviews feed
 * sizeThatFits, intrinsicContentSize and layoutSubviews.
 */
#pragma once
// A button: a title, an image and a background image for each control state (a state without its
// own falls back to the normal state's).

#include <map>
#include <string>

#include "UIKit/UIControl.h"
#include "UIKit/UIEdgeInsets.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"

// The platform's numbers.
enum class UIButtonType : int {
    // Only Custom and System get explicit values and the rest count on from System:
    // DetailDisclosure is 2, InfoLight 3, InfoDark 4 and ContactAdd 5. RoundedRect is set to
    // System explicitly, so it is 1 rather than 6.
    Custom = 0, System = 1, DetailDisclosure, InfoLight, InfoDark, ContactAdd,
    RoundedRect = System,
};

class UIButton : public UIControl {
public:
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    // A custom-type button.
    UIButton();
    explicit UIButton(CGRect frame);

    UIButtonType buttonType() const { return buttonType_; }

    std::string titleForState(UIControlState state) const;
    void setTitleForState(std::string title, UIControlState state);
    UIColorPtr titleColorForState(UIControlState state) const;
    void setTitleColorForState(UIColorPtr color, UIControlState state);
    UIImagePtr imageForState(UIControlState state) const;
    void setImageForState(UIImagePtr image, UIControlState state);
    UIImagePtr backgroundImageForState(UIControlState state) const;
    void setBackgroundImageForState(UIImagePtr image, UIControlState state);

    // state() is a bitmask, so a button that is both highlighted and selected looks up key 5
    // (Highlighted 1 | Selected 4), not either single state.
    std::string currentTitle() const { return titleForState(state()); }
    UIColorPtr currentTitleColor() const { return titleColorForState(state()); }
    UIImagePtr currentImage() const { return imageForState(state()); }
    UIImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }

    UIEdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
    void setContentEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
    void setImageEdgeInsets(UIEdgeInsets insets);
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }
    bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }

    // The image and the title side by side, plus the content insets.
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override { updateContent(); }

protected:
    // UIControl calls this only when a flag really changes, so a repeated setHighlighted(true)
    // does not redo the content.
    void stateDidChange() override { updateContent(); }

private:
    template <class T>
    static T lookup(const std::map<UIControlState, T>& table, UIControlState state);
    void updateContent();
    void attachParts();

    UIButtonType buttonType_ = UIButtonType::Custom;
    // A combined state such as Highlighted | Selected is a key of its own, separate from its
    // single-bit parts.
    std::map<UIControlState, std::string> titles_;
    std::map<UIControlState, UIColorPtr> titleColors_;
    std::map<UIControlState, UIImagePtr> images_;
    std::map<UIControlState, UIImagePtr> backgroundImages_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UIEdgeInsets contentEdgeInsets_;
    UIEdgeInsets titleEdgeInsets_;
    UIEdgeInsets imageEdgeInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    bool showsTouchWhenHighlighted_ = false;
};
