/*
 * Starts from the flat look and changes only two of its settings.
 */
#include "ui/FVFormAppearance.h"

FVFormAppearance::FVFormAppearance() {
    valueColorEnabled = UIColor::blackColor();
    buttonAlignment = NSTextAlignment::Center;
}
