/*
 * Holds the three state flags and a list of targets, each an event action paired with an event
 * mask. The flag setters tell subclasses through stateDidChange. The perform* methods play a
 * finger's touch: they set the highlight and send touch events, with a UITouch at a point in the
 * control, to the targets whose masks match.
 */
#include "UIKit/UIControl.h"

#include <algorithm>

#include "UIKit/UIEvent.h"

void UIControl::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    stateDidChange();
}

void UIControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

// Disabled and selected gives 2 | 4 = 6; with every flag clear the result is UIControlStateNormal,
// 0.
UIControlState UIControl::state() const {
    UIControlState s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

void UIControl::addTargetActionForControlEvents(Action action, UIControlEvents events) {
    if (!action) return;
    // A plain Action is wrapped in an EventAction that drops the event, so both kinds share one
    // Target list; a null action is never stored.
    targets_.push_back({[action = std::move(action)](UIControl& control, const UIEvent*) { action(control); }, events});
}

void UIControl::addTargetEventActionForControlEvents(EventAction action, UIControlEvents events) {
    if (action) targets_.push_back({std::move(action), events});
}

void UIControl::removeAllTargetsForControlEvents(UIControlEvents events) {
    // Only the named bits are cleared from each target. A target for TouchDown | TouchUpInside
    // (65) that is asked to drop TouchDown keeps 64 and stays; only targets left with no events
    // are erased.
    for (auto& t : targets_) t.events &= ~events;
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                   targets_.end());
}

UIControlEvents UIControl::allControlEvents() const {
    UIControlEvents all = 0;
    for (const auto& t : targets_) all |= t.events;
    return all;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) { sendActionsForControlEventsWithEvent(events, nullptr); }

void UIControl::sendActionsForControlEventsWithEvent(UIControlEvents events, const UIEvent* event) {
    // The extra owner and the copied list let an action release the control, or add and remove
    // targets, while the loop runs.
    auto keep = shared_from_this();
    auto targets = targets_;
    for (const auto& t : targets) {
        // A target runs when any one of its bits is among the events sent.
        if (t.events & events) t.action(*this, event);
    }
}

void UIControl::performTap() {
    if (!enabled_) return;
    auto keep = std::static_pointer_cast<UIView>(shared_from_this());
    const CGPoint centre = CGPointMake(CGRectGetMidX(bounds()), CGRectGetMidY(bounds()));
    const UIEvent event({std::make_shared<UITouch>(keep, centre)});
    // The highlight is on while TouchDown actions run and off before TouchUpInside actions run.
    setHighlighted(true);
    sendActionsForControlEventsWithEvent(UIControlEventTouchDown, &event);
    setHighlighted(false);
    sendActionsForControlEventsWithEvent(UIControlEventTouchUpInside, &event);
}

void UIControl::performTouchDown(CGPoint location) {
    if (!enabled_) return;
    auto keep = std::static_pointer_cast<UIView>(shared_from_this());
    const UIEvent event({std::make_shared<UITouch>(keep, location)});
    setHighlighted(true);
    sendActionsForControlEventsWithEvent(UIControlEventTouchDown, &event);
}

void UIControl::performTouchUp(CGPoint location) {
    if (!enabled_) return;
    auto keep = std::static_pointer_cast<UIView>(shared_from_this());
    const UIEvent event({std::make_shared<UITouch>(keep, location)});
    setHighlighted(false);
    // With bounds 0, 0, 100, 40, a lift at (120, 10) sends TouchUpOutside.
    const bool inside = CGRectContainsPoint(bounds(), location);
    sendActionsForControlEventsWithEvent(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside, &event);
}
