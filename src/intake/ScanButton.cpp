/*
 * Draws and drives the split scan capsule: a touch-down on either half sets that half's pressed
 * flag, and touch-up or a one-shot hold timer turns the flags into one of three delegate calls.
 * The two flags and the timer pointer are the shared state, and touch-up reads a null timer as a
 * hold that has already fired. Every outline is built in a container inset from the bounds and
 * shifted back by placed. drawRect lays blurred shadows of the two halves under the filled
 * capsule, with a tighter blur for the pressed half. The screen reader gets two elements whose
 * frames are recomputed on each query.
 */
#include "intake/ScanButton.h"

#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIMotionEffect.h"
#include "UIKit/UIWindow.h"
#include "imaging/UIImage+WBImage.h"

namespace {

// containerSize subtracts this twice from each dimension, and placed shifts the paths back by it
// once, so the capsule sits centred in the bounds.
constexpr CGFloat kScanButtonInset = 5;
// Shifts both divider ends right by one point; with dividerTop's +5 and dividerBottom's -5, the
// divider leans 10 points across the container's height.
constexpr CGFloat kScanButtonDividerAdjustment = 1;
// The motion effect moves the centre up to this many points either way on each axis.
constexpr CGFloat kScanButtonTilt = 10;
constexpr double kScanButtonPi = std::numbers::pi;

}  // namespace

// The touch handlers call shared_from_this, so the button is made with make_shared here. Each
// action captures only a weak pointer, so the control's own targets never keep it alive, and a
// handler that runs after release does nothing.
std::shared_ptr<ScanButton> ScanButton::initWithFrame(CGRect frame) {
    auto button = std::make_shared<ScanButton>(frame);
    std::weak_ptr<ScanButton> weak = button;
    button->addTargetEventActionForControlEvents(
        [weak](UIControl&, const UIEvent* event) {
            if (auto self = weak.lock()) self->touchDownEvent(event);
        },
        UIControlEventTouchDown);
    button->addTargetEventActionForControlEvents(
        [weak](UIControl&, const UIEvent* event) {
            if (auto self = weak.lock()) self->touchUpInsideEvent(event);
        },
        UIControlEventTouchUpInside);
    button->addTargetEventActionForControlEvents(
        [weak](UIControl&, const UIEvent* event) {
            if (auto self = weak.lock()) self->touchUpOutsideEvent(event);
        },
        UIControlEventTouchUpOutside);
    return button;
}

ScanButton::ScanButton(CGRect frame) : UIControl(frame) {
    setBackgroundColor(UIColor::clearColor());
    setClipsToBounds(false);
    // Both icons are tinted white once here, so drawRect only has to place them.
    cameraImage_ = UIImageWBImage::imageWithColor(UIImage::imageNamed("camera"), UIColor::whiteColor());
    libraryImage_ = UIImageWBImage::imageWithColor(UIImage::imageNamed("library"), UIColor::whiteColor());
    setupMotionEffect();
}

// Invalidating keeps a pending hold timer from firing at all once the button is gone.
ScanButton::~ScanButton() {
    if (libraryDownTimer_) libraryDownTimer_->invalidate();
}

void ScanButton::setupMotionEffect() {
    auto horizontal = std::make_shared<UIInterpolatingMotionEffect>("center.x", UIInterpolatingMotionEffectType::TiltAlongHorizontalAxis);
    horizontal->setMinimumRelativeValue(-kScanButtonTilt);
    horizontal->setMaximumRelativeValue(kScanButtonTilt);
    auto vertical = std::make_shared<UIInterpolatingMotionEffect>("center.y", UIInterpolatingMotionEffectType::TiltAlongVerticalAxis);
    vertical->setMinimumRelativeValue(-kScanButtonTilt);
    vertical->setMaximumRelativeValue(kScanButtonTilt);
    auto group = std::make_shared<UIMotionEffectGroup>();
    group->setMotionEffects({horizontal, vertical});
    addMotionEffect(group);
}

// Touches

