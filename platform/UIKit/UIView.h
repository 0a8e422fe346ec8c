#pragma once
// A rectangle on screen, held in memory: geometry, the view tree, layout, hit testing and
// drawing, with nothing shown anywhere.
//
// Geometry is kept as the platform keeps it: bounds (the view's own coordinates), centre (in the
// superview's coordinates) and transform; the frame is derived from them.
//
// Layout: setNeedsLayout marks a view; a view in a window is laid out when the main queue next
// runs (or at once with layoutIfNeeded). UIView::layoutSubviews solves the layout constraints
// that place its subviews; subclasses call it first and then place what they own.
//
// Animations change the model at once, as the platform's model layer does: the animation block is
// called and its changes take effect immediately; the completion (with finished = true) runs on
// the main queue once the duration has passed on the dispatch clock (a test moves the virtual
// clock with RunLoop::main().runFor). An animation with a delay applies its changes when the delay
// has passed, and completes a duration later. Each animation is recorded (duration, delay,
// options, spring values) so that tests can check it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGGeometry.h"
#include "UIKit/CALayer.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIResponder.h"

class UIView;
class UIWindow;
class UIViewController;
class UIGestureRecognizer;
class NSLayoutConstraint;
class UIEvent;
class UIMotionEffect;
class CGContext;

using UIViewPtr = std::shared_ptr<UIView>;

using UIViewAutoresizing = unsigned;
inline constexpr UIViewAutoresizing UIViewAutoresizingNone = 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleLeftMargin = 1 << 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleWidth = 1 << 1;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleRightMargin = 1 << 2;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleTopMargin = 1 << 3;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleHeight = 1 << 4;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleBottomMargin = 1 << 5;

// The platform's numbers.
enum class UIViewContentMode : int {
    ScaleToFill = 0, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
    TopLeft, TopRight, BottomLeft, BottomRight,
};

using UIViewAnimationOptions = unsigned long;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionLayoutSubviews = 1 << 0;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAllowUserInteraction = 1 << 1;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionRepeat = 1 << 3;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAutoreverse = 1 << 4;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveLinear = 3 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionNone = 0 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromRight = 2 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCurlUp = 3 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCurlDown = 4 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCrossDissolve = 5 << 20;

// One animation as it was asked for.
struct UIViewAnimationRecord {
    double duration = 0;
    double delay = 0;
    UIViewAnimationOptions options = 0;
    bool spring = false;
    CGFloat springDamping = 0;             // the damping ratio of a spring animation
    CGFloat initialSpringVelocity = 0;
    std::weak_ptr<UIView> transitionView;  // set for transitionWithView
};

// The value of intrinsicContentSize for a side the view has no size of its own for.
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;

class UIView : public UIResponder {
public:
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    UIView();
    explicit UIView(CGRect frame);
    ~UIView() override;

