#include "menu/MenuConsoleCommands.h"

#include <ostream>

#include "Console/Console.h"
#include "Dispatch/Dispatch.h"
#include "Reveal/RevealViewController.h"
#include "UIKit/UINavigationController.h"
#include "help/AboutViewController.h"
#include "help/HelpViewController.h"
#include "menu/MenuViewController.h"
#include "ui/UIViewController+FV.h"

namespace {

std::shared_ptr<RevealViewController> menuCommandReveal() {
    return std::dynamic_pointer_cast<RevealViewController>(UIViewControllerFV::revealController());
}

// The side menu of the app's container (the root of its left navigation controller).
std::shared_ptr<MenuViewController> menuCommandMenu() {
    auto reveal = menuCommandReveal();
    auto left = reveal ? reveal->leftViewController() : nullptr;
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(left); navigation && !navigation->viewControllers().empty())
        left = navigation->viewControllers().front();
    return std::dynamic_pointer_cast<MenuViewController>(left);
}

// Shows a screen the way choosing its menu row does: in front on a phone, a sheet on a tablet.
void menuCommandShow(const char* command, const std::shared_ptr<UIViewController>& screen, std::ostream& out) {
    auto menu = menuCommandMenu();
    if (!menu) {
        out << command << ": no side menu to open it from\n";
        return;
    }
    menu->showViewControllerModal(screen, false);
}

}  // namespace

void MenuConsoleCommands::toggleMenu(std::ostream& out) {
    auto reveal = menuCommandReveal();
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
    Console::registerCommand("help", "help", [](const std::string&, std::ostream& out) {
        menuCommandShow("help", std::make_shared<HelpViewController>(), out);
    });
    Console::registerCommand("about", "about", [](const std::string&, std::ostream& out) {
        menuCommandShow("about", AboutViewController::create(), out);
    });
}
