#pragma once
// The view of a container controller (navigation, split view): it lays out through its controller.

#include <functional>

#include "UIKit/UIView.h"

class UILayoutContainerView : public UIView {
public:
    UILayoutContainerView(CGRect frame, std::function<void()> layout) : UIView(frame), layout_(std::move(layout)) {}

    void layoutSubviews() override {
        UIView::layoutSubviews();
        if (layout_) layout_();
    }

private:
    std::function<void()> layout_;
};
