/*
 * Builds a placeholder screen: a white view holding one grey, centred label of the given message,
 * any number of lines, inset by a fixed margin on each side and resizing with the view. The reveal
 * toggle is set up every time the screen is about to appear. The upload subclass only supplies its
 * localized title and message.
 */
#include "menu/MenuStandInScreens.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIColor.h"
#include "ui/UIViewController+FV.h"

namespace standin {

namespace {
constexpr CGFloat kStandInMargin = 20;
constexpr CGFloat kStandInFontSize = 17;
}  // namespace

MenuStandInScreen::MenuStandInScreen(std::string title, std::string message) : message_(std::move(message)) {
    setTitle(std::move(title));
}

void MenuStandInScreen::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(UIColor::whiteColor());
    const CGRect bounds = root->bounds();
    // The label keeps the margin on both sides; for example, a view 320 points wide gives a label
    // 280 wide at x 20.
    messageLabel_ = std::make_shared<UILabel>(
        CGRectMake(kStandInMargin, 0, bounds.size.width - 2 * kStandInMargin, bounds.size.height));
    messageLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextAlignment(NSTextAlignment::Center);
    messageLabel_->setTextColor(UIColor::grayColor());
    messageLabel_->setFont(UIFont::systemFontOfSize(kStandInFontSize));
    messageLabel_->setText(message_);
    root->addSubview(messageLabel_);
}

void MenuStandInScreen::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    UIViewControllerFV::setupRevealToggle(*this);
}

BgUploadViewController::BgUploadViewController()
    : MenuStandInScreen(NSLocalizedString("Uploads"), NSLocalizedString("Follow your documents' upload progress here.")) {}

}  // namespace standin
