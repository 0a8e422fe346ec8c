#pragma once
// Drives the headless screen as a user would, for tests and for the app's console.
//
// A test shows its screen in a window, then acts and reads:
//
//     auto window = std::make_shared<UIWindow>();
//     window->setRootViewController(UINavigationController::initWithRootViewController(list));
//     window->makeKeyAndVisible();
//     UITestDriver::pump();                       // appearance, layout, completions
//     UITestDriver::tap("Edit");                  // a bar button, button, switch, cell, alert button…
//     UITestDriver::selectRow(0);                 // row 0 of the front table
//     UITestDriver::tapAlertButton("Yes");
//     UITestDriver::pump();
//     EXPECT_NE(UITestDriver::screenDump().find("Merge"), std::string::npos);
//
// Every action checks that a finger could reach its target: the view must be on screen in a
// visible window, not hidden, not covered by a full-screen presentation or a higher window, and
// take touches at its centre (or at the gesture's location). Actions return false otherwise.
// While an alert or action sheet is open, only its buttons can be tapped.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/NSIndexPath.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

class UIBarButtonItem;
class UIGestureRecognizer;
class UIPanGestureRecognizer;
class UIPinchGestureRecognizer;
class UIScrollView;
class UITableView;
class UITextField;
class UIViewController;
class UIWindow;

class UITestDriver {
public:
    // Runs the main queue until nothing is ready; returns how many blocks ran.
    static std::size_t pump();
    // Runs the main loop for that long on the dispatch clock (virtual time in tests).
    static void wait(double seconds);
    // Whether the app has settled: the main run loop has nothing due (delayed blocks due within the
    // horizon count as due; timers, the app's deliberate pauses, do not), no transition or animation
    // is under way, and nothing is queued on or running in the background queues.
    static bool isIdle(double horizonSeconds = 30);
    // Turns the main loop until the app is idle or `timeoutSeconds` of real time pass (with virtual
    // time, the clock moves on to what falls due). Returns whether it settled.
    static bool waitUntilIdle(double timeoutSeconds = 30);
    // A clean slate between tests: windows hidden, alerts, action sheets and popovers closed, the
    // first responder cleared, unfinished transitions and the main queue dropped, the animation
    // record emptied, the device and screen back to their defaults.
    static void reset();

    static std::shared_ptr<UIWindow> keyWindow();
    // The controller the user is looking at: from the key window's root through presented
    // controllers, navigation tops, split details and front children.
    static std::shared_ptr<UIViewController> topViewController();

    // Finding, front to back among the views on screen: a button, bar button (also by system item
    // name, "Trash"), switch, text field (text or placeholder), cell (its text) or label with that
    // text, or any view with that accessibility label.
    static UIViewPtr findView(const std::string& text);
    static std::shared_ptr<UIBarButtonItem> findBarButtonItem(const std::string& text);
    // The front table on screen.
    static std::shared_ptr<UITableView> visibleTableView();
    // Every table a finger can reach, the front one (visibleTableView) first: on a tablet, the list
    // beside a detail screen too.
    static std::vector<std::shared_ptr<UITableView>> tablesOnScreen();
    // Whether a touch at the point (in the view's coordinates; its centre when omitted) reaches the view.
    static bool isReachable(const UIViewPtr& view, std::optional<CGPoint> point = std::nullopt);

    // Acting
    // Taps what has that text: an open alert's or action sheet's button, else a view found by findView.
    // A table row whose accessory is a switch flips its switch.
    static bool tap(const std::string& text);
    // The same, saying why nothing was tapped: a control with that text that is disabled, or none.
    // A control scrolled out of sight is scrolled into view first.
    enum class TapResult { Tapped, Disabled, NotFound };
    static TapResult tapNamed(const std::string& text);
    static bool tapView(const UIViewPtr& view);
    static bool tapBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item);
    static bool tapBackButton();
    static bool tapAlertButton(const std::string& title);
    static bool tapActionSheetButton(const std::string& title);
    // Outside the front popover or tablet action sheet.
    static bool tapOutside();
    // Into the text field that is editing.
    static bool typeText(const std::string& text);
    static bool deleteBackward(std::size_t count = 1);
    static bool pressReturn();
    static std::shared_ptr<UITextField> focusedTextField();
    // The text fields on screen that a tap would make ready for typing, by what names them (their
    // placeholder, else their text, else their accessibility label), front to back.
    static std::vector<std::string> textFieldsOnScreen();
    static bool selectRow(long row, long section = 0);
    static bool selectRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath);
    static bool swipeToDeleteRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath);
    static bool confirmDeletion(const std::shared_ptr<UITableView>& table);
    static bool moveRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& from, const NSIndexPath& to);
    // Drags the scroll view so that it rests at the offset (paging snaps to a page).
    static bool scrollTo(const std::shared_ptr<UIScrollView>& scrollView, CGPoint offset);
    // Scrolls the scroll views holding the view until it lies in their visible area (below the
    // bars that cover their insets). Returns whether it is on screen then.
    static bool scrollIntoView(const UIViewPtr& view);
    // Whether the view lies wholly outside the visible area of a scroll view holding it, or of its window.
    static bool isOffScreen(const UIViewPtr& view);
    // The scroll view the user would drag: the front table, else the front scroll view on screen.
    static std::shared_ptr<UIScrollView> visibleScrollView();
    // A screenful up or down, or to the top or the bottom; false when it was there already.
    enum class ScrollDirection { Up, Down, Top, Bottom };
    static bool scroll(ScrollDirection direction);

    // Gestures, at a location in the recognizer's view (its centre when omitted).
    static bool fireTap(const std::shared_ptr<UIGestureRecognizer>& recognizer, std::optional<CGPoint> location = std::nullopt);
    static bool fireSwipe(const std::shared_ptr<UIGestureRecognizer>& recognizer, std::optional<CGPoint> location = std::nullopt);
    // Began at the location, then Ended.
    static bool fireLongPress(const std::shared_ptr<UIGestureRecognizer>& recognizer,
                              std::optional<CGPoint> location = std::nullopt);
    // Began at the start, Changed for each translation (in the recognizer's view), then Ended with
    // the velocity (points per second).
    static bool firePan(const std::shared_ptr<UIPanGestureRecognizer>& recognizer, CGPoint start,
                        const std::vector<CGPoint>& translations, CGPoint velocity = CGPointZero);
    // A one-finger drag between two screen points: the first pan recognizer that takes it, looking
    // from the view a touch at the start reaches up through its superviews, gets Began at the
    // start, Changed at `steps` points along the way (the last at the end) and Ended at the end.
    // The recognizer's view; null when nothing under the start point takes a one-finger pan.
    static UIViewPtr drag(CGPoint from, CGPoint to, int steps = 4);
    static bool firePinch(const std::shared_ptr<UIPinchGestureRecognizer>& recognizer, const std::vector<CGFloat>& scales,
                          CGFloat velocity = 0);

    // Reading: what is on screen, as text. One line each for the top controller, the interface
    // orientation ("Orientation: portrait"), the status bar ("Status bar: hidden", "default" or
    // "light content"), the navigation bar
    // (back button, title, buttons), toolbars, tables (rows on screen with their selection), labels,
    // buttons, switches, text fields, search bars, images, spinners and the app's own views; then the
    // open action sheets and alerts with their buttons.
    static std::string screenDump();
    // The visible windows drawn into an image of the screen's size (alerts drawn on top).
    static UIImagePtr renderScreen(CGFloat scale = 1);
};
