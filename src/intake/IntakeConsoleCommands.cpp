/*
 * Registers console commands that drive the image intake through the same touches a user makes.
 * The tap commands look for the front-most visible ScanButton in the key window. They refuse when
 * an alert or action sheet is open or the point cannot be reached, and otherwise send a touch down
 * and up at a point on the button's camera or library half. "cloud" holds the library half and
 * lifts the touch later on the main queue. "pick" and "cancel" act on the front file chooser, and
 * "pictures" shows or sets the folder the pickers list. Each command writes one line, starting
 * with its name, to `out`.
 */
#include "intake/IntakeConsoleCommands.h"

#include <ostream>

#include "Console/Console.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIFileChooserController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "intake/ScanButton.h"

namespace {

// Front to back, as a finger meets them.
std::shared_ptr<ScanButton> intakeFindScanButton(const UIViewPtr& view) {
    // A hidden view hides its whole subtree, so none of its subviews are searched.
    if (!view || view->isHidden()) return nullptr;
    if (auto button = std::dynamic_pointer_cast<ScanButton>(view)) return button;
    const auto& subviews = view->subviews();
    // The last subview is drawn on top, so the search runs backwards.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto button = intakeFindScanButton(*it)) return button;
    }
    return nullptr;
}

// The scan button in the key window (on a tablet the list shares the screen with the detail).
std::shared_ptr<ScanButton> intakeScanButtonOnScreen() { return intakeFindScanButton(UITestDriver::keyWindow()); }

// The scan button of the screen the user is looking at, where a finger reaches the point.
std::shared_ptr<ScanButton> intakeReachableScanButton(CGPoint point, std::ostream& out, const char* command) {
    // An open alert or sheet takes every touch, as it does for `tap`: the button under it is out of reach.
    if (!UIAlertView::visibleAlertViews().empty() || !UIActionSheet::visibleActionSheets().empty()) {
        out << command << ": an alert is open; answer it first\n";
        return nullptr;
    }
    auto button = intakeScanButtonOnScreen();
    if (!button) {
        out << command << ": no scan button on screen\n";
        return nullptr;
    }
    if (!UITestDriver::isReachable(button, point)) {
        out << command << ": the scan button cannot be reached\n";
        return nullptr;
    }
    return button;
}

CGPoint intakeCameraHalf(const ScanButton& button) {
    // In the button's own bounds, a quarter of the way across and halfway down: 200 by 44 gives
    // (50, 22).
    return CGPointMake(button.bounds().size.width * 0.25, button.bounds().size.height / 2);
}

CGPoint intakeLibraryHalf(const ScanButton& button) {
    // Three quarters across: 200 by 44 gives (150, 22).
    return CGPointMake(button.bounds().size.width * 0.75, button.bounds().size.height / 2);
}

void intakeTapHalf(bool cameraHalf, const char* command, std::ostream& out) {
    auto button = intakeScanButtonOnScreen();
    // With no button, CGPointZero is only a placeholder: the next line finds no button and says
    // so.
    const CGPoint point = button ? (cameraHalf ? intakeCameraHalf(*button) : intakeLibraryHalf(*button)) : CGPointZero;
    // Looks for the button again through the alert and reach checks, which print the reason on
    // failure.
    if (!(button = intakeReachableScanButton(point, out, command))) return;
    button->performTouchDown(point);
    button->performTouchUp(point);
    out << command << ": tapped \"" << (cameraHalf ? "Scan from camera" : "Scan from library") << "\"\n";
}

void intakeHoldLibraryHalf(std::ostream& out) {
    auto button = intakeScanButtonOnScreen();
    const CGPoint point = button ? intakeLibraryHalf(*button) : CGPointZero;
    if (!(button = intakeReachableScanButton(point, out, "cloud"))) return;
    button->performTouchDown(point);
    // The finger lifts just after the hold has opened the picker.
    std::weak_ptr<ScanButton> weak = button;
    // The extra 0.1 s makes the lift come after the hold has fired. Holding only a weak pointer
    // means a button removed in the meantime gets no touch up.
    dispatch_after(ScanButton::kLibraryHoldInterval + 0.1, dispatch_get_main_queue(), [weak, point] {
        if (auto held = weak.lock()) held->performTouchUp(point);
    });
    out << "cloud: holding \"Scan from library\" (the picker opens after " << ScanButton::kLibraryHoldInterval << " s)\n";
}

void intakePick(const std::string& argument, std::ostream& out) {
    auto chooser = UIFileChooserController::front();
    if (!chooser) {
        out << "pick: no picker on screen\n";
        return;
    }
    std::string error;
    // On failure pickFile leaves its reason in `error`, and that reason is printed.
    if (!chooser->pickFile(argument, &error)) {
        out << "pick: " << error << "\n";
        return;
    }
    out << "pick: picked " << argument << "\n";
}

void intakeCancel(std::ostream& out) {
    auto chooser = UIFileChooserController::front();
    if (!chooser) {
        out << "cancel: no picker on screen\n";
        return;
    }
    chooser->cancel();
    out << "cancel: cancelled the picker\n";
}

void intakePictures(const std::string& argument, std::ostream& out) {
    // With no argument, the folder is only shown.
    if (!argument.empty()) UIPicturesFolder::setFolder(argument);
    out << "pictures: " << UIPicturesFolder::folder().string() << (UIPicturesFolder::isAvailable() ? "" : " (not a folder)") << "\n";
}

}  // namespace

// Each entry is a command name, its usage text and a handler. camera, library, cloud and cancel
// ignore their argument.
void IntakeConsoleCommands::registerCommands() {
    Console::registerCommand("camera", "camera", [](const std::string&, std::ostream& out) { intakeTapHalf(true, "camera", out); });
    Console::registerCommand("library", "library", [](const std::string&, std::ostream& out) { intakeTapHalf(false, "library", out); });
    Console::registerCommand("cloud", "cloud", [](const std::string&, std::ostream& out) { intakeHoldLibraryHalf(out); });
    Console::registerCommand("pick", "pick FILE", [](const std::string& argument, std::ostream& out) { intakePick(argument, out); });
    Console::registerCommand("cancel", "cancel", [](const std::string&, std::ostream& out) { intakeCancel(out); });
    Console::registerCommand("pictures", "pictures [DIR]",
                             [](const std::string& argument, std::ostream& out) { intakePictures(argument, out); });
}