void ScanButton::touchDownEvent(const UIEvent* event) {
    // A touch-down without an event or touch leaves both halves up and does not redraw.
    auto touch = event ? event->anyTouch() : nullptr;
    if (!touch) return;
    const CGPoint location = touch->locationInView(std::static_pointer_cast<UIView>(shared_from_this()));
    // The halves meet at the middle of the button, not along the slanted divider.
    if (location.x < bounds().size.width / 2) {
        cameraDown_ = true;
        FVLogError("Camera");
    } else {
        // A timer left from an earlier press must not cut this hold short.
        cancelLibraryDownTimer();
        std::weak_ptr<ScanButton> weak = std::static_pointer_cast<ScanButton>(shared_from_this());
        // Non-repeating; the closure holds only a weak pointer, and libraryDownTimerTrigger clears
        // libraryDownTimer_ when it runs.
        libraryDownTimer_ = NSTimer::scheduledTimerWithTimeInterval(kLibraryHoldInterval, false, [weak](NSTimer&) {
            if (auto self = weak.lock()) self->libraryDownTimerTrigger();
        });
        FVLogError("Library");
        libraryDown_ = true;
    }
    setNeedsDisplay();
}

void ScanButton::touchUpInsideEvent(const UIEvent*) {
    // The delegate may release the button while handling the tap, so a strong reference holds it
    // until this returns.
    auto keep = shared_from_this();
    auto delegate = delegate_.lock();
    // Read before setHalvesUp clears the flags and the timer. Releasing the right half after 0.4 s
    // finds the timer still set and reports a library tap, and setHalvesUp then cancels the timer.
    // Releasing after 1.2 s finds it null, because the trigger at 1.0 s already reported the
    // cloud, so no second call follows.
    const bool holdFired = !libraryDownTimer_;
    const bool camera = cameraDown_;
    const bool library = libraryDown_ && !holdFired;
    // The halves are raised and redrawn even when no delegate is set; if both flags are set, the
    // camera call wins.
    setHalvesUp();
    if (!delegate) return;
    if (camera) {
        delegate->scanButtonDidTapCameraButton(*this);
    } else if (library) {
        delegate->scanButtonDidTapLibraryButton(*this);
    }
}

// Dragging off and lifting reports nothing and cancels a pending hold, though a hold that already
// fired has reported the cloud.
void ScanButton::touchUpOutsideEvent(const UIEvent*) { setHalvesUp(); }

void ScanButton::setHalvesUp() {
    cameraDown_ = false;
    libraryDown_ = false;
    cancelLibraryDownTimer();
    setNeedsDisplay();
}

void ScanButton::cancelLibraryDownTimer() {
    if (!libraryDownTimer_) return;
    libraryDownTimer_->invalidate();
    libraryDownTimer_.reset();
}

void ScanButton::libraryDownTimerTrigger() {
    auto keep = shared_from_this();
    // Cleared first, so touchUpInsideEvent reads the null timer as a finished hold.
    libraryDownTimer_.reset();
    // A hold that was released or cancelled before the timer fired does nothing.
    if (!libraryDown_) return;
    libraryDown_ = false;
    setNeedsDisplay();
    if (auto delegate = delegate_.lock()) delegate->scanButtonDidTapCloudButton(*this);
}

// Geometry

CGSize ScanButton::containerSize() const {
    // Example: bounds of 200 by 60 give a 190 by 50 container, so the end radius is 25.
    return CGSizeMake(bounds().size.width - 2 * kScanButtonInset, bounds().size.height - 2 * kScanButtonInset);
}

CGPoint ScanButton::dividerTop() const {
    // With the 190-wide container, the top end is at x 101 and dividerBottom's end at x 91, both
    // before placed adds 5.
    return CGPointMake(containerSize().width / 2 + 5 + kScanButtonDividerAdjustment, 0);
}

CGPoint ScanButton::dividerBottom() const {
    const CGSize size = containerSize();
    return CGPointMake(size.width / 2 - 5 + kScanButtonDividerAdjustment, size.height);
}

