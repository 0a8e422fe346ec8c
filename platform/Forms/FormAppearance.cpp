/*
 * Builds the look that forms get. The base constructor gives every colour and font a plain
 * default, and the flat subclass then replaces the label font, the enabled value colour and the
 * separator colour. defaultAppearance hands out one shared flat instance.
 */
#include "Forms/FormAppearance.h"

#include "Forms/FormFlatAppearance.h"

FormAppearance::FormAppearance()
    : labelColorEnabled(UIColor::blackColor()),
      labelColorDisabled(UIColor::lightGrayColor()),
      valueColorEnabled(UIColor::darkGrayColor()),
      valueColorDisabled(UIColor::lightGrayColor()),
      actionColorEnabled(UIColor::colorWithRedGreenBlueAlpha(0, 122.0 / 255, 1, 1)),
      labelFont(UIFont::boldSystemFontOfSize(15)),
      valueFont(UIFont::systemFontOfSize(15)),
      entryFont(UIFont::systemFontOfSize(15)),
      tableBackgroundColor(UIColor::colorWithWhiteAlpha(0.94, 1)),
      tableSeparatorColor(UIColor::colorWithWhiteAlpha(0.8, 1)),
      cellBackgroundColorEnabled(UIColor::whiteColor()),
      cellBackgroundColorDisabled(UIColor::colorWithWhiteAlpha(0.97, 1)) {}

std::shared_ptr<FormAppearance> FormAppearance::defaultAppearance() {
    // A function-local static, so every caller gets the same object, and a change made to its
    // fields reaches every other holder of the default.
    static const auto appearance = std::make_shared<FormFlatAppearance>();
    return appearance;
}

FormFlatAppearance::FormFlatAppearance() {
    // This runs after the base constructor has set all fields, so the plain weight replaces the
    // base's bold label font.
    labelFont = UIFont::systemFontOfSize(15);
    valueColorEnabled = UIColor::colorWithWhiteAlpha(0.55, 1);
    tableSeparatorColor = UIColor::colorWithWhiteAlpha(0.88, 1);
}
