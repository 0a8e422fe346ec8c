/*
 * Draws the flash control and cycles its status. A tap runs changeState, which asks nextStatus for
 * the following constant and passes it to setFlashStatus. setFlashStatus is the one path that
 * stores the status, asks for fresh layout and drawing, and tells the delegate. layoutSubviews
 * sizes the control from the localized name and the lightning sign, and drawRect then places both
 * at fixed left edges, centred vertically.
 */
#include "capture/FlashView.h"

#include "Foundation/NSBundle.h"
#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIGraphics.h"
#include "store/Settings.h"

namespace {

// Left edges of the sign and of the name, in points from the control's left edge.
constexpr CGFloat kImageX = 10;
constexpr CGFloat kLabelX = 30;
// Padding added to the measured content in layoutSubviews: a name of 30 x 17 and a sign 14 wide
// give a frame of 84 x 37.
constexpr CGFloat kExtraWidth = 40;
constexpr CGFloat kExtraHeight = 20;

// Any string that equals none of the three constants shows under the "Unknown" key.
std::string_view labelKeyForStatus(std::string_view status) {
    if (status == kFlashStatusAuto) return "Auto";
    if (status == kFlashStatusOn) return "On";
    if (status == kFlashStatusOff) return "Off";
    return "Unknown";
}

// Auto goes to On, On to Off, Off to Auto; any other string goes to On, so an unknown status joins
// the cycle on the first tap.
std::string_view nextStatus(std::string_view status) {
    if (status == kFlashStatusAuto) return kFlashStatusOn;
    if (status == kFlashStatusOn) return kFlashStatusOff;
    if (status == kFlashStatusOff) return kFlashStatusAuto;
    return kFlashStatusOn;
}

}  // namespace

FlashView::FlashView() : FlashView(CGRectZero) {}

FlashView::FlashView(CGRect frame) : UIControl(frame) {
    setOpaque(false);
    // The action gets the control itself, so it holds no reference that could keep the view alive.
    addTargetActionForControlEvents([](UIControl& control) { static_cast<FlashView&>(control).changeState(); },
                                    UIControlEventTouchUpInside);
}

// The status is stored before the delegate is called, so the delegate reads the new value. The
// delegate is told even when the status has not changed.
void FlashView::setFlashStatus(const std::string& status) {
    flashStatus_ = status;
    setNeedsLayout();
    setNeedsDisplay();
    if (auto delegate = delegate_.lock()) delegate->flashViewDidChangeFlashStatus(*this, flashStatus_);
}

// This goes through setFlashStatus, so the delegate hears about the loaded mode just as it would
// after a tap.
void FlashView::loadFlashStatusFromPreferences() { setFlashStatus(Settings::sharedSettings().flashMode()); }

void FlashView::changeState() { setFlashStatus(std::string(nextStatus(flashStatus_))); }

std::string FlashView::labelText() const { return NSLocalizedString(labelKeyForStatus(flashStatus_)); }

UIFontPtr FlashView::labelFont() { return UIFont::boldSystemFontOfSize(UIFont::systemFontSize()); }

UIImagePtr FlashView::lightningImage() { return UIImage::imageNamed("lightning"); }

void FlashView::layoutSubviews() {
    UIControl::layoutSubviews();
    // The size comes from the localized name in the bold system font. A missing image counts as 0
    // wide.
    const CGSize label = NSStringUIKit::sizeWithFont(labelText(), labelFont());
    auto image = lightningImage();
    const CGFloat imageWidth = image ? image->size().width : 0;
    const CGRect f = frame();
    // Only the size changes; the origin stays where the superview put it.
    setFrame(CGRectMake(f.origin.x, f.origin.y, label.width + imageWidth + kExtraWidth, label.height + kExtraHeight));
}

void FlashView::drawRect(CGRect) {
    // Without a current context there is nothing to draw into.
    if (!UIGraphicsGetCurrentContext()) return;
    const CGRect area = CGRectInset(bounds(), 1, 1);
    // White becomes the current colour here, before the name is drawn, so the text is drawn in
    // white.
    UIColor::whiteColor()->set();
    const std::string text = labelText();
    auto font = labelFont();
    const CGSize label = NSStringUIKit::sizeWithFont(text, font);
    // The name's top sits half its height above the inset area's middle, so the name is centred
    // vertically.
    NSStringUIKit::drawAtPointWithFont(text, CGPointMake(kLabelX, CGRectGetMidY(area) - label.height / 2), font);
    // The sign is white in itself.
    if (auto image = lightningImage()) {
        const CGSize size = image->size();
        // The sign is drawn at its natural size, centred vertically the same way as the name.
        image->drawInRect(CGRectMake(kImageX, CGRectGetMidY(area) - size.height / 2, size.width, size.height));
    }
}
