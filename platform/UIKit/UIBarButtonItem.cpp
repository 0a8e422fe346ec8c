/*
 * Builds bar items from a title, an image, a system item or a custom view, and gives each one a
 * view a bar can place and tap. view() makes the view on first call: the custom view if there is
 * one, else a BarItemButton. It ties that view back to its item through a weak associated object,
 * so itemForView can find the item from the view. Setters that change what the button shows call
 * updateButton, which does nothing until view() has made the button. Taps run performTap, which
 * calls the stored action only while the item is enabled.
 */
#include "UIKit/UIBarButtonItem.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "UIKit/ControlGlyphs.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIGraphics.h"

std::string UIBarButtonSystemItemName(UIBarButtonSystemItem item) {
    static const char* const kNames[] = {
        "Done",   "Cancel",  "Edit",      "Save",   "Add",  "FlexibleSpace", "FixedSpace", "Compose",
        "Reply",  "Action",  "Organize",  "Bookmarks", "Search", "Refresh",  "Stop",       "Camera",
        "Trash",  "Play",    "Pause",     "Rewind", "FastForward", "Undo",   "Redo",       "PageCurl",
    };
    // Indexes follow the enum's order, so a value outside the table's 24 names gives an empty
    // string rather than reading past the array.
    const auto index = static_cast<std::size_t>(item);
    return index < std::size(kNames) ? kNames[index] : "";
}

namespace {
// The titles the platform shows for the system items that have words; the others are icons.
std::string systemItemTitle(UIBarButtonSystemItem item) {
    // Icon-only system items get an empty title, so the button draws their glyph and updateButton
    // falls back to the item name for accessibility.
    switch (item) {
        case UIBarButtonSystemItem::Done: return "Done";
        case UIBarButtonSystemItem::Cancel: return "Cancel";
        case UIBarButtonSystemItem::Edit: return "Edit";
        case UIBarButtonSystemItem::Save: return "Save";
        case UIBarButtonSystemItem::Undo: return "Undo";
        case UIBarButtonSystemItem::Redo: return "Redo";
        default: return "";
    }
}
}  // namespace

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithTitleStyleTargetAction(std::string title,
                                                                                 UIBarButtonItemStyle style, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithImageStyleTargetAction(UIImagePtr image,
                                                                                 UIBarButtonItemStyle style, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

// Only the Done item gets the Done style; every other system item, spaces included, is Bordered.
std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem systemItem,
                                                                                          Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->isSystemItem_ = true;
    item->systemItem_ = systemItem;
    item->title_ = systemItemTitle(systemItem);
    item->style_ = systemItem == UIBarButtonSystemItem::Done ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered;
    item->action_ = std::move(action);
    return item;
}

// No action is set, so performTap on such an item does nothing until setAction is called.
std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithCustomView(UIViewPtr customView) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->customView_ = std::move(customView);
    return item;
}

void UIBarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    updateButton();
}

void UIBarButtonItem::setImage(UIImagePtr image) {
    image_ = std::move(image);
    updateButton();
}

void UIBarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    updateButton();
}

// Not followed by updateButton: view() checks customView_ before the button, so the next call
// returns this view instead.
void UIBarButtonItem::setCustomView(UIViewPtr view) { customView_ = std::move(view); }

void UIBarButtonItem::setAccessibilityLabel(std::string label) {
    accessibilityLabel_ = std::move(label);
    updateButton();
}

bool UIBarButtonItem::isSpace() const {
    return isSystemItem_ && (systemItem_ == UIBarButtonSystemItem::FlexibleSpace || systemItem_ == UIBarButtonSystemItem::FixedSpace);
}

// The strong reference and the copied function keep both the item and the running action alive
// even if the action drops the last owner or replaces action_ mid-call.
void UIBarButtonItem::performTap() {
    if (!enabled_ || !action_) return;
    auto keep = shared_from_this();
    auto action = action_;
    action(*this);
}

namespace {
constexpr const char* kItemKey = "UIBarButtonItem";

// The button that shows an item in a bar. As on the platform, its title, its image (used as a
// template: its shape in the colour) and a system item's icon take the tint colour, or grey while
// the item is disabled.
class BarItemButton : public UIButton {
public:
    // Set only for system items that ControlGlyphs can draw; drawRect uses it when there is no
    // image and no title.
    void setSystemItem(std::optional<UIBarButtonSystemItem> item) {
        systemItem_ = item;
        setNeedsDisplay();
    }

    // Normal titles take the tint colour and disabled ones a half-transparent grey; drawRect reads
    // the same colour for images and glyphs, so they grey out together.
    void updateColours() {
        setTitleColorForState(tintColor(), UIControlStateNormal);
        setTitleColorForState(UIColor::colorWithWhiteAlpha(0.5, 0.5), UIControlStateDisabled);
    }

    void tintColorDidChange() override { updateColours(); }

