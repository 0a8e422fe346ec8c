#pragma once
// How a form looks: colours, fonts and alignments that its rows take when they are shown. A root
// element holds one; sub-forms without their own take their parent's.

#include <memory>

#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"

class FormAppearance {
public:
    FormAppearance();
    virtual ~FormAppearance() = default;

    // The look a form gets when nobody gave it one.
    static std::shared_ptr<FormAppearance> defaultAppearance();

    UIColorPtr labelColorEnabled;
    UIColorPtr labelColorDisabled;
    UIColorPtr valueColorEnabled;
    UIColorPtr valueColorDisabled;
    UIColorPtr actionColorEnabled;  // the text of button rows
    UIFontPtr labelFont;
    UIFontPtr valueFont;
    UIFontPtr entryFont;
    NSTextAlignment labelAlignment = NSTextAlignment::Left;
    NSTextAlignment valueAlignment = NSTextAlignment::Right;
    NSTextAlignment entryAlignment = NSTextAlignment::Left;
    NSTextAlignment buttonAlignment = NSTextAlignment::Left;
    UIColorPtr tableBackgroundColor;
    UIColorPtr tableSeparatorColor;
    UIColorPtr cellBackgroundColorEnabled;
    UIColorPtr cellBackgroundColorDisabled;
};
