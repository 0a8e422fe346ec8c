/*
 * Runs the recognizer's states by hand: setState decides whether a gesture may leave Possible,
 * sends the actions for each state it reports, and puts the recognizer back to Possible after a
 * final one.
 */
#include "UIKit/UIGestureRecognizer.h"

#include "UIKit/UIView.h"

UIGestureRecognizer::UIGestureRecognizer(Action action) {
    // Empty actions are dropped, so the action loop never calls an empty function.
    if (action) actions_.push_back(std::move(action));
}

void UIGestureRecognizer::addTargetAction(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Disabling mid-gesture cancels it, which sends Cancelled to the actions and resets.
    if (!enabled && (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed)) {
        setState(UIGestureRecognizerState::Cancelled);
    }
}

bool UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    // Keeps the recognizer alive while its actions run, since an action may remove it from its
    // view.
    auto keep = shared_from_this();
    const bool starting = state_ == UIGestureRecognizerState::Possible &&
                          (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Recognized);
    if (starting) {
        auto delegate = delegate_.lock();
        // A refused start passes through Failed only for reset() to see, sends no action, and ends
        // in Possible.
        if (!enabled_ || !view() || (delegate && !delegate->gestureRecognizerShouldBegin(*this))) {
            state_ = UIGestureRecognizerState::Failed;
            reset();
            state_ = UIGestureRecognizerState::Possible;
            return false;
        }
    }
    state_ = state;
    if (state != UIGestureRecognizerState::Possible && state != UIGestureRecognizerState::Failed) {
        // Iterates over a copy, so an action that adds or removes actions does not disturb this
        // loop.
        auto actions = actions_;
        for (const auto& action : actions) action(*this);
    }
    // A final state sends its actions first and then resets, so actions see Ended, Cancelled or
    // Failed only while they run; afterwards state() reads Possible.
    if (state == UIGestureRecognizerState::Ended || state == UIGestureRecognizerState::Cancelled ||
        state == UIGestureRecognizerState::Failed) {
        reset();
        state_ = UIGestureRecognizerState::Possible;
    }
    return true;
}

CGPoint UIGestureRecognizer::locationInView(const std::shared_ptr<UIView>& view) const {
    auto own = view_.lock();
    // Without a view of its own the point is kept as it was set and returned as is; a null view
    // asks for window coordinates, which location_ already is.
    if (!own || !view) return location_;
    return view->convertPointFromView(location_, nullptr);
}

void UIGestureRecognizer::setLocation(CGPoint pointInView) {
    auto own = view_.lock();
    // Stored in window coordinates: for a view placed at (10, 20) in the window with no other
    // offset, setting (5, 5) stores (15, 25).
    location_ = own ? own->convertPointToView(pointInView, nullptr) : pointInView;
}
