#pragma once
// Gesture recognizers. There are no touches here: a test (through UITestDriver) plays the
// gesture by setting where it happens and moving the recognizer through its states, as the
// platform's touch handling would. Each state a gesture passes through (began, changed, ended or
// recognized, cancelled) sends the actions; a gesture that is about to begin asks the delegate's
// gestureRecognizerShouldBegin first and fails when refused. After the end the recognizer is
// possible again.

#include <functional>
#include <memory>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

class UIView;
class UIGestureRecognizer;

// The platform's numbers.
enum class UIGestureRecognizerState : int {
    Possible = 0, Began, Changed, Ended, Cancelled, Failed,
    Recognized = Ended,
};

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                                   UIGestureRecognizer&) {
        return false;
    }
};

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    // The target and action of the platform, in one: called with the recognizer.
    using Action = std::function<void(UIGestureRecognizer&)>;

    explicit UIGestureRecognizer(Action action = {});
    virtual ~UIGestureRecognizer() = default;
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

    void addTargetAction(Action action);
    void removeAllTargets() { actions_.clear(); }

    UIGestureRecognizerState state() const { return state_; }
    // Moves to the state and sends the actions, as the touch handling does. Continuous gestures go
    // Began, Changed…, Ended; discrete ones (taps, swipes) go straight to Recognized. Returns false
    // when the gesture could not begin (disabled, no view, or refused by the delegate).
    bool setState(UIGestureRecognizerState state);

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::weak_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // Where the gesture is, in the coordinates of the view given (null: the window).
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
    // Sets where the gesture is, in the coordinates of the recognizer's view as it is now. The
    // point is kept in the window's coordinates, as a finger stays where it is when the view
    // under it moves.
    void setLocation(CGPoint pointInView);
    virtual long numberOfTouches() const { return numberOfTouches_; }
    void setNumberOfTouches(long touches) { numberOfTouches_ = touches; }

    // True for taps, swipes: they are recognized in one step.
    virtual bool isDiscrete() const { return false; }

protected:
    // Called when the recognizer goes back to Possible after a gesture.
    virtual void reset() {}

private:
    friend class UIView;
    std::vector<Action> actions_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    CGPoint location_ = CGPointZero;  // in the window's coordinates while there is a view
    long numberOfTouches_ = 1;
};
