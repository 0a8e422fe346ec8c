#pragma once
// The flash control of the camera screen: a lightning sign and the flash mode's name, in white.
// Each tap moves to the next mode (Auto, On, Off, then Auto again) and tells the delegate, which
// applies the mode to the camera and stores it.

#include <memory>
#include <string>

#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

class FlashView;

class FlashViewDelegate {
public:
    virtual ~FlashViewDelegate() = default;
    virtual void flashViewDidChangeFlashStatus(FlashView& flashView, const std::string& status) = 0;
};

class FlashView : public UIControl {
public:
    FlashView();
    explicit FlashView(CGRect frame);

    // One of the flash constants of Settings; anything else shows as unknown.
    const std::string& flashStatus() const { return flashStatus_; }
    // Shows the status and tells the delegate, whoever set it.
    void setFlashStatus(const std::string& status);
    void loadFlashStatusFromPreferences();
    // The tap's action: the next status of the cycle; an unknown one goes to on.
    void changeState();

    std::weak_ptr<FlashViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<FlashViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The localized name of the status shown.
    std::string labelText() const;

    // Keeps the origin and fits the size to the sign and the name.
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    static UIFontPtr labelFont();
    static UIImagePtr lightningImage();

    std::string flashStatus_;
    std::weak_ptr<FlashViewDelegate> delegate_;
};
