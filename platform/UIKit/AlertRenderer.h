#pragma once
// Draws the open alerts and action sheets over a drawn screen, as the platform shows them: the
// screen dimmed, the title and message wrapped over as many lines as they need and the box sized
// to them, the buttons below (two side by side in an alert, else one a row). On a phone an action
// sheet rises from the bottom with its cancel button apart; on a tablet it is a box in the middle
// without one, as its popover shows it. Not part of the platform's interface.

#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"

class AlertRenderer {
public:
    struct Box {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        long cancelButtonIndex = -1;
        long destructiveButtonIndex = -1;
    };

    static void drawAlert(const CGContextRef& context, CGRect screen, const Box& alert);
    static void drawActionSheet(const CGContextRef& context, CGRect screen, const Box& sheet, bool tablet);
};
