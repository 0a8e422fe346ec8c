#include "ui/FVBlackButton.h"

FVBlackButton::FVBlackButton() : FVBlackButton(CGRectZero) {}

// The base loaded its own images while this class was not yet in place.
FVBlackButton::FVBlackButton(CGRect frame) : FVButton(frame) { loadImages(); }