    // UIButton's layout shows the image view whenever there is an image; hiding it after that call
    // means only the tinted copy from drawRect appears.
    void layoutSubviews() override {
        UIButton::layoutSubviews();
        // The image is drawn here in the title's colour, not as it is stored.
        imageView()->setHidden(true);
    }

    void drawRect(CGRect rect) override {
        UIButton::drawRect(rect);
        auto context = UIGraphicsGetCurrentContext();
        if (!context) return;
        auto colour = currentTitleColor();
        if (!colour) colour = tintColor();
        // The tinted image fills the frame layout gave the hidden image view, so it sits where
        // UIButton would have placed the original.
        if (auto image = currentImage()) {
            templateImage(image, colour->CGColor())->drawInRect(imageView()->frame());
        } else if (systemItem_ && currentTitle().empty()) {
            ControlGlyphs::drawBarItem(context, *systemItem_, bounds(), colour->CGColor());
        }
    }

private:
    // Keeps each pixel's coverage and replaces its colour. With a colour alpha of 0.5, a pixel of
    // alpha 200 becomes the tint at alpha 100. Images without a CGImage or an alpha channel come
    // back unchanged.
    static UIImagePtr templateImage(const UIImagePtr& image, CGColor colour) {
        const auto& cg = image->CGImage();
        if (!cg || !cg->hasAlpha()) return image;
        cv::Mat pixels = cg->pixels().clone();
        const auto r = static_cast<std::uint8_t>(std::lround(std::clamp(colour.red, 0.0, 1.0) * 255));
        const auto g = static_cast<std::uint8_t>(std::lround(std::clamp(colour.green, 0.0, 1.0) * 255));
        const auto b = static_cast<std::uint8_t>(std::lround(std::clamp(colour.blue, 0.0, 1.0) * 255));
        const double a = std::clamp(colour.alpha, 0.0, 1.0);
        pixels.forEach<cv::Vec4b>([&](cv::Vec4b& p, const int*) {
            p = cv::Vec4b(r, g, b, static_cast<std::uint8_t>(std::lround(p[3] * a)));
        });
        return UIImage::imageWithMat(pixels, CGImagePixelFormat::RGBA, image->scale(), image->imageOrientation());
    }

    std::optional<UIBarButtonSystemItem> systemItem_;
};

}  // namespace

// Gives null for a null view, a view no item has claimed, or one whose item has been destroyed,
// since the association holds the item only weakly.
std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemForView(const UIViewPtr& view) {
    if (!view) return nullptr;
    auto slot = std::static_pointer_cast<std::weak_ptr<UIBarButtonItem>>(view->associatedObject(kItemKey));
    return slot ? slot->lock() : nullptr;
}

UIViewPtr UIBarButtonItem::view() {
    // shared_from_this requires that a shared_ptr owns the item, as every init* factory ensures.
    std::weak_ptr<UIBarButtonItem> weakSelf = shared_from_this();
    if (customView_) {
        // A custom view already tied to a live item keeps that item; only an unclaimed view, or
        // one whose item has died, is re-tied.
        if (!itemForView(customView_)) customView_->setAssociatedObject(kItemKey, std::make_shared<std::weak_ptr<UIBarButtonItem>>(weakSelf));
        return customView_;
    }
    if (!button_) {
        auto button = std::make_shared<BarItemButton>();
        button->updateColours();
        if (isSystemItem_ && ControlGlyphs::hasGlyph(systemItem_)) button->setSystemItem(systemItem_);
        button_ = button;
        // The button is owned by the item, so both this association and the tap handler hold the
        // item weakly to avoid a cycle that would keep both alive.
        button_->setAssociatedObject(kItemKey, std::make_shared<std::weak_ptr<UIBarButtonItem>>(weakSelf));
        button_->addTargetActionForControlEvents(
            [weakSelf](UIControl&) {
                if (auto item = weakSelf.lock()) item->performTap();
            },
            UIControlEventTouchUpInside);
        updateButton();
    }
    return button_;
}

void UIBarButtonItem::updateButton() {
    if (!button_) return;
    button_->setTitleForState(title_, UIControlStateNormal);
    button_->setImageForState(image_, UIControlStateNormal);
    button_->setEnabled(enabled_);
    std::string label = accessibilityLabel_;
    // An explicit label wins. An untitled system item is labelled by its name, such as "Trash".
    if (label.empty() && title_.empty() && isSystemItem_) label = UIBarButtonSystemItemName(systemItem_);
    button_->setAccessibilityLabel(label);
    // The origin is kept and the height fixed at 44. A width set with setWidth wins; otherwise the
    // fitted width plus 16, at least 44: a 50-point fit gives 66, a 20-point fit gives 44.
    const CGSize size = button_->sizeThatFits(CGSizeZero);
    button_->setFrame(CGRectMake(button_->frame().origin.x, button_->frame().origin.y,
                                 width_ > 0 ? width_ : std::max(CGFloat(44), size.width + 16), 44));
}