UIBezierPathPtr ScanButton::placed(UIBezierPathPtr path) const {
    path->applyTransform(CGAffineTransformMakeTranslation(kScanButtonInset, kScanButtonInset));
    return path;
}

// Quarter circles of radius r = H / 2 round the ends; angles run clockwise on screen.
UIBezierPathPtr ScanButton::buttonShape() const {
    // Since r is half the height, the two right-hand arcs share the centre (w - r, r) and form a
    // half circle; for the 190 by 50 container, the end centres are (25, 25) and (165, 25).
    const CGSize size = containerSize();
    const CGFloat w = size.width, h = size.height, r = h / 2;
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(CGPointMake(0, r));
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(r, r), r, kScanButtonPi, 1.5 * kScanButtonPi, true);
    path->addLineToPoint(CGPointMake(w - r, 0));
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(w - r, r), r, 1.5 * kScanButtonPi, 2 * kScanButtonPi, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(w - r, h - r), r, 0, 0.5 * kScanButtonPi, true);
    path->addLineToPoint(CGPointMake(r, h));
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(r, h - r), r, 0.5 * kScanButtonPi, kScanButtonPi, true);
    path->closePath();
    return placed(path);
}

UIBezierPathPtr ScanButton::leftShadowPath() const {
    // The left end cap plus the slanted divider; together with rightShadowPath it covers the
    // capsule, the two meeting along the divider.
    const CGFloat h = containerSize().height, r = h / 2;
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(CGPointMake(0, r));
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(r, r), r, kScanButtonPi, 1.5 * kScanButtonPi, true);
    path->addLineToPoint(dividerTop());
    path->addLineToPoint(dividerBottom());
    path->addLineToPoint(CGPointMake(r, h));
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(r, h - r), r, 0.5 * kScanButtonPi, kScanButtonPi, true);
    path->closePath();
    return placed(path);
}

UIBezierPathPtr ScanButton::rightShadowPath() const {
    const CGSize size = containerSize();
    const CGFloat w = size.width, h = size.height, r = h / 2;
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(dividerTop());
    path->addLineToPoint(CGPointMake(w - r, 0));
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(w - r, r), r, 1.5 * kScanButtonPi, 2 * kScanButtonPi, true);
    path->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(w - r, h - r), r, 0, 0.5 * kScanButtonPi, true);
    path->addLineToPoint(dividerBottom());
    path->addLineToPoint(dividerTop());
    path->closePath();
    return placed(path);
}

// Drawing

// The context has no shadows of its own: the half is drawn black off screen, blurred, and laid
// under the capsule, so that only its blurred rim shows.
void ScanButton::drawShadowOfPath(const UIBezierPath& path, CGFloat blur) const {
    // The bitmap is twice the point size, so the sigma works out to blur pixels: blur 3 gives 3
    // pixels (1.5 points), and blur 1 gives 1 pixel.
    constexpr CGFloat kShadowScale = 2;
    const CGSize size = bounds().size;
    UIGraphicsBeginImageContextWithOptions(size, false, kShadowScale);
    UIColor::blackColor()->setFill();
    UIColor::blackColor()->setStroke();
    path.fill();
    path.stroke();
    auto shape = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    if (!shape) return;
    // Only channel 3, the alpha of the RGBA pixels, is blurred, and on a copy of the bitmap's
    // matrix; the black colour channels give the soft edge its tone.
    cv::Mat pixels = shape->pixels().clone();
    std::vector<cv::Mat> channels;
    cv::split(pixels, channels);
    cv::GaussianBlur(channels[3], channels[3], cv::Size(0, 0), blur / 2 * kShadowScale);
    cv::merge(channels, pixels);
    UIImage::imageWithMat(pixels, CGImagePixelFormat::RGBA, kShadowScale)->drawInRect(CGRectMake(0, 0, size.width, size.height));
}

