#pragma once
// The round shutter button of the camera's bottom bar: a white ring around a white disc; while the
// finger is down only the ring shows.

#include "UIKit/UIButton.h"

class CameraToolbarCameraButton : public UIButton {
public:
    CameraToolbarCameraButton();
    explicit CameraToolbarCameraButton(CGRect frame);

    void setHighlighted(bool highlighted) override;
    void drawRect(CGRect rect) override;
};
