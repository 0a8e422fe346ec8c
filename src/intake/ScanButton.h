#pragma once
// The orange capsule that starts a scan. Its left half opens the camera; its right half opens the
// photo library on a tap and the document picker when held for a second. It draws itself, shows the
// pressed half sunk (a smaller shadow), floats with the device's tilt and offers its halves to the
// screen reader as two buttons.

#include <memory>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIAccessibilityElement.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIEvent.h"
#include "UIKit/UIImage.h"

class ScanButton;

class ScanButtonDelegate {
public:
    virtual ~ScanButtonDelegate() = default;
    virtual void scanButtonDidTapCameraButton(ScanButton& button) = 0;
    virtual void scanButtonDidTapLibraryButton(ScanButton& button) = 0;
    virtual void scanButtonDidTapCloudButton(ScanButton& button) = 0;
};

class ScanButton : public UIControl {
public:
    // How long the library half is held before it opens the document picker.
    static constexpr double kLibraryHoldInterval = 1.0;

    // initWithFrame: the button with its touch handling and motion effect.
    static std::shared_ptr<ScanButton> initWithFrame(CGRect frame);
    explicit ScanButton(CGRect frame);
    ~ScanButton() override;

    std::shared_ptr<ScanButtonDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ScanButtonDelegate> delegate) { delegate_ = std::move(delegate); }
    bool cameraDown() const { return cameraDown_; }
    bool libraryDown() const { return libraryDown_; }
    const std::shared_ptr<NSTimer>& libraryDownTimer() const { return libraryDownTimer_; }

    // The control's touch events.
    void touchDownEvent(const UIEvent* event);
    void touchUpInsideEvent(const UIEvent* event);
    void touchUpOutsideEvent(const UIEvent* event);
    // The hold timer fired.
    void libraryDownTimerTrigger();

    // The outlines, in the button's coordinates.
    UIBezierPathPtr buttonShape() const;
    UIBezierPathPtr leftShadowPath() const;
    UIBezierPathPtr rightShadowPath() const;
    CGPoint dividerTop() const;
    CGPoint dividerBottom() const;
    void drawRect(CGRect rect) override;

    // The two halves as the screen reader sees them: "Scan from camera", "Scan from library".
    long accessibilityElementCount();
    std::shared_ptr<UIAccessibilityElement> accessibilityElementAtIndex(long index);
    // -1 for an element that is not one of the two.
    long indexOfAccessibilityElement(const std::shared_ptr<UIAccessibilityElement>& element);

    std::string screenDumpDetail() const override;

private:
    void setupMotionEffect();
    void cancelLibraryDownTimer();
    void setHalvesUp();
    CGSize containerSize() const;
    // The path built in container coordinates, placed where the capsule is drawn.
    UIBezierPathPtr placed(UIBezierPathPtr path) const;
    void drawShadowOfPath(const UIBezierPath& path, CGFloat blur) const;
    const std::vector<std::shared_ptr<UIAccessibilityElement>>& accessibleElements();

    std::weak_ptr<ScanButtonDelegate> delegate_;
    bool cameraDown_ = false;
    bool libraryDown_ = false;
    std::shared_ptr<NSTimer> libraryDownTimer_;
    std::vector<std::shared_ptr<UIAccessibilityElement>> accessibleElements_;
    UIImagePtr cameraImage_;
    UIImagePtr libraryImage_;
};
