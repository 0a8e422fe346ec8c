/*
 * Builds the banner in code and lays it out by hand: the message label wraps to the left of a
 * 44-point close button, and the background colour is picked from the request's type. Its height,
 * reported through intrinsicContentSize, grows with the wrapped text from a 44-point minimum while
 * layout constraints set its width.
 */
#include "ui/TQNotificationBannerView.h"

#include <algorithm>

#include "UIKit/UIFont.h"
#include "ui/TQNotification.h"

namespace {
constexpr CGFloat kMinimumHeight = 44;
constexpr CGFloat kMargin = 8;
constexpr CGFloat kCloseSide = 44;
}  // namespace

std::shared_ptr<TQNotificationBannerView> TQNotificationBannerView::bannerView() {
    auto view = std::make_shared<TQNotificationBannerView>();
    view->messageLabel_ = std::make_shared<UILabel>();
    // Zero lines means no limit, so a long message wraps over as many lines as it needs.
    view->messageLabel_->setNumberOfLines(0);
    view->messageLabel_->setTextColor(UIColor::whiteColor());
    view->messageLabel_->setFont(UIFont::systemFontOfSize(14));
    view->closeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    view->closeButton_->setAccessibilityLabel("Close");
    view->addSubview(view->messageLabel_);
    view->addSubview(view->closeButton_);
    // A new banner is success-coloured until a request sets its type.
    view->setNotificationType(TQNotificationTypeSuccess);
    return view;
}

UIColorPtr TQNotificationBannerView::successColor() {
    // Each component is a 0 to 255 value scaled to UIKit's 0 to 1 range; alpha 1 makes the strip
    // opaque.
    return UIColor::colorWithRedGreenBlueAlpha(145 / 255.0, 202 / 255.0, 87 / 255.0, 1);
}
UIColorPtr TQNotificationBannerView::warningColor() {
    return UIColor::colorWithRedGreenBlueAlpha(255 / 255.0, 128 / 255.0, 0, 1);
}
UIColorPtr TQNotificationBannerView::errorColor() {
    return UIColor::colorWithRedGreenBlueAlpha(202 / 255.0, 87 / 255.0, 87 / 255.0, 1);
}

void TQNotificationBannerView::setNotificationType(long type) {
    switch (type) {
        case TQNotificationTypeWarning: setBackgroundColor(warningColor()); break;
        case TQNotificationTypeError: setBackgroundColor(errorColor()); break;
        // Any value other than warning or error, unknown ones included, shows as success.
        default: setBackgroundColor(successColor()); break;
    }
}

CGSize TQNotificationBannerView::intrinsicContentSize() const {
    // The message wraps beside the close button; the banner grows with it from the one-line height.
    const CGFloat textWidth = std::max<CGFloat>(bounds().size.width - 2 * kMargin - kCloseSide, 1);
    // The floor of 1 above keeps a banner with no width yet (before its first layout) from asking
    // the label to fit a zero or negative width.
    const CGSize text = messageLabel_ ? messageLabel_->sizeThatFits({textWidth, 0}) : CGSizeZero;
    // Example: a label needing 50 points gives 50 + 16 = 66; one needing 20 gives 36, so the
    // 44-point minimum wins. No intrinsic width, so constraints decide it.
    return {UIViewNoIntrinsicMetric, std::max(kMinimumHeight, text.height + 2 * kMargin)};
}

void TQNotificationBannerView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    // The close button fills the right 44 points and is never taller than 44, even in a taller
    // banner.
    closeButton_->setFrame(CGRectMake(b.size.width - kCloseSide, 0, kCloseSide, std::min(b.size.height, kCloseSide)));
    // The label sits inside an 8-point margin beside the button; both sizes are clamped at 0 for a
    // banner smaller than its margins.
    messageLabel_->setFrame(CGRectMake(kMargin, kMargin, std::max<CGFloat>(b.size.width - 2 * kMargin - kCloseSide, 0),
                                       std::max<CGFloat>(b.size.height - 2 * kMargin, 0)));
}
