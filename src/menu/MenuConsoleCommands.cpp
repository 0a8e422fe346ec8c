#include "menu/MenuConsoleCommands.h"

#include <ostream>

#include "Console/Console.h"
#include "Dispatch/Dispatch.h"
#include "Reveal/RevealViewController.h"
#include "ui/UIViewController+FV.h"

void MenuConsoleCommands::toggleMenu(std::ostream& out) {
    auto reveal = std::dynamic_pointer_cast<RevealViewController>(UIViewControllerFV::revealController());
    if (!reveal) {
        out << "menu: no side menu on screen\n";
        return;
    }
    reveal->toggleLeftViewAnimated(true);
    // The next command sees the menu settled, open or closed.
    RunLoop::main().runFor(RevealViewController::kAnimationDuration + 0.05);
}

void MenuConsoleCommands::registerCommands() {
    Console::registerCommand("menu", "menu", [](const std::string&, std::ostream& out) { toggleMenu(out); });
}
