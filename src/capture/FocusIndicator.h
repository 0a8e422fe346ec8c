#pragma once
// The square that marks where the camera focuses: a white outline with a tick pointing inward from
// the middle of each side, set off from a bright picture by a faint blue glow.

#include "UIKit/UIView.h"

class FocusIndicator : public UIView {
public:
    FocusIndicator();
    explicit FocusIndicator(CGRect frame);

    void drawRect(CGRect rect) override;
};
