#pragma once
// A finger on the screen and the event that carries it, as a control hears them. Headless: a touch
// is one point in the view it started in.

#include <memory>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIView.h"

class UITouch {
public:
    UITouch(UIViewPtr view, CGPoint locationInView) : view_(std::move(view)), location_(locationInView) {}

    UIViewPtr view() const { return view_.lock(); }
    // In the coordinates of `other`; of the touch's window when `other` is null.
    CGPoint locationInView(const UIViewPtr& other) const {
        auto view = view_.lock();
        if (!view) return location_;
        return view->convertPointToView(location_, other);
    }

private:
    std::weak_ptr<UIView> view_;
    CGPoint location_;
};

class UIEvent {
public:
    UIEvent() = default;
    explicit UIEvent(std::vector<std::shared_ptr<UITouch>> touches) : touches_(std::move(touches)) {}

    const std::vector<std::shared_ptr<UITouch>>& allTouches() const { return touches_; }
    // One of the touches (the platform's anyObject of allTouches); null for none.
    std::shared_ptr<UITouch> anyTouch() const { return touches_.empty() ? nullptr : touches_.front(); }

private:
    std::vector<std::shared_ptr<UITouch>> touches_;
};
