#pragma once
// The banner: a coloured strip with the message and a close button. Built in code; its height
// follows the message (one line gives 44 points) so that it stays within 100 points at the top.

#include <memory>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class TQNotificationBannerView : public UIView {
public:
    // A banner with its message label and close button.
    static std::shared_ptr<TQNotificationBannerView> bannerView();

    std::shared_ptr<UILabel> messageLabel() const { return messageLabel_; }
    std::shared_ptr<UIButton> closeButton() const { return closeButton_; }

    // The background colour for a request's type.
    void setNotificationType(long type);
    static UIColorPtr successColor();
    static UIColorPtr warningColor();
    static UIColorPtr errorColor();

    CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> messageLabel_;
    std::shared_ptr<UIButton> closeButton_;
};
