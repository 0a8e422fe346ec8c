#include "help/HelpConsoleCommands.h"

#include <ostream>

#include "Console/Console.h"
#include "Reveal/RevealViewController.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISplitViewController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "help/AboutViewController.h"
#include "help/HelpViewController.h"
#include "ui/UIViewController+FV.h"

namespace {

// The navigation controller in front: the front itself on a phone, the split view's master on a tablet.
std::shared_ptr<UINavigationController> helpCommandFrontNavigation(const std::shared_ptr<RevealViewController>& reveal) {
    auto front = reveal->frontViewController();
    if (auto split = std::dynamic_pointer_cast<UISplitViewController>(front); split && !split->viewControllers().empty())
        return std::dynamic_pointer_cast<UINavigationController>(split->viewControllers().front());
    return std::dynamic_pointer_cast<UINavigationController>(front);
}

void helpCommandShow(const std::shared_ptr<UIViewController>& screen, std::ostream& out) {
    auto reveal = std::dynamic_pointer_cast<RevealViewController>(UIViewControllerFV::revealController());
    auto navigation = reveal && UIDeviceIsPhoneClass() ? helpCommandFrontNavigation(reveal) : nullptr;
    if (navigation) {
        navigation->setViewControllers({screen});
        reveal->showFrontViewControllerAnimated(true);
        return;
    }
    // A tablet (or no side-menu container): a sheet with Done, as the menu shows these screens there.
    auto window = UIViewControllerFV::applicationWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) {
        out << "no window to show the screen in\n";
        return;
    }
    auto sheet = UINavigationController::initWithRootViewController(screen);
    sheet->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    std::weak_ptr<UIViewController> weakRoot = root;
    screen->navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weakRoot](UIBarButtonItem&) {
            if (auto presenter = weakRoot.lock()) presenter->dismissViewControllerAnimatedCompletion(true);
        }));
    root->presentViewControllerAnimatedCompletion(sheet, true);
}

void helpCommandShake(std::ostream& out) {
    std::shared_ptr<UIResponder> target = UIResponder::currentFirstResponder();
    if (!target) target = UITestDriver::topViewController();
    if (!target) {
        out << "nothing on screen to shake\n";
        return;
    }
    target->motionBeganWithEvent(UIEventSubtype::MotionShake, nullptr);
    target->motionEndedWithEvent(UIEventSubtype::MotionShake, nullptr);
}

}  // namespace

void HelpConsoleCommands::registerCommands() {
    Console::registerCommand("help", "help", [](const std::string&, std::ostream& out) {
        helpCommandShow(std::make_shared<HelpViewController>(), out);
    });
    Console::registerCommand("about", "about", [](const std::string&, std::ostream& out) {
        helpCommandShow(AboutViewController::create(), out);
    });
    Console::registerCommand("shake", "shake", [](const std::string&, std::ostream& out) { helpCommandShake(out); });
}
