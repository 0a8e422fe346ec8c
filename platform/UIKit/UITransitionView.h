#pragma once
// The view a presented controller (or a popover) sits in, over the whole window. It takes the
// touches outside what it holds, and says whether what it holds covers the screen, so that the
// test driver and the screen dump look no further down.

#include "UIKit/UIView.h"

class UITransitionView : public UIView {
public:
    UITransitionView(CGRect frame, bool coversScreen) : UIView(frame), coversScreen_(coversScreen) {}
    bool coversScreen() const { return coversScreen_; }

private:
    bool coversScreen_;
};