void ScanButton::drawRect(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // Views here draw straight onto what lies under them, not into a layer of their own: clearing
    // the rectangle would punch a hole through the screen. The clear background leaves it clear.
    CGContextSaveGState(context);
    // The pressed half gets blur 1 instead of 3, a tighter shadow.
    drawShadowOfPath(*leftShadowPath(), cameraDown_ ? 1 : 3);
    drawShadowOfPath(*rightShadowPath(), libraryDown_ ? 1 : 3);
    CGContextRestoreGState(context);

    // This white stroke colour is still current when the divider is stroked below.
    UIColor::whiteColor()->setStroke();
    UIColor::orangeColor()->setFill();
    auto capsule = buttonShape();
    capsule->setLineWidth(3);
    capsule->fill();
    capsule->stroke();

    auto divider = placed([this] {
        auto line = UIBezierPath::bezierPath();
        line->moveToPoint(dividerTop());
        line->addLineToPoint(dividerBottom());
        return line;
    }());
    divider->setLineWidth(1);
    divider->stroke();

    // Icons are placed from the rectangle passed in, a quarter and three quarters across: in a 200
    // by 60 rectangle, a 24 by 24 camera icon lands at (42, 17) and the library icon at (135, 18).
    const CGFloat rw = rect.size.width, rh = rect.size.height;
    if (cameraImage_) {
        const CGSize s = cameraImage_->size();
        cameraImage_->drawAtPoint(CGPointMake(std::round(rw * 0.25 - s.width / 2 + 3) + 1, std::round(rh / 2 - s.height / 2) - 1));
    }
    if (libraryImage_) {
        const CGSize s = libraryImage_->size();
        libraryImage_->drawAtPoint(CGPointMake(std::round(rw * 0.75 - s.width / 2 - 3), std::round(rh / 2 - s.height / 2)));
    }
}

// Accessibility

const std::vector<std::shared_ptr<UIAccessibilityElement>>& ScanButton::accessibleElements() {
    const CGRect b = bounds();
    const CGRect halves[] = {CGRectMake(0, 0, b.size.width / 2, b.size.height),
                             CGRectMake(b.size.width / 2, 0, b.size.width / 2, b.size.height)};
    // Built once, camera first, so element i covers halves[i]; labels are localized when created.
    if (accessibleElements_.empty()) {
        auto self = std::static_pointer_cast<UIView>(shared_from_this());
        for (const char* label : {"Scan from camera", "Scan from library"}) {
            auto element = std::make_shared<UIAccessibilityElement>(self);
            element->setAccessibilityLabel(NSLocalizedString(label));
            element->setIsAccessibilityElement(true);
            element->setAccessibilityTraits(UIAccessibilityTraitButton);
            accessibleElements_.push_back(element);
        }
    }
    // The elements stay the same, but their frames follow the button wherever it has moved (the
    // list lifts it while editing), so that the reader's finger finds the halves where they are.
    for (std::size_t i = 0; i < accessibleElements_.size(); ++i)
        accessibleElements_[i]->setAccessibilityFrame(convertRectToView(halves[i], nullptr));
    return accessibleElements_;
}

long ScanButton::accessibilityElementCount() { return static_cast<long>(accessibleElements().size()); }

std::shared_ptr<UIAccessibilityElement> ScanButton::accessibilityElementAtIndex(long index) {
    const auto& elements = accessibleElements();
    // Indexes outside 0 and 1 give null.
    if (index < 0 || index >= static_cast<long>(elements.size())) return nullptr;
    return elements[static_cast<std::size_t>(index)];
}

long ScanButton::indexOfAccessibilityElement(const std::shared_ptr<UIAccessibilityElement>& element) {
    const auto& elements = accessibleElements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Matched by pointer, so only the elements this button made are found.
        if (elements[i] == element) return static_cast<long>(i);
    }
    return -1;
}

std::string ScanButton::screenDumpDetail() const {
    // Reports the camera half first when both flags are set.
    if (cameraDown_) return "camera half pressed";
    if (libraryDown_) return "library half pressed";
    return "Scan from camera | Scan from library";
}
