/*
 * Builds a tappable control that shows a title, an image and a background image, each chosen per
 * control state. Values set for a state are looked up with fallbacks through its component states
 * to Normal. Each setter calls updateContent, which copies the current title, colour and image
 * into a label and an image view. Those two views join the button only once they have content and
 * a shared_ptr owns the button. layoutSubviews places image and title side by side, centred in the
 * bounds minus the content insets; sizeThatFits measures the same arrangement.
 */
#include "UIKit/UIButton.h"

#include <algorithm>

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto button = std::make_shared<UIButton>();
    button->buttonType_ = type;
    button->updateContent();
    return button;
}

UIButton::UIButton() : UIButton(CGRectZero) {}

UIButton::UIButton(CGRect frame)
    : UIControl(frame), titleLabel_(std::make_shared<UILabel>()), imageView_(std::make_shared<UIImageView>()) {
    setOpaque(false);
    titleLabel_->setFont(UIFont::systemFontOfSize(15));
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    titleLabel_->setHidden(true);
    imageView_->setHidden(true);
    imageView_->setContentMode(UIViewContentMode::Center);
}

// First tries an exact match with a non-null value. Then it tries the Disabled, Highlighted and
// Selected parts the state contains, in that order. Then it tries Normal, even if null. For
// Disabled|Selected with only Selected set, the Selected value is returned.
template <class T>
T UIButton::lookup(const std::map<UIControlState, T>& table, UIControlState state) {
    if (auto it = table.find(state); it != table.end() && it->second) return it->second;
    // Combined states fall back on their parts, disabled and highlighted first, then normal.
    for (UIControlState part : {UIControlStateDisabled, UIControlStateHighlighted, UIControlStateSelected}) {
        if (!(state & part)) continue;
        if (auto it = table.find(part); it != table.end() && it->second) return it->second;
    }
    if (auto it = table.find(UIControlStateNormal); it != table.end()) return it->second;
    return T{};
}

std::string UIButton::titleForState(UIControlState state) const {
    // Same search as lookup, but any stored string counts, so an empty title set for a state hides
    // the Normal one.
    if (auto it = titles_.find(state); it != titles_.end()) return it->second;
    for (UIControlState part : {UIControlStateDisabled, UIControlStateHighlighted, UIControlStateSelected}) {
        if (!(state & part)) continue;
        if (auto it = titles_.find(part); it != titles_.end()) return it->second;
    }
    auto it = titles_.find(UIControlStateNormal);
    return it == titles_.end() ? std::string() : it->second;
}

void UIButton::setTitleForState(std::string title, UIControlState state) {
    titles_[state] = std::move(title);
    updateContent();
}

UIColorPtr UIButton::titleColorForState(UIControlState state) const {
    if (auto color = lookup(titleColors_, state)) return color;
    // Custom buttons fall back on white; other types fall back on grey or the tint.
    if (buttonType_ == UIButtonType::Custom) return UIColor::whiteColor();
    // System buttons take the tint colour, greyed while disabled.
    if (state & UIControlStateDisabled) return UIColor::colorWithWhiteAlpha(0.5, 0.5);
    return tintColor();
}

void UIButton::setTitleColorForState(UIColorPtr color, UIControlState state) {
    titleColors_[state] = std::move(color);
    updateContent();
}

UIImagePtr UIButton::imageForState(UIControlState state) const { return lookup(images_, state); }

void UIButton::setImageForState(UIImagePtr image, UIControlState state) {
    images_[state] = std::move(image);
    updateContent();
}

UIImagePtr UIButton::backgroundImageForState(UIControlState state) const { return lookup(backgroundImages_, state); }

void UIButton::setBackgroundImageForState(UIImagePtr image, UIControlState state) {
    backgroundImages_[state] = std::move(image);
    updateContent();
}

void UIButton::setContentEdgeInsets(UIEdgeInsets insets) {
    contentEdgeInsets_ = insets;
    setNeedsLayout();
}

void UIButton::setTitleEdgeInsets(UIEdgeInsets insets) {
    titleEdgeInsets_ = insets;
    setNeedsLayout();
}

void UIButton::setImageEdgeInsets(UIEdgeInsets insets) {
    imageEdgeInsets_ = insets;
    setNeedsLayout();
}

void UIButton::updateContent() {
    const std::string title = currentTitle();
    titleLabel_->setText(title);
    titleLabel_->setTextColor(currentTitleColor());
    // Empty titles and null images hide their views, so layout and hit-testing ignore them.
    titleLabel_->setHidden(title.empty());
    auto image = currentImage();
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    attachParts();
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

CGSize UIButton::sizeThatFits(CGSize) const {
    const std::string title = currentTitle();
    // An image of 20×20 and a title of 40×18 with no insets measure 60×20. A background image acts
    // only as a minimum size: one of 80×30 turns this into 80×30. Title and image edge insets are
    // not counted.
    const CGSize titleSize = title.empty() ? CGSizeZero : titleLabel_->sizeThatFits(CGSizeZero);
    const auto image = currentImage();
    const CGSize imageSize = image ? image->size() : CGSizeZero;
    auto background = currentBackgroundImage();
    CGSize size{imageSize.width + titleSize.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
                std::max(imageSize.height, titleSize.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
    if (background) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return size;
}

CGSize UIButton::intrinsicContentSize() const { return sizeThatFits(CGSizeZero); }

void UIButton::attachParts() {
    // The label and image view join the button once they have something to show, as on the
    // platform; not while a subclass is still being constructed.
    if (weak_from_this().expired()) return;
    if (!titleLabel_->text().empty() && !titleLabel_->superview()) addSubview(titleLabel_);
    // Index 0 puts the image beneath the title.
    if (imageView_->image() && !imageView_->superview()) insertSubviewAtIndex(imageView_, 0);
}

void UIButton::layoutSubviews() {
    attachParts();
    UIControl::layoutSubviews();
    const CGRect content = UIEdgeInsetsInsetRect(bounds(), contentEdgeInsets_);
    const auto image = currentImage();
    const CGSize imageSize = image ? image->size() : CGSizeZero;
    const std::string title = currentTitle();
    CGSize titleSize = title.empty() ? CGSizeZero : titleLabel_->sizeThatFits(CGSizeZero);
    // The title gets only the width left after the image, never less than zero.
    titleSize.width = std::min(titleSize.width, std::max(CGFloat(0), content.size.width - imageSize.width));
    // In a 100-point content width with a 20-point image and a 40-point title, x starts at 20, so
    // the image spans 20–40 and the title spans 40–80. Edge insets then shrink each frame after
    // centring.
    CGFloat x = content.origin.x + (content.size.width - imageSize.width - titleSize.width) / 2;
    imageView_->setFrame(UIEdgeInsetsInsetRect(
        CGRectMake(x, content.origin.y + (content.size.height - imageSize.height) / 2, imageSize.width, imageSize.height),
        imageEdgeInsets_));
    x += imageSize.width;
    titleLabel_->setFrame(UIEdgeInsetsInsetRect(
        CGRectMake(x, content.origin.y + (content.size.height - titleSize.height) / 2, titleSize.width, titleSize.height),
        titleEdgeInsets_));
}

void UIButton::drawRect(CGRect rect) {
    // Only the background is drawn here, stretched to the rect passed in; the title and image draw
    // as subviews.
    if (auto background = currentBackgroundImage()) background->drawInRect(rect);
}
