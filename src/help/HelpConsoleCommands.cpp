/*
 * Adds the console command "shake", which sends a began and an ended shake motion to the current
 * first responder or, failing that, to the top view controller.
 */
#include "help/HelpConsoleCommands.h"

#include <ostream>

#include "Console/Console.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIViewController.h"

namespace {

void helpCommandShake(std::ostream& out) {
    // The first responder is tried first because that is where the platform sends a real shake;
    // the top view controller is the fallback when no first responder is set.
    std::shared_ptr<UIResponder> target = UIResponder::currentFirstResponder();
    if (!target) target = UITestDriver::topViewController();
    if (!target) {
        out << "nothing on screen to shake\n";
        return;
    }
    // Both halves are sent with a null event, so every receiving motion handler must accept a null
    // event pointer.
    target->motionBeganWithEvent(UIEventSubtype::MotionShake, nullptr);
    target->motionEndedWithEvent(UIEventSubtype::MotionShake, nullptr);
}

}  // namespace

void HelpConsoleCommands::registerCommands() {
    // The lambda ignores the command's argument text.
    Console::registerCommand("shake", "shake", [](const std::string&, std::ostream& out) { helpCommandShake(out); });
}
