#pragma once
// Controls: views that send actions for control events. A target and action of the platform are
// one function here; it gets the control. Write it with a weak capture of its owner when the owner
// holds the control, or the two keep each other alive.

#include <functional>
#include <vector>

#include "UIKit/UIView.h"

class UIEvent;

using UIControlEvents = unsigned long;
inline constexpr UIControlEvents UIControlEventTouchDown = 1 << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1 << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1 << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1 << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1 << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1 << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1 << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1 << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1 << 8;
inline constexpr UIControlEvents UIControlEventValueChanged = 1 << 12;
inline constexpr UIControlEvents UIControlEventEditingDidBegin = 1 << 16;
inline constexpr UIControlEvents UIControlEventEditingChanged = 1 << 17;
inline constexpr UIControlEvents UIControlEventEditingDidEnd = 1 << 18;
inline constexpr UIControlEvents UIControlEventEditingDidEndOnExit = 1 << 19;
inline constexpr UIControlEvents UIControlEventAllTouchEvents = 0x00000FFF;
inline constexpr UIControlEvents UIControlEventAllEditingEvents = 0x000F0000;
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFF;

using UIControlState = unsigned long;
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1 << 0;
inline constexpr UIControlState UIControlStateDisabled = 1 << 1;
inline constexpr UIControlState UIControlStateSelected = 1 << 2;

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl&)>;
    // An action that also hears the event (the platform's action:forEvent:); null when the events
    // were sent without one.
    using EventAction = std::function<void(UIControl&, const UIEvent*)>;

    using UIView::UIView;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    UIControlState state() const;

    void addTargetActionForControlEvents(Action action, UIControlEvents events);
    void addTargetEventActionForControlEvents(EventAction action, UIControlEvents events);
    void removeAllTargetsForControlEvents(UIControlEvents events);
    UIControlEvents allControlEvents() const;
    void sendActionsForControlEvents(UIControlEvents events);
    void sendActionsForControlEventsWithEvent(UIControlEvents events, const UIEvent* event);

    // What a finger's tap does (highlight, touch down, touch up inside); subclasses add their own
    // effect, such as a switch that flips. Nothing happens while the control is disabled.
    virtual void performTap();
    // A finger put down at a point of the control, and lifted at another (both in the control's
    // coordinates): touch down, then touch up inside when the lift is within the bounds, else touch
    // up outside. Nothing happens while the control is disabled.
    void performTouchDown(CGPoint location);
    void performTouchUp(CGPoint location);

protected:
    // A change of state (enabled, selected, highlighted) that may change the look.
    virtual void stateDidChange() {}

private:
    struct Target {
        EventAction action;
        UIControlEvents events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};