    // Geometry
    virtual CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform transform);

    // Look
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    UIColorPtr backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(UIColorPtr color);
    // The view's own tint colour, else its superview's; the platform's blue at the top.
    UIColorPtr tintColor() const;
    void setTintColor(UIColorPtr color);
    virtual void tintColorDidChange() {}
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }

    // Accessibility
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    // A few words the screen dump adds after the view's name, for a view whose state a reader of the
    // dump needs (where a handle sits, say). None by default.
    virtual std::string screenDumpDetail() const { return {}; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }

    // Motion effects, kept for tests to read (see UIMotionEffect).
    const std::vector<std::shared_ptr<UIMotionEffect>>& motionEffects() const { return motionEffects_; }
    void addMotionEffect(std::shared_ptr<UIMotionEffect> effect) {
        if (effect) motionEffects_.push_back(std::move(effect));
    }
    void removeMotionEffect(const std::shared_ptr<UIMotionEffect>& effect) { std::erase(motionEffects_, effect); }

    // The view tree. A superview owns its subviews; a subview knows its superview weakly.
    UIViewPtr superview() const { return superview_.lock(); }
    const std::vector<UIViewPtr>& subviews() const { return subviews_; }
    std::shared_ptr<UIWindow> window() const;
    void addSubview(const UIViewPtr& view);
    void insertSubviewAtIndex(const UIViewPtr& view, long index);
    void insertSubviewBelowSubview(const UIViewPtr& view, const UIViewPtr& sibling);
    void insertSubviewAboveSubview(const UIViewPtr& view, const UIViewPtr& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const UIViewPtr& view);
    void sendSubviewToBack(const UIViewPtr& view);
    bool isDescendantOfView(const UIView* view) const;
    bool isDescendantOfView(const UIViewPtr& view) const { return isDescendantOfView(view.get()); }
    // This view or the first descendant (depth first) with the tag.
    UIViewPtr viewWithTag(long tag);
    // Ends editing in the text field inside this view that is editing (forced: whatever its
    // delegate says). True when none is editing any more.
    bool endEditing(bool force);

    // Hooks of the view tree.
    virtual void didAddSubview(const UIViewPtr&) {}
    virtual void willRemoveSubview(const UIViewPtr&) {}
    virtual void willMoveToSuperview(const UIViewPtr&) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(const std::shared_ptr<UIWindow>&) {}
    virtual void didMoveToWindow() {}

    // Coordinates. A null view stands for the window's (the top view's) coordinates.
    CGPoint convertPointToView(CGPoint point, const UIViewPtr& view) const;
    CGPoint convertPointFromView(CGPoint point, const UIViewPtr& view) const;
    CGRect convertRectToView(CGRect rect, const UIViewPtr& view) const;
    CGRect convertRectFromView(CGRect rect, const UIViewPtr& view) const;

    // Hit testing: the deepest visible, interactive view under the point (in this view's
    // coordinates), front to back; nullptr when the point is outside or the view takes no touches.
    virtual UIViewPtr hitTestWithEvent(CGPoint point, const UIEvent* event = nullptr);
    virtual bool pointInsideWithEvent(CGPoint point, const UIEvent* event = nullptr) const;

    // Layout
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    virtual CGSize intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();
    UIViewAutoresizing autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(UIViewAutoresizing mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

    // Constraints installed on this view (as a rule, on the common superview of their items).
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    // The view's own layer, made on first use (see CALayer.h): it mirrors the view's geometry,
    // background, alpha, hidden and clipsToBounds, and adds border, corner radius, shadow and
    // sublayers to the view's drawing.
    CALayerPtr layer() const;

    // Drawing. drawRect: draws into the current context (UIGraphicsGetCurrentContext), in the
    // view's bounds coordinates.
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    virtual void drawRect(CGRect rect);
    // Draws the view and its visible subviews (backgrounds, then drawRect:, then subviews) into the
    // current context, scaled so that the bounds fill the rectangle.
    void drawViewHierarchyInRectAfterScreenUpdates(CGRect rect, bool afterUpdates);

    // Gesture recognizers: the view owns them.
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);

    std::shared_ptr<UIResponder> nextResponder() const override;
    // The controller whose view this is, if any.
    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }

    // Animations
    static void animateWithDurationAnimations(double duration, const Animations& animations);
    static void animateWithDurationAnimationsCompletion(double duration, const Animations& animations,
                                                        Completion completion);
    static void animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                    UIViewAnimationOptions options,
                                                                    const Animations& animations,
                                                                    Completion completion);
    static void animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        double duration, double delay, CGFloat dampingRatio, CGFloat velocity, UIViewAnimationOptions options,
        const Animations& animations, Completion completion);
    static void transitionWithViewDurationOptionsAnimationsCompletion(const UIViewPtr& view, double duration,
                                                                     UIViewAnimationOptions options,
                                                                     const Animations& animations,
                                                                     Completion completion);
    static void performWithoutAnimation(const Animations& actions);
    // True while an animation block runs.
    static bool isAnimating();
    static const std::vector<UIViewAnimationRecord>& recordedAnimations();
    static void clearRecordedAnimations();

protected:
    // The size of the bounds changed: resizes subviews by their masks and asks for layout.
    virtual void boundsSizeDidChange(CGSize oldSize);
    // What the view draws over its subviews, in the same coordinates as drawRect: (the parts the
    // platform keeps in views of its own above the content, such as a table cell's accessory).
    virtual void drawOverSubviews(CGRect) {}

private:
    friend class UIViewController;
    friend class UIWindow;

    void applyAutoresizingMask(CGSize oldSuperSize, CGSize newSuperSize);
    void applyConstraints();
    void insertSubview(const UIViewPtr& view, std::size_t index);
    void detachFromSuperview(bool notify);
    void notifyWindowChange(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow);
    void runLayout();
    CGPoint pointToSuperviewSpace(CGPoint point) const;
    CGPoint pointFromSuperviewSpace(CGPoint point) const;
    CGPoint pointToScreen(CGPoint point) const;
    CGPoint pointFromScreen(CGPoint point) const;
    const UIView* topView() const;
    void drawHierarchy(const std::shared_ptr<CGContext>& context);
    void drawBackground(const std::shared_ptr<CGContext>& context);
    void drawSubviews(const std::shared_ptr<CGContext>& context);
    static void recordAnimation(UIViewAnimationRecord record, const Animations& animations, Completion completion);

    CGRect bounds_ = CGRectZero;
    CGPoint center_ = CGPointZero;
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    CGFloat alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    bool clipsToBounds_ = false;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    bool autoresizesSubviews_ = true;
    bool translatesAutoresizingMask_ = true;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    bool accessibilityElement_ = false;
    long tag_ = 0;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    UIViewAutoresizing autoresizingMask_ = UIViewAutoresizingNone;
    UIColorPtr backgroundColor_;
    UIColorPtr tintColor_;
    std::string accessibilityLabel_;
    std::vector<std::shared_ptr<UIMotionEffect>> motionEffects_;
    std::string accessibilityIdentifier_;
    std::weak_ptr<UIView> superview_;
    std::vector<UIViewPtr> subviews_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
    std::weak_ptr<UIViewController> viewController_;
    mutable CALayerPtr layer_;
};
