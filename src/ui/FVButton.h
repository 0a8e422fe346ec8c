#pragma once
// A button on a stretchable image: "greyButton" and, while highlighted, "greyButtonHighlight".

#include <string>

#include "UIKit/UIButton.h"

class FVButton : public UIButton {
public:
    FVButton();
    explicit FVButton(CGRect frame);

    // Sets both backgrounds from baseImageName(); call again after changing the class's image.
    void loadImages();
    virtual std::string baseImageName() const { return "greyButton"; }

    static constexpr CGFloat kCapInset = 18;
};
