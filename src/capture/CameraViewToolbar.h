#pragma once
// The black bottom bar of the camera and review screens.

#include "UIKit/UIView.h"

class CameraViewToolbar : public UIView {
public:
    CameraViewToolbar();
    explicit CameraViewToolbar(CGRect frame);
};
