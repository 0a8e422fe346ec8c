#pragma once
// A narrow stand-in for the screen the menu opens that is not built yet: the upload list. It is a
// titled screen with a line saying what will be there, the side-menu button when it is in front, and
// nothing else. Replace it with the real screen when it comes.

#include <memory>
#include <string>

#include "UIKit/UILabel.h"
#include "UIKit/UIViewController.h"

namespace standin {

class MenuStandInScreen : public UIViewController {
public:
    MenuStandInScreen(std::string title, std::string message);
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    const std::string& message() const { return message_; }

private:
    std::string message_;
    std::shared_ptr<UILabel> messageLabel_;
};

// The upload list, until it is built.
class BgUploadViewController : public MenuStandInScreen {
public:
    BgUploadViewController();
};

}  // namespace standin
