#pragma once
// The dark variant: "blackButton" and "blackButtonHighlight".

#include "ui/FVButton.h"

class FVBlackButton : public FVButton {
public:
    FVBlackButton();
    explicit FVBlackButton(CGRect frame);
    std::string baseImageName() const override { return "blackButton"; }
};
