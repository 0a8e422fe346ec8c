/*
 * Drives the interface for tests the way a finger and keyboard would: it runs the main run loop
 * until work settles, finds views by the text a user reads, taps, types, scrolls and fires
 * gestures on them, and writes the screen out as indented text or draws it into an image. Finding
 * walks every window front to back, skips hidden views and anything below a presentation that
 * covers the screen, and a hit test then decides whether a finger at the view's point would land
 * in it. Open alerts and action sheets are checked before ordinary views because they take every
 * touch. The screen dump uses the same visibility rules, so what it lists is what tapNamed can
 * reach, or is marked off screen. The functions keep nothing between calls; they read and change
 * the platform's windows, run loop and singletons, which reset puts back between tests.
 */
#include "UIKit/UITestDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/RunLoopIdle.h"
#include "UIKit/AlertRenderer.h"
#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIAccessibility.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIKitInternal.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UIPinchGestureRecognizer.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UISplitViewController.h"
#include "UIKit/UIPickerView.h"
#include "UIKit/UISwitch.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITextField.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UITransitionView.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

using Predicate = std::function<bool(const UIViewPtr&)>;

// A view at alpha 0.005 counts as hidden, and since collect stops there, so does everything it
// holds.
bool isShown(const UIViewPtr& view) { return !view->isHidden() && view->alpha() >= 0.01; }

// The window's subviews a user can see: none below a presentation that covers the screen.
std::vector<UIViewPtr> visibleRoots(const std::shared_ptr<UIWindow>& window) {
    const auto& all = window->subviews();
    std::size_t first = 0;
    // Keeps the index of the last covering transition view: with subviews [A, T1, B, T2] where
    // both transitions cover the screen and show, first ends at 3. With none, first stays 0 and
    // every subview is kept.
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto transition = std::dynamic_pointer_cast<UITransitionView>(all[i]);
        if (transition && transition->coversScreen() && isShown(transition)) first = i;
    }
    // The covering transition view itself is part of the result, so what it presents is still
    // searched.
    return {all.begin() + static_cast<long>(first), all.end()};
}

// Front to back: higher windows first, later subviews first, a view before what it holds.
void collect(const UIViewPtr& view, const Predicate& predicate, std::vector<UIViewPtr>& found) {
    // Returns before the predicate and before the children, so a hidden container hides its whole
    // subtree.
    if (!isShown(view)) return;
    if (predicate(view)) found.push_back(view);
    const auto& children = view->subviews();
    // Later subviews lie over earlier ones, hence the reverse walk; the view is pushed before its
    // children, so a cell comes before the label inside it.
    for (auto it = children.rbegin(); it != children.rend(); ++it) collect(*it, predicate, found);
}

std::vector<UIViewPtr> findAll(const Predicate& predicate) {
    std::vector<UIViewPtr> found;
    auto windows = UIWindow::windows();
    // The last window in the list is walked first, giving the front-to-back order the comment
    // above describes.
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        auto roots = visibleRoots(*w);
        for (auto it = roots.rbegin(); it != roots.rend(); ++it) collect(*it, predicate, found);
    }
    return found;
}

bool hasText(const UIViewPtr& view, const std::string& text) {
    // An empty name matches nothing, so a search for an empty string never picks a view that
    // merely has no label.
    if (text.empty()) return false;
    // The accessibility label is tried first and works for any view class.
    if (view->accessibilityLabel() == text) return true;
    // A view that stands for a bar button item also matches on the item's title, its label or the
    // name of its system item.
    if (auto item = UIBarButtonItem::itemForView(view)) {
        if (item->title() == text || item->accessibilityLabel() == text) return true;
        if (item->isSystemItem() && UIBarButtonSystemItemName(item->systemItem()) == text) return true;
    }
    // Once the view's class is known, only that class's text decides; the later checks are not
    // reached.
    if (auto button = std::dynamic_pointer_cast<UIButton>(view)) return button->currentTitle() == text;
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) return label->text() == text;
    // A text field matches on what is typed in it or on its placeholder.
    if (auto field = std::dynamic_pointer_cast<UITextField>(view)) return field->text() == text || field->placeholder() == text;
    // A cell matches on its main label's text, so a row's title can find both the cell and the
    // label inside it, the cell first.
    if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(view)) return cell->textLabel()->text() == text;
    return false;
}

std::shared_ptr<UITableViewCell> enclosingCell(UIViewPtr view) {
    // The view itself counts, so a cell passed in is returned as it is.
    for (; view; view = view->superview()) {
        if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(view)) return cell;
    }
    return nullptr;
}

CGPoint centreOf(const UIViewPtr& view) {
    // The centre in the view's own bounds coordinates, so a scroll view's bounds origin, which
    // moves as it scrolls, is part of the point.
    const CGRect b = view->bounds();
    return {CGRectGetMidX(b), CGRectGetMidY(b)};
}

bool bringRowOnScreen(const std::shared_ptr<UITableView>& table, const NSIndexPath& ip) {
    // Any path outside the data source's counts is refused before anything scrolls; row 5 of a
    // section with 5 rows is refused.
    if (!table || ip.section() < 0 || ip.section() >= table->numberOfSections() || ip.row() < 0 ||
        ip.row() >= table->numberOfRowsInSection(ip.section())) {
        return false;
    }
    // Position None scrolls only as far as needed to show the row; the layout pass after it lets
    // the lookup below see the table at its new offset.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::None, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath(ip);
    // A cell can exist yet lie under a bar or another view, so the hit test decides.
    return cell && UITestDriver::isReachable(cell);
}

// Inner quotes are left as they are; only the dump's control-character escape runs over the text
// later.
std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Where the scroll views on screen rest, to put them back after a search that scrolled them for
// nothing.
class ScrollRestingPlaces {
public:
    // Every shown scroll view is recorded at construction, held weakly so one removed during the
    // search is skipped instead of kept alive.
    ScrollRestingPlaces() {
        for (const auto& v : findAll([](const UIViewPtr& v) { return std::dynamic_pointer_cast<UIScrollView>(v) != nullptr; })) {
            auto scrollView = std::static_pointer_cast<UIScrollView>(v);
            places_.push_back({scrollView, scrollView->contentOffset()});
        }
    }
    // Whether any had moved.
    bool restore() const {
        bool moved = false;
        for (const auto& [weak, offset] : places_) {
            auto scrollView = weak.lock();
            // Views that are gone or already back at their offset are passed over; only those that
            // moved count towards the result.
            if (!scrollView || scrollView->contentOffset() == offset) continue;
            // Unanimated so the offset is in place at once, and laid out so the cells match it
            // before the next lookup.
            scrollView->setContentOffsetAnimated(offset, false);
            scrollView->layoutIfNeeded();
            moved = true;
        }
        return moved;
    }

private:
    std::vector<std::pair<std::weak_ptr<UIScrollView>, CGPoint>> places_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The run loop and the slate

std::size_t UITestDriver::pump() { return RunLoop::main().runUntilIdle(); }

// The run loop runs for the given span of its clock, whatever work comes due in it.
void UITestDriver::wait(double seconds) { RunLoop::main().runFor(seconds); }

// Idle needs all four at once: a quiet pool, no main-loop work due within the horizon, no pending
// transitions and no animations in flight.
bool UITestDriver::isIdle(double horizonSeconds) {
    // The pool first: a block it finishes may queue main work, which the later looks then see.
    return dispatch_idle::backgroundIsQuiet() && dispatch_idle::mainLoopHasNothingDue(horizonSeconds) &&
           !uikit_internal::hasPendingTransitions() && !uikit_internal::hasAnimationsInFlight();
}

bool UITestDriver::waitUntilIdle(double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as zero, so the deadline is now and the virtual-time loop makes
    // one pass before giving up.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    // Can go negative after the deadline; every caller clamps it at zero before passing it on as a
    // horizon.
    auto remaining = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    // With a real clock the run loop does the waiting; the horizon shrinks as the deadline nears,
    // so a timer due after the deadline does not count as work.
    if (!DispatchClock::isVirtual()) {
        return RunLoop::main().runUntil([&] { return isIdle(std::max(remaining(), 0.0)); }, timeoutSeconds);
    }
    // Virtual time stands still unless moved: step it on while waiting, as real time would pass.
    for (;;) {
        // Work already queued runs before the check, so a pass that finds only queued blocks can
        // still end idle.
        pump();
        if (isIdle(std::max(remaining(), 0.0))) return true;
        // Reached only after a pass that still found work; past the deadline that is a failure.
        if (remaining() <= 0) return false;
        // While the pool is busy the loop waits up to 0.05 s for it instead of stepping time;
        // otherwise it moves on by 0.05 s so timers due soon can fire.
        if (!dispatch_idle::backgroundIsQuiet()) RunLoop::main().runUntil([] { return dispatch_idle::backgroundIsQuiet(); }, 0.05);
        else RunLoop::main().runFor(0.05);
    }
}

void UITestDriver::reset() {
    // Focus is forced off, so a responder that would refuse to resign still lets go before the
    // next test.
    if (auto responder = UIResponder::currentFirstResponder()) responder->forceResignFirstResponder();
    // Alerts, sheets and popovers close without notifying, so no delegate code runs during the
    // reset.
    UIAlertView::closeAllWithoutNotifying();
    UIActionSheet::closeAllWithoutNotifying();
    UIPopoverController::closeAllWithoutNotifying();
    // Windows are hidden, not removed from the list.
    for (const auto& window : UIWindow::windows()) window->setHidden(true);
    uikit_internal::discardPendingTransitions();
    // The run loop's own queue and clock are put back after the transitions are dropped, so
    // nothing left over fires in the next test.
    RunLoop::main().reset();
    UIView::clearRecordedAnimations();
    UIAccessibilityClearPostedNotifications();
    UIAccessibilitySetVoiceOverRunning(false);
    UIDevice::currentDevice().reset();
    UIScreen::mainScreen().reset();
}

std::shared_ptr<UIWindow> UITestDriver::keyWindow() { return UIWindow::keyWindow(); }

std::shared_ptr<UIViewController> UITestDriver::topViewController() {
    auto window = keyWindow();
    auto controller = window ? window->rootViewController() : nullptr;
    while (controller) {
        // A presentation that is being dismissed is passed over, so during a dismissal the
        // presenter counts as the top.
        if (auto presented = controller->presentedViewController(); presented && !presented->isBeingDismissed()) {
            controller = presented;
            continue;
        }
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(controller)) {
            auto top = nav->topViewController();
            if (!top) break;
            controller = top;
            continue;
        }
        if (auto split = std::dynamic_pointer_cast<UISplitViewController>(controller)) {
            const auto& children = split->viewControllers();
            if (children.empty()) break;
            // A collapsed split view, or one with a single child, gives its first child; otherwise
            // its last.
            controller = split->isCollapsed() || children.size() < 2 ? children.front() : children.back();
            continue;
        }
        // Any other container: its front child on screen.
        std::shared_ptr<UIViewController> front;
        if (controller->isViewLoaded()) {
            // Of the children whose views are loaded, in a window and not hidden, the last in the
            // list wins.
            for (const auto& child : controller->childViewControllers()) {
                if (child->isViewLoaded() && child->view()->window() && !child->view()->isHidden()) front = child;
            }
        }
        // A controller with no such child ends the walk and is itself the top.
        if (!front) break;
        controller = front;
    }
    return controller;
}

// ---------------------------------------------------------------------------------------------
// Finding

bool UITestDriver::isReachable(const UIViewPtr& view, std::optional<CGPoint> point) {
    // A null view, a view in no window or a view in a hidden window cannot be reached.
    if (!view) return false;
    auto window = view->window();
    if (!window || window->isHidden()) return false;
    // The point, by default the view's centre, goes to window coordinates and then to the screen
    // by adding the window's origin.
    const CGPoint inWindow = view->convertPointToView(point.value_or(centreOf(view)), nullptr);
    const CGPoint onScreen{inWindow.x + window->frame().origin.x, inWindow.y + window->frame().origin.y};
    auto hit = UIWindow::viewAtScreenPoint(onScreen);
    // A hit on the view or on any of its subviews counts; a hit on a view laid over it does not. A
    // button half under a bar is reachable only if its centre lies outside the bar.
    return hit && hit->isDescendantOfView(view);
}

UIViewPtr UITestDriver::findView(const std::string& text) {
    auto found = findAll([&](const UIViewPtr& v) { return hasText(v, text); });
    // The first reachable match in front-to-back order wins; failing that the front-most match is
    // returned even if covered, and null when nothing has the text.
    for (const auto& v : found) {
        if (isReachable(v)) return v;
    }
    return found.empty() ? nullptr : found.front();
}

std::shared_ptr<UIBarButtonItem> UITestDriver::findBarButtonItem(const std::string& text) {
    // Only views that stand for a bar button item are kept, and reachability is not checked, so a
    // covered item is still returned.
    auto found = findAll([&](const UIViewPtr& v) { return UIBarButtonItem::itemForView(v) && hasText(v, text); });
    return found.empty() ? nullptr : UIBarButtonItem::itemForView(found.front());
}

std::shared_ptr<UITableView> UITestDriver::visibleTableView() {
    auto found = findAll([](const UIViewPtr& v) { return std::dynamic_pointer_cast<UITableView>(v) != nullptr; });
    auto reachable = [](const UIViewPtr& v) {
        // Probes one point below the top edge at mid width, then the centre: a table whose middle
        // is covered but whose top shows still counts.
        return isReachable(v, CGPointMake(CGRectGetMidX(v->bounds()), CGRectGetMinY(v->bounds()) + 1)) || isReachable(v);
    };
    // The table of the screen the user looks at comes first: a side menu opened beside a screen
    // that stays in reach is where the user is choosing.
    auto top = topViewController();
    if (auto topView = top && top->isViewLoaded() ? top->view() : nullptr) {
        for (const auto& v : found) {
            if (v->isDescendantOfView(topView) && reachable(v)) return std::static_pointer_cast<UITableView>(v);
        }
    }
    for (const auto& v : found) {
        if (reachable(v)) return std::static_pointer_cast<UITableView>(v);
    }
    // With no table in reach, the front-most table found, or null when there is none.
    return found.empty() ? nullptr : std::static_pointer_cast<UITableView>(found.front());
}

std::vector<std::shared_ptr<UITableView>> UITestDriver::tablesOnScreen() {
    std::vector<std::shared_ptr<UITableView>> tables;
    // The front table leads the list, so row searches try it first.
    if (auto front = visibleTableView()) tables.push_back(front);
    for (const auto& v : findAll([](const UIViewPtr& v) { return std::dynamic_pointer_cast<UITableView>(v) != nullptr; })) {
        auto table = std::static_pointer_cast<UITableView>(v);
        // The front table is already in the list and is not added twice.
        if (std::find(tables.begin(), tables.end(), table) != tables.end()) continue;
        // The same two probe points as the front table's test: just below the top edge, then the
        // centre.
        if (isReachable(v, CGPointMake(CGRectGetMidX(v->bounds()), CGRectGetMinY(v->bounds()) + 1)) || isReachable(v)) tables.push_back(table);
    }
    return tables;
}

std::shared_ptr<UITextField> UITestDriver::focusedTextField() {
    return std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
}

std::vector<std::string> UITestDriver::textFieldsOnScreen() {
    std::vector<std::string> names;
    for (const auto& v : findAll([](const UIViewPtr& v) { return std::dynamic_pointer_cast<UITextField>(v) != nullptr; })) {
        auto field = std::static_pointer_cast<UITextField>(v);
        // Disabled fields and fields a finger cannot reach are left out.
        if (!field->isEnabled() || !isReachable(field)) continue;
        // A form's field goes by its row's title, which a tap on the row also reaches.
        auto cell = enclosingCell(field);
        // The name is the row's title, else the placeholder, else the typed text, else the
        // accessibility label; a field with none of them is left out.
        std::string name = cell && !cell->textLabel()->text().empty() ? cell->textLabel()->text()
                           : !field->placeholder().empty()            ? field->placeholder()
                           : !field->text().empty()                   ? field->text()
                                                                      : field->accessibilityLabel();
        // Two fields of one name give one entry, at the place of the front-most.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// Acting

bool UITestDriver::tap(const std::string& text) { return tapNamed(text) == TapResult::Tapped; }

UITestDriver::TapResult UITestDriver::tapNamed(const std::string& text) {
    // An open alert or sheet takes every touch.
    if (!UIAlertView::visibleAlertViews().empty()) return tapAlertButton(text) ? TapResult::Tapped : TapResult::NotFound;
    if (!UIActionSheet::visibleActionSheets().empty()) {
        return tapActionSheetButton(text) ? TapResult::Tapped : TapResult::NotFound;
    }
    // A tap that reaches nothing leaves every list where it was, however far the search scrolled.
    const ScrollRestingPlaces restingPlaces;
    // Matches in front-to-back order; a row's cell and the label inside it can both be here.
    auto found = findAll([&](const UIViewPtr& v) { return hasText(v, text); });
    // A row that carries a switch is worked by its switch: a tap on the row's title flips it.
    auto target = [](const UIViewPtr& v) -> UIViewPtr {
        if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(v)) {
            if (auto toggle = std::dynamic_pointer_cast<UISwitch>(cell->accessoryView())) return toggle;
        }
        return v;
    };
    bool disabled = false;
    // A disabled control is recorded and skipped instead of tapped, so when nothing else works the
    // result is Disabled rather than NotFound.
    auto attempt = [&](const UIViewPtr& v) {
        if (auto control = std::dynamic_pointer_cast<UIControl>(v); control && !control->isEnabled()) {
            disabled = true;
            return false;
        }
        return isReachable(v) && tapView(v);
    };
    // First pass: only what is already reachable where it sits; nothing scrolls.
    for (const auto& v : found) {
        if (attempt(target(v))) return TapResult::Tapped;
    }
    // Out of sight in a scroll view, or cut off at its edge where a finger cannot reach it: a finger
    // scrolls it into view first.
    for (const auto& v : found) {
        const auto t = target(v);
        // Second pass scrolls each remaining candidate in turn and asks again, since one scroll
        // can move the others.
        if ((isOffScreen(t) || !isReachable(t)) && scrollIntoView(t) && attempt(t)) return TapResult::Tapped;
    }
    // A wheel on screen turns to the row of that title, as a finger would.
    for (const auto& v : findAll([](const UIViewPtr& v) { return std::dynamic_pointer_cast<UIPickerView>(v) != nullptr; })) {
        auto picker = std::static_pointer_cast<UIPickerView>(v);
        auto source = picker->dataSource();
        // Pickers without a data source or hidden ones are passed over.
        if (!source || !isShown(v)) continue;
        // The first row whose title matches, component by component and row by row, is selected; a
        // refused selection lets the search go on.
        for (long component = 0; component < source->numberOfComponentsInPickerView(*picker); ++component)
            for (long row = 0; row < source->pickerViewNumberOfRowsInComponent(*picker, component); ++row)
                if (picker->titleForRowInComponent(row, component) == text && picker->userSelectRowInComponent(row, component))
                    return TapResult::Tapped;
    }
    // A row further down a list has no cell until it comes into view: a finger scrolls the list
    // row by row until the row shows. Only so far: a name no row has must not scroll through a
    // list of thousands of documents.
    if (found.empty()) {
        // The cap counts row paths looked at per table, visible ones included, since the increment
        // runs on continue too: a table of 3 sections of 300 rows stops after section 0 and 200
        // rows of section 1.
        constexpr long kRowsLookedThrough = 500;
        for (const auto& table : tablesOnScreen()) {
            long looked = 0;
            for (long section = 0; section < table->numberOfSections() && looked < kRowsLookedThrough; ++section) {
                for (long row = 0; row < table->numberOfRowsInSection(section) && looked < kRowsLookedThrough; ++row, ++looked) {
                    const auto path = NSIndexPath::indexPathForRowInSection(row, section);
                    // Fetched for each row, since every scroll changes which rows show.
                    const auto visible = table->indexPathsForVisibleRows();
                    // A row already showing needs no scroll of its own.
                    if (std::find(visible.begin(), visible.end(), path) != visible.end()) continue;
                    // Middle puts the row at the centre of the table, clear of bars at either
                    // edge.
                    table->scrollToRowAtIndexPathAtScrollPositionAnimated(path, UITableViewScrollPosition::Middle, false);
                    table->layoutIfNeeded();
                    // The whole screen is searched again, not only the new row, so a match
                    // anywhere after the scroll is taken.
                    for (const auto& v : findAll([&](const UIViewPtr& v) { return hasText(v, text); })) {
                        if (attempt(target(v))) return TapResult::Tapped;
                    }
                }
            }
        }
    }
    // Reached only when nothing was tapped; the pump lets the work the scrolls queued run before
    // returning.
    if (restingPlaces.restore()) pump();
    // The back button goes by the previous screen's title; "Back" names it whatever that is.
    if (text == "Back" && tapBackButton()) return TapResult::Tapped;
    // Disabled only when a disabled control was among the candidates tried.
    return disabled ? TapResult::Disabled : TapResult::NotFound;
}

bool UITestDriver::tapView(const UIViewPtr& view) {
    // Checked here as well, so callers other than tapNamed cannot tap a covered view.
    if (!isReachable(view)) return false;
    // A control takes the tap itself; a disabled one refuses it.
    if (auto control = std::dynamic_pointer_cast<UIControl>(view)) {
        if (!control->isEnabled()) return false;
        control->performTap();
        return true;
    }
    // A tap recognizer on the view or above it takes the tap first.
    for (auto v = view; v; v = v->superview()) {
        for (const auto& recognizer : v->gestureRecognizers()) {
            auto tapRecognizer = std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer);
            if (!tapRecognizer || !tapRecognizer->isEnabled() || tapRecognizer->numberOfTapsRequired() != 1 ||
                tapRecognizer->numberOfTouchesRequired() != 1) {
                continue;
            }
            // The location is in the recognizer's view's coordinates, at the target's centre.
            tapRecognizer->setLocation(view->convertPointToView(centreOf(view), v));
            // A recognizer that recognizes but does not cancel touches lets the walk go on, so the
            // tap can still reach a cell below as a real touch would.
            if (tapRecognizer->setState(UIGestureRecognizerState::Recognized) && tapRecognizer->cancelsTouchesInView()) {
                return true;
            }
        }
    }
    // A cell is selected through its table only when the table is its direct superview.
    if (auto cell = enclosingCell(view)) {
        auto table = std::dynamic_pointer_cast<UITableView>(cell->superview());
        auto ip = table ? table->indexPathForCell(cell) : std::nullopt;
        return ip && table->userSelectRowAtIndexPath(*ip);
    }
    // A view that is no control, has no tap recognizer that took the tap and lies in no cell
    // cannot be tapped.
    return false;
}

bool UITestDriver::tapBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) {
    // Space items are not tappable; any other item is tapped through its view.
    return item && !item->isSpace() && tapView(item->view());
}

bool UITestDriver::tapBackButton() {
    auto bars = findAll([](const UIViewPtr& v) {
        auto bar = std::dynamic_pointer_cast<UINavigationBar>(v);
        return bar && bar->showsBackButton();
    });
    // Each bar showing a back button is tried, front-most first, until one tap succeeds.
    for (const auto& v : bars) {
        if (tapView(std::static_pointer_cast<UINavigationBar>(v)->backButton())) return true;
    }
    return false;
}

bool UITestDriver::tapAlertButton(const std::string& title) {
    auto alerts = UIAlertView::visibleAlertViews();
    if (alerts.empty()) return false;
    // The last alert in the list is the one tapped; the first button with that exact title is
    // pressed.
    auto alert = alerts.back();
    for (long i = 0; i < alert->numberOfButtons(); ++i) {
        if (alert->buttonTitleAtIndex(i) == title) {
            alert->userTapButtonAtIndex(i);
            return true;
        }
    }
    return false;
}

bool UITestDriver::tapActionSheetButton(const std::string& title) {
    auto sheets = UIActionSheet::visibleActionSheets();
    if (sheets.empty()) return false;
    // The last sheet in the list is the one tapped; the first button with that exact title is
    // pressed.
    auto sheet = sheets.back();
    for (long i = 0; i < sheet->numberOfButtons(); ++i) {
        if (sheet->buttonTitleAtIndex(i) == title) {
            sheet->userTapButtonAtIndex(i);
            return true;
        }
    }
    return false;
}

bool UITestDriver::tapOutside() {
    // An open sheet is tried before any popover, and only the last of each kind.
    if (auto sheets = UIActionSheet::visibleActionSheets(); !sheets.empty()) {
        sheets.back()->userTapOutside();
        return true;
    }
    if (auto popovers = UIPopoverController::visiblePopovers(); !popovers.empty()) {
        popovers.back()->dismissByTappingOutside();
        return true;
    }
    return false;
}

bool UITestDriver::typeText(const std::string& text) {
    auto field = focusedTextField();
    if (!field) return false;
    // One key at a time, as the keyboard sends them.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        field->insertText(text.substr(i, n));
        i += n;
    }
    return true;
}

bool UITestDriver::deleteBackward(std::size_t count) {
    auto field = focusedTextField();
    if (!field) return false;
    // A count of zero deletes nothing yet still returns true when a field has focus.
    for (std::size_t i = 0; i < count; ++i) field->deleteBackward();
    return true;
}

bool UITestDriver::pressReturn() {
    auto field = focusedTextField();
    if (!field) return false;
    field->performReturn();
    return true;
}

bool UITestDriver::selectRow(long row, long section) {
    return selectRow(visibleTableView(), NSIndexPath::indexPathForRowInSection(row, section));
}

bool UITestDriver::selectRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& ip) {
    // Refused while an alert or sheet is open, as tapNamed is, since they take every touch.
    if (!UIAlertView::visibleAlertViews().empty() || !UIActionSheet::visibleActionSheets().empty()) return false;
    if (!bringRowOnScreen(table, ip)) return false;
    // The cell is no control, so the tap goes through its tap recognizers or its table's
    // selection.
    return tapView(table->cellForRowAtIndexPath(ip));
}

bool UITestDriver::swipeToDeleteRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& ip) {
    // The row is brought into reach first; the table then decides whether the swipe takes.
    return bringRowOnScreen(table, ip) && table->userSwipeToDeleteRowAtIndexPath(ip);
}

bool UITestDriver::confirmDeletion(const std::shared_ptr<UITableView>& table) {
    // A null table confirms nothing.
    return table && table->userConfirmDeletion();
}

bool UITestDriver::moveRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& from, const NSIndexPath& to) {
    // Only the source row is brought into reach; the destination is passed as it is.
    return bringRowOnScreen(table, from) && table->userMoveRowAtIndexPathToIndexPath(from, to);
}

bool UITestDriver::scrollTo(const std::shared_ptr<UIScrollView>& scrollView, CGPoint offset) {
    if (!scrollView) return false;
    const CGPoint now = scrollView->contentOffset();
    const CGPoint start = centreOf(scrollView);
    // The finger moves against the offset: to go from y 0 to y 300 the single pan step is -300, as
    // dragging up scrolls down.
    return firePan(scrollView->panGestureRecognizer(), start, {{now.x - offset.x, now.y - offset.y}});
}

namespace {

// The part of a scroll view's bounds not under the bars that its insets make room for.
CGRect visibleArea(const UIScrollView& scrollView) {
    // Bounds 320x480 with insets top 64 and bottom 49 give a 320x367 area starting 64 lower;
    // insets larger than the size give zero, never a negative size.
    CGRect area = scrollView.bounds();
    const UIEdgeInsets inset = scrollView.contentInset();
    area.origin.x += inset.left;
    area.origin.y += inset.top;
    area.size.width = std::max<CGFloat>(0, area.size.width - inset.left - inset.right);
    area.size.height = std::max<CGFloat>(0, area.size.height - inset.top - inset.bottom);
    return area;
}

// Whether the rectangles share some area; a rectangle without area counts by its origin.
bool overlaps(CGRect a, CGRect b) {
    // Spans that only touch are apart: [0,10] and [10,20]. A zero-length first span is apart only
    // when its point lies outside the other's closed span, so a point at 10 overlaps [0,10].
    const auto apart = [](CGFloat min1, CGFloat len1, CGFloat min2, CGFloat len2) {
        if (len1 <= 0) return min1 < min2 || min1 > min2 + len2;
        return min1 + len1 <= min2 || min1 >= min2 + len2;
    };
    return !apart(a.origin.x, a.size.width, b.origin.x, b.size.width) && !apart(a.origin.y, a.size.height, b.origin.y, b.size.height);
}

// How far to move one axis so that [min, max] comes into [visibleMin, visibleMax]; a span longer
// than the visible one shows its start.
CGFloat shiftInto(CGFloat min, CGFloat max, CGFloat visibleMin, CGFloat visibleMax) {
    // A row at [40, 84] in an area [64, 431] gives -24, so the offset drops by 24 and the row's
    // top meets the area's top.
    if (min < visibleMin) return min - visibleMin;
    // A row at [400, 444] in [64, 431] gives min(13, 336) = 13; a span [500, 1000] gives min(569,
    // 436) = 436, so a span too tall to fit shows its start.
    if (max > visibleMax) return std::min(max - visibleMax, min - visibleMin);
    return 0;
}

}  // namespace

bool UITestDriver::isOffScreen(const UIViewPtr& view) {
    // A view in no window is not reported as off screen.
    if (!view || !view->window()) return false;
    // Every enclosing scroll view is checked, nearest first; outside the inset area of any one of
    // them is off screen.
    for (auto v = view->superview(); v; v = v->superview()) {
        auto scrollView = std::dynamic_pointer_cast<UIScrollView>(v);
        if (scrollView && !overlaps(view->convertRectToView(view->bounds(), scrollView), visibleArea(*scrollView))) return true;
    }
    auto window = view->window();
    // Last, the window's own bounds, which catches a view placed beyond the screen without any
    // scroll view.
    return !overlaps(view->convertRectToView(view->bounds(), nullptr), window->bounds());
}

bool UITestDriver::scrollIntoView(const UIViewPtr& view) {
    if (!view || !view->window()) return false;
    for (auto v = view->superview(); v; v = v->superview()) {
        auto scrollView = std::dynamic_pointer_cast<UIScrollView>(v);
        // Scroll views that cannot scroll are passed over, since a finger could not move them.
        if (!scrollView || !scrollView->isScrollEnabled()) continue;
        // Recomputed for each scroll view, nearest first, since moving an inner one changes where
        // the view lies in the outer ones.
        const CGRect rect = view->convertRectToView(view->bounds(), scrollView);
        const CGRect area = visibleArea(*scrollView);
        CGPoint offset = scrollView->contentOffset();
        offset.x += shiftInto(CGRectGetMinX(rect), CGRectGetMaxX(rect), CGRectGetMinX(area), CGRectGetMaxX(area));
        offset.y += shiftInto(CGRectGetMinY(rect), CGRectGetMaxY(rect), CGRectGetMinY(area), CGRectGetMaxY(area));
        const CGPoint min = scrollView->minimumContentOffset(), max = scrollView->maximumContentOffset();
        // Clamped to the reachable offsets, so a view near the end of the content may still lie
        // partly outside; the check at the end then reports false.
        offset = {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
        if (offset.x != scrollView->contentOffset().x || offset.y != scrollView->contentOffset().y) {
            scrollView->setContentOffsetAnimated(offset, false);
            scrollView->layoutIfNeeded();
        }
    }
    // Lets the work the scrolls queued run before the view is checked.
    pump();
    return !isOffScreen(view) && isReachable(view);
}

std::shared_ptr<UIScrollView> UITestDriver::visibleScrollView() {
    // The front table wins when its visible centre, inside the insets, is reachable.
    if (auto table = visibleTableView(); table && isReachable(table, CGPointMake(CGRectGetMidX(table->bounds()), CGRectGetMidY(visibleArea(*table))))) {
        return table;
    }
    auto found = findAll([](const UIViewPtr& v) { return std::dynamic_pointer_cast<UIScrollView>(v) != nullptr; });
    for (const auto& v : found) {
        auto scrollView = std::static_pointer_cast<UIScrollView>(v);
        // Otherwise the first scroll view that can scroll and is reachable at its visible centre.
        if (scrollView->isScrollEnabled() && isReachable(v, CGPointMake(CGRectGetMidX(v->bounds()), CGRectGetMidY(visibleArea(*scrollView))))) {
            return scrollView;
        }
    }
    // Failing that the front table even if covered, then any scroll view, then null.
    if (auto table = visibleTableView()) return table;
    return found.empty() ? nullptr : std::static_pointer_cast<UIScrollView>(found.front());
}

bool UITestDriver::scroll(ScrollDirection direction) {
    auto scrollView = visibleScrollView();
    if (!scrollView) return false;
    scrollView->layoutIfNeeded();
    const CGPoint now = scrollView->contentOffset();
    const CGPoint min = scrollView->minimumContentOffset(), max = scrollView->maximumContentOffset();
    // A screenful, less a strip that stays in sight for the eye to follow.
    const CGFloat page = std::max<CGFloat>(visibleArea(*scrollView).size.height - 44, visibleArea(*scrollView).size.height / 2);
    CGPoint offset = now;
    switch (direction) {
        case ScrollDirection::Up: offset.y = now.y - page; break;
        case ScrollDirection::Down: offset.y = now.y + page; break;
        case ScrollDirection::Top: offset.y = min.y; break;
        case ScrollDirection::Bottom: offset.y = max.y; break;
    }
    // Clamped to the reachable range, so Down near the end stops at the last offset.
    offset.y = std::clamp(offset.y, min.y, max.y);
    // False when the offset would not move, as with Down already at the bottom.
    if (offset.y == now.y) return false;
    scrollView->setContentOffsetAnimated(offset, false);
    scrollView->layoutIfNeeded();
    // Lets the work the new offset queued run, so cells and callbacks are current when the caller
    // looks.
    pump();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Gestures

namespace {
// The location is in the recognizer's view's coordinates, the view's centre by default; a point a
// finger cannot reach refuses the gesture.
bool placeGesture(const std::shared_ptr<UIGestureRecognizer>& recognizer, std::optional<CGPoint> location) {
    if (!recognizer) return false;
    auto view = recognizer->view();
    if (!view) return false;
    const CGPoint at = location.value_or(centreOf(view));
    if (!UITestDriver::isReachable(view, at)) return false;
    recognizer->setLocation(at);
    return true;
}
}  // namespace

bool UITestDriver::fireTap(const std::shared_ptr<UIGestureRecognizer>& recognizer, std::optional<CGPoint> location) {
    // Recognition happens in one step, so true means the recognizer accepted that state.
    return placeGesture(recognizer, location) && recognizer->setState(UIGestureRecognizerState::Recognized);
}

bool UITestDriver::fireSwipe(const std::shared_ptr<UIGestureRecognizer>& recognizer, std::optional<CGPoint> location) {
    // A swipe is fired as one recognition at a point; no direction or movement is sent.
    return fireTap(recognizer, location);
}

bool UITestDriver::fireLongPress(const std::shared_ptr<UIGestureRecognizer>& recognizer, std::optional<CGPoint> location) {
    // Began then Ended, with no Changed and no time held; true only if both states were accepted.
    if (!placeGesture(recognizer, location) || !recognizer->setState(UIGestureRecognizerState::Began)) return false;
    return recognizer->setState(UIGestureRecognizerState::Ended);
}

bool UITestDriver::firePan(const std::shared_ptr<UIPanGestureRecognizer>& recognizer, CGPoint start,
                           const std::vector<CGPoint>& translations, CGPoint velocity) {
    if (!placeGesture(recognizer, start)) return false;
    auto view = recognizer->view();
    // The translation is cleared before Began, so the steps start from zero.
    recognizer->setTranslationInView(CGPointZero, view);
    // The finger moves over the window, not with the view: a view that follows the pan must
    // still find the finger where it is.
    std::vector<CGPoint> fingerInWindow;
    // Finger positions are fixed before Began, while the view is still where the pan starts.
    for (const auto& t : translations) fingerInWindow.push_back(view->convertPointToView({start.x + t.x, start.y + t.y}, nullptr));
    if (!recognizer->setState(UIGestureRecognizerState::Began)) return false;
    for (std::size_t i = 0; i < translations.size(); ++i) {
        recognizer->setTranslationInView(translations[i], view);
        // Converted back each step, so a view that moves 50 points with a translation of 50 still
        // finds the finger at its starting spot in its own coordinates.
        recognizer->setLocation(view->convertPointFromView(fingerInWindow[i], nullptr));
        // The result of each Changed is not checked; only Began and Ended decide the return.
        recognizer->setState(UIGestureRecognizerState::Changed);
    }
    recognizer->setVelocityInView(velocity, view);
    // The velocity is set before Ended, so whatever reads it at the end sees the given value.
    return recognizer->setState(UIGestureRecognizerState::Ended);
}

namespace {

CGPoint screenToView(CGPoint point, const UIViewPtr& view) {
    // The view must be in a window; callers pass views reached from a screen hit test.
    const CGPoint origin = view->window()->frame().origin;
    return view->convertPointFromView({point.x - origin.x, point.y - origin.y}, nullptr);
}

bool takesOneFinger(const UIPanGestureRecognizer& pan) {
    // Enabled and allowing a single touch: a two-finger pan is passed over.
    return pan.isEnabled() && pan.minimumNumberOfTouches() <= 1 && pan.maximumNumberOfTouches() >= 1;
}

}  // namespace

UIViewPtr UITestDriver::drag(CGPoint from, CGPoint to, int steps) {
    // Fewer than one step becomes one, a single jump from start to end.
    steps = std::max(steps, 1);
    // Starts at the view under the start point and goes outward, so the innermost pan that takes
    // one finger is tried first.
    for (auto view = UIWindow::viewAtScreenPoint(from); view; view = view->superview()) {
        const auto recognizers = view->gestureRecognizers();
        for (const auto& recognizer : recognizers) {
            auto pan = std::dynamic_pointer_cast<UIPanGestureRecognizer>(recognizer);
            if (!pan || !takesOneFinger(*pan)) continue;
            const CGPoint start = screenToView(from, view);
            std::vector<CGPoint> translations;
            for (int i = 1; i <= steps; ++i) {
                // Evenly spaced: with 4 steps from (0,0) to (0,100) the finger goes to 25, 50, 75
                // and 100.
                const CGFloat f = CGFloat(i) / steps;
                const CGPoint at = screenToView({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, view);
                translations.push_back({at.x - start.x, at.y - start.y});
            }
            // A recognizer whose delegate refuses lets the next one try, as touches do.
            if (firePan(pan, start, translations)) return view;
        }
    }
    // Null when no recognizer on the hit view or above it accepted the pan.
    return nullptr;
}

bool UITestDriver::firePinch(const std::shared_ptr<UIPinchGestureRecognizer>& recognizer, const std::vector<CGFloat>& scales,
                             CGFloat velocity) {
    // The pinch is placed at the view's centre and its scale starts at 1.
    if (!placeGesture(recognizer, std::nullopt)) return false;
    recognizer->setScale(1);
    if (!recognizer->setState(UIGestureRecognizerState::Began)) return false;
    for (CGFloat s : scales) {
        // Each scale is absolute, not a change from the previous one.
        recognizer->setScale(s);
        recognizer->setState(UIGestureRecognizerState::Changed);
    }
    recognizer->setVelocity(velocity);
    return recognizer->setState(UIGestureRecognizerState::Ended);
}

// ---------------------------------------------------------------------------------------------
// The screen as text

namespace {

class Dump {
public:
    std::string text() const { return out_.str(); }

    // Names come from the user and from files: control characters are written as escapes, never raw.
    void line(int depth, const std::string& text) {
        // Two spaces per level of depth.
        out_ << std::string(static_cast<std::size_t>(depth) * 2, ' ') << escapeControls(text) << '\n';
    }

    static std::string escapeControls(const std::string& text) {
        static const char* kHex = "0123456789abcdef";
        std::string escaped;
        escaped.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\n') escaped += "\\n";
            else if (c == '\t') escaped += "\\t";
            else if (c == '\r') escaped += "\\r";
            else if (c < 0x20 || c == 0x7f) escaped += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
            else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                     static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
                // The C1 controls (U+0080 to U+009F) steer terminals too.
                const auto code = static_cast<unsigned char>(text[++i]);
                escaped += std::string("\\u00") + kHex[code >> 4] + kHex[code & 15];
            } else {
                // Every other byte passes through, so valid multibyte text reads as written.
                escaped.push_back(static_cast<char>(c));
            }
        }
        return escaped;
    }

    // A view a finger cannot reach without scrolling is marked, so that the reader knows to scroll.
    static std::string offScreen(const UIViewPtr& v) { return UITestDriver::isOffScreen(v) ? " (off screen)" : ""; }

    static std::string itemText(const std::shared_ptr<UIBarButtonItem>& item) {
        std::string text;
        // Title first, then label, then system item name, then the word image, then the custom
        // view's class name; with none the brackets are empty.
        if (!item->title().empty()) {
            text = item->title();
        } else if (!item->accessibilityLabel().empty()) {
            text = item->accessibilityLabel();
        } else if (item->isSystemItem()) {
            text = UIBarButtonSystemItemName(item->systemItem());
        } else if (item->image()) {
            text = "image";
        } else if (item->customView()) {
            text = item->customView()->className();
        }
        // Disabled goes inside the brackets, after the text.
        if (!item->isEnabled()) text += " (disabled)";
        return "[" + text + "]";
    }

    void view(const UIViewPtr& v, int depth) {
        // Hidden views and all they hold are left out.
        if (!isShown(v)) return;
        // Bars and tables are written by their own methods and return there, so their subviews are
        // not walked by the generic path.
        if (auto bar = std::dynamic_pointer_cast<UINavigationBar>(v)) return navigationBar(*bar, depth);
        if (auto toolbar = std::dynamic_pointer_cast<UIToolbar>(v)) return toolbarLine(*toolbar, depth);
        if (auto table = std::dynamic_pointer_cast<UITableView>(v)) return tableView(table, depth);
        if (auto bar = std::dynamic_pointer_cast<UISearchBar>(v)) {
            std::string text = "Search bar " + inQuotes(bar->text());
            if (bar->searchField()->isFirstResponder()) text += " (focused)";
            if (bar->showsCancelButton()) text += " [Cancel]";
            line(depth, text + offScreen(v));
            // Extra buttons in the bar go one level deeper; the bar's other subviews are not
            // walked.
            searchBarButtons(*bar, bar, depth + 1);
            return;
        }
        if (auto button = std::dynamic_pointer_cast<UIButton>(v)) {
            std::string title = button->currentTitle();
            if (title.empty()) title = button->accessibilityLabel();
            // Untitled buttons fall back to their label, then to the word image, then to an empty
            // name; a button's subviews are not walked.
            if (title.empty()) title = button->currentImage() ? "image" : "";
            std::string text = "Button " + inQuotes(title);
            if (!button->isEnabled()) text += " (disabled)";
            if (button->isSelected()) text += " (selected)";
            return line(depth, text + offScreen(v));
        }
        if (auto sw = std::dynamic_pointer_cast<UISwitch>(v)) {
            std::string text = "Switch";
            if (!sw->accessibilityLabel().empty()) text += " " + inQuotes(sw->accessibilityLabel());
            text += sw->isOn() ? " on" : " off";
            if (!sw->isEnabled()) text += " (disabled)";
            return line(depth, text + offScreen(v));
        }
        if (auto picker = std::dynamic_pointer_cast<UIPickerView>(v)) {
            // The chosen row of each wheel; `tap` with a row's title turns the wheel to it.
            std::string text = "Picker";
            auto source = picker->dataSource();
            for (long component = 0; source && component < source->numberOfComponentsInPickerView(*picker); ++component) {
                const long row = picker->selectedRowInComponent(component);
                text += " " + inQuotes(row >= 0 ? picker->titleForRowInComponent(row, component) : std::string());
            }
            return line(depth, text + offScreen(v));
        }
        if (auto field = std::dynamic_pointer_cast<UITextField>(v)) {
            // Secure text is shown as one star per character as UIFontCharacterCount counts them,
            // never as the text itself.
            std::string shown = field->isSecureTextEntry() ? std::string(UIFontCharacterCount(field->text()), '*') : field->text();
            std::string text = "Text field " + inQuotes(shown);
            // A unit or currency shown after the text.
            if (auto suffix = std::dynamic_pointer_cast<UILabel>(field->rightView());
                suffix && field->rightViewMode() != UITextFieldViewMode::Never && !suffix->text().empty())
                text += " suffix " + inQuotes(suffix->text());
            if (!field->placeholder().empty()) text += " placeholder " + inQuotes(field->placeholder());
            if (field->isFirstResponder()) text += " (focused)";
            if (!field->isEnabled()) text += " (disabled)";
            return line(depth, text + offScreen(v));
        }
        if (auto label = std::dynamic_pointer_cast<UILabel>(v)) {
            // An empty label writes nothing, and a label's subviews are not walked.
            if (!label->text().empty()) line(depth, "Label " + inQuotes(label->text()));
            return;
        }
        if (auto spinner = std::dynamic_pointer_cast<UIActivityIndicatorView>(v)) {
            // A stopped spinner writes nothing.
            if (spinner->isAnimating()) line(depth, "Spinner");
            return;
        }
        int childDepth = depth;
        // An image view gets a line only when it holds an image; only then are its children one
        // level deeper.
        if (auto image = std::dynamic_pointer_cast<UIImageView>(v)) {
            if (image->image()) {
                const CGSize s = image->image()->size();
                std::string text = "Image " + std::to_string(std::lround(s.width)) + "x" + std::to_string(std::lround(s.height));
                if (!image->accessibilityLabel().empty()) text += " " + inQuotes(image->accessibilityLabel());
                line(depth, text);
                childDepth = depth + 1;
            }
        } else {
            // The app's own views and labelled views get a line; the platform's plain containers do not.
            const std::string name = v->className();
            // Class names not starting with UI are taken as the app's own views.
            const bool own = name.rfind("UI", 0) != 0;
            if (own || !v->accessibilityLabel().empty()) {
                std::string text = own ? name : "View";
                if (!v->accessibilityLabel().empty()) text += " " + inQuotes(v->accessibilityLabel());
                // A view can add its own detail to its line.
                if (const std::string detail = v->screenDumpDetail(); !detail.empty()) text += " " + detail;
                line(depth, text);
                childDepth = depth + 1;
            }
        }
        // Containers that wrote no line keep their children at the same depth, so plain wrappers
        // add no indentation.
        children(v->subviews(), childDepth);
    }

    // Buttons a screen put into a search bar beside the bar's own parts, with their image's name.
    void searchBarButtons(UISearchBar& bar, const UIViewPtr& v, int depth) {
        for (const auto& child : v->subviews()) {
            auto button = std::dynamic_pointer_cast<UIButton>(child);
            // Non-button views are descended into, so buttons nested inside the bar's parts are
            // found.
            if (!button) {
                searchBarButtons(bar, child, depth);
                continue;
            }
            // The cancel button is already shown as [Cancel] on the bar's line; hidden buttons are
            // left out.
            if (button == bar.cancelButton() || button->isHidden()) continue;
            std::string text = "Button " + inQuotes(button->currentTitle().empty() ? button->accessibilityLabel() : button->currentTitle());
            if (auto image = button->currentImage(); image && !image->name().empty()) text += " " + image->name();
            if (!button->isEnabled()) text += " (disabled)";
            line(depth, text + offScreen(button));
        }
    }

    // Bars read first and last, as on screen, whatever their place among the subviews.
    void children(const std::vector<UIViewPtr>& subviews, int depth) {
        // Three passes: navigation bars, then everything else, then toolbars, each in subview
        // order.
        auto isBar = [](const UIViewPtr& c) { return std::dynamic_pointer_cast<UINavigationBar>(c) != nullptr; };
        auto isToolbar = [](const UIViewPtr& c) { return std::dynamic_pointer_cast<UIToolbar>(c) != nullptr; };
        for (const auto& c : subviews) {
            if (isBar(c)) view(c, depth);
        }
        for (const auto& c : subviews) {
            if (!isBar(c) && !isToolbar(c)) view(c, depth);
        }
        for (const auto& c : subviews) {
            if (isToolbar(c)) view(c, depth);
        }
    }

    void navigationBar(const UINavigationBar& bar, int depth) {
        auto top = bar.topItem();
        // A bar with no top item writes nothing.
        if (!top) return;
        std::string text = "Navigation bar:";
        if (bar.showsBackButton()) text += " [< " + bar.backButtonTitle() + "]";
        for (const auto& item : top->leftBarButtonItems()) text += " " + itemText(item);
        if (auto titleView = top->titleView()) {
            auto button = std::dynamic_pointer_cast<UIButton>(titleView);
            auto label = std::dynamic_pointer_cast<UILabel>(titleView);
            // A title view reads as a button's title or a label's text; any other title view falls
            // back to the item's title.
            text += " " + inQuotes(button ? button->currentTitle() : label ? label->text() : top->title());
        } else {
            text += " " + inQuotes(top->title());
        }
        for (const auto& item : top->rightBarButtonItems()) text += " " + itemText(item);
        line(depth, text);
    }

    void toolbarLine(const UIToolbar& toolbar, int depth) {
        std::string text = "Toolbar:";
        for (const auto& item : toolbar.items()) {
            // Space items are left out of the toolbar line.
            if (!item->isSpace()) text += " " + itemText(item);
        }
        line(depth, text);
    }

    void tableView(const std::shared_ptr<UITableView>& table, int depth) {
        const long sections = table->numberOfSections();
        long rows = 0;
        // The row total over all sections, used in the heading and to tell whether any rows lack a
        // cell.
        for (long s = 0; s < sections; ++s) rows += table->numberOfRowsInSection(s);
        // Reads like Table (1 row) or Table (12 rows in 2 sections).
        std::string text = "Table (" + std::to_string(rows) + (rows == 1 ? " row" : " rows");
        if (sections > 1) text += " in " + std::to_string(sections) + " sections";
        text += ")";
        if (table->isEditing()) text += " (editing)";
        // Another list laid over this one (search results) hides it: only the front one is read.
        if (const auto cover = coveringTable(table)) {
            // A covered table lists no rows, only its header when that is in view.
            line(depth, text + " (rows covered by another table)");
            if (auto header = table->tableHeaderView(); header && !UITestDriver::isOffScreen(header)) view(header, depth + 1);
            return;
        }
        line(depth, text);
        if (auto header = table->tableHeaderView()) view(header, depth + 1);
        auto source = table->dataSource();
        const auto visible = table->indexPathsForVisibleRows();
        // Ranges above the visible rows come before them.
        offScreenRows(*table, visible, rows, depth + 1, true);
        long lastSection = -1;
        // A section's footer text reads after its last row on screen.
        auto footerLine = [&](long section) {
            const std::string footer = source && section >= 0 ? source->tableViewTitleForFooterInSection(*table, section) : "";
            if (!footer.empty()) line(depth + 1, "Footer " + inQuotes(footer));
        };
        for (const auto& ip : visible) {
            // At each change of section the previous section's footer is written, then the new
            // section's title.
            if (ip.section() != lastSection) {
                footerLine(lastSection);
                lastSection = ip.section();
                const std::string title = source ? source->tableViewTitleForHeaderInSection(*table, ip.section()) : "";
                if (!title.empty()) line(depth + 1, "Section " + inQuotes(title));
            }
            auto cell = table->cellForRowAtIndexPath(ip);
            if (cell) rowLine(*table, ip, cell, depth + 1);
        }
        footerLine(lastSection);
        // Sections without rows still show their footer (a note on its own).
        if (visible.empty() && source) {
            for (long s = 0; s < sections; ++s) {
                if (table->numberOfRowsInSection(s) == 0) footerLine(s);
            }
        }
        // Ranges below the visible rows come after them.
        offScreenRows(*table, visible, rows, depth + 1, false);
        if (auto footer = table->tableFooterView()) view(footer, depth + 1);
    }

    void rowLine(UITableView& table, const NSIndexPath& ip, const std::shared_ptr<UITableViewCell>& cell, int depth) {
        const auto selected = table.indexPathsForSelectedRows();
        const bool isSelected = std::find(selected.begin(), selected.end(), ip) != selected.end();
        // Reads like [x] Row followed by the path's description for a selected row.
        std::string text = std::string(isSelected ? "[x] " : "[ ] ") + "Row " + ip.description();
        // A subclass's name is added; the plain class adds nothing.
        if (cell->className() != "UITableViewCell") text += " " + cell->className();
        if (!cell->textLabel()->text().empty()) text += " " + inQuotes(cell->textLabel()->text());
        if (auto detail = cell->detailTextLabel(); detail && !detail->text().empty()) text += " " + inQuotes(detail->text());
        if (!cell->accessibilityLabel().empty()) text += " (" + cell->accessibilityLabel() + ")";
        switch (cell->accessoryType()) {
            case UITableViewCellAccessoryType::DisclosureIndicator: text += " >"; break;
            case UITableViewCellAccessoryType::Checkmark: text += " (checkmark)"; break;
            case UITableViewCellAccessoryType::DetailButton:
            case UITableViewCellAccessoryType::DetailDisclosureButton: text += " (i)"; break;
            case UITableViewCellAccessoryType::None: break;
        }
        if (cell->showingDeleteConfirmation()) text += " [Delete]";
        // A greyed row (a file in a folder list) cannot be chosen.
        if (!cell->textLabel()->isEnabled() || !cell->isUserInteractionEnabled()) text += " (disabled)";
        line(depth, text + offScreen(cell));
        // What the cell holds beyond its own labels.
        for (const auto& child : cell->contentView()->subviews()) {
            if (child == cell->textLabel() || child == cell->detailTextLabel() || child == cell->imageView()) continue;
            view(child, depth + 1);
        }
        // A custom accessory, such as a switch, is written under the row.
        if (auto accessory = cell->accessoryView()) view(accessory, depth + 1);
    }

    // The table in front of this one at its visible centre, if another one lies there.
    static std::shared_ptr<UITableView> coveringTable(const std::shared_ptr<UITableView>& table) {
        auto window = table->window();
        if (!window) return nullptr;
        const CGRect b = table->bounds();
        const UIEdgeInsets inset = table->contentInset();
        // The centre of the area inside the insets, so a table whose bars cover its top and bottom
        // is probed where its rows show.
        const CGPoint centre{CGRectGetMidX(b), b.origin.y + inset.top + (b.size.height - inset.top - inset.bottom) / 2};
        const CGPoint inWindow = table->convertPointToView(centre, nullptr);
        auto hit = UIWindow::viewAtScreenPoint({inWindow.x + window->frame().origin.x, inWindow.y + window->frame().origin.y});
        for (auto v = hit; v; v = v->superview()) {
            // Reaching the table itself first means nothing covers it.
            if (v == table) return nullptr;
            // A table nested inside this one does not count as cover.
            if (auto other = std::dynamic_pointer_cast<UITableView>(v)) return other->isDescendantOfView(table) ? nullptr : other;
        }
        return nullptr;
    }

    // Rows the table holds but has no cell for at its scroll position, as ranges to scroll to.
    // Those above the rows on screen, or those below them.
    void offScreenRows(UITableView& table, const std::vector<NSIndexPath>& visible, long total, int depth, bool above) {
        // When every row has a cell nothing is written.
        if (static_cast<long>(visible.size()) >= total) return;
        std::vector<std::pair<NSIndexPath, NSIndexPath>> ranges;
        for (long s = 0; s < table.numberOfSections(); ++s) {
            std::optional<NSIndexPath> first, last;
            const long count = table.numberOfRowsInSection(s);
            // Runs one past the last row, so a range that reaches the end of the section is still
            // closed: with 10 rows and rows 3 to 5 visible the ranges are 0 to 2 and 6 to 9.
            for (long r = 0; r <= count; ++r) {
                const auto ip = NSIndexPath::indexPathForRowInSection(r, s);
                const bool hidden = r < count && std::find(visible.begin(), visible.end(), ip) == visible.end();
                if (hidden) {
                    if (!first) first = ip;
                    last = ip;
                } else if (first) {
                    ranges.emplace_back(*first, *last);
                    first.reset();
                }
            }
        }
        // Above means before the first visible path; with no visible rows nothing is above, so
        // every range goes to the call for rows below.
        const auto isAbove = [&](const NSIndexPath& ip) {
            return !visible.empty() && (ip.section() < visible.front().section() ||
                                        (ip.section() == visible.front().section() && ip.row() < visible.front().row()));
        };
        for (const auto& [first, last] : ranges) {
            if (isAbove(first) != above) continue;
            // A range of one row is written as a single row.
            if (first == last) line(depth, "Row " + first.description() + " (off screen)");
            else line(depth, "Rows " + first.description() + " to " + last.description() + " (off screen)");
        }
    }

private:
    std::ostringstream out_;
};

}  // namespace

namespace {

std::string statusBarText() {
    const auto& application = UIApplication::sharedApplication();
    // Hidden wins over the style.
    if (application.isStatusBarHidden()) return "hidden";
    return application.statusBarStyle() == UIStatusBarStyle::LightContent ? "light content" : "default";
}

}  // namespace

std::string UITestDriver::screenDump() {
    Dump dump;
    // The screen line appears only when some controller is on top.
    if (auto top = topViewController()) dump.line(0, "Screen: " + top->className() + " " + inQuotes(top->title()));
    dump.line(0, "Orientation: " + std::string(UIInterfaceOrientationName(UIScreen::mainScreen().interfaceOrientation())));
    dump.line(0, "Status bar: " + statusBarText());
    for (const auto& window : UIWindow::windows()) {
        std::string header = "Window";
        if (window->isKeyWindow()) header += " (key)";
        // The level is written only when it is not the normal one, rounded to a whole number.
        if (window->windowLevel() != UIWindowLevelNormal) header += " (level " + std::to_string(std::lround(window->windowLevel())) + ")";
        dump.line(0, header);
        // Every window in the list gets a heading; view then leaves out the hidden roots of a
        // hidden window's tree.
        dump.children(visibleRoots(window), 1);
    }
    // Sheets and alerts follow all windows, each on one line with its buttons.
    for (const auto& sheet : UIActionSheet::visibleActionSheets()) {
        std::string text = "Action sheet " + inQuotes(sheet->title()) + ":";
        for (long i = 0; i < sheet->numberOfButtons(); ++i) {
            text += " [" + sheet->buttonTitleAtIndex(i);
            // Cancel and destructive marks go inside the button's brackets.
            if (i == sheet->cancelButtonIndex()) text += " (cancel)";
            if (i == sheet->destructiveButtonIndex()) text += " (destructive)";
            text += "]";
        }
        dump.line(0, text);
    }
    for (const auto& alert : UIAlertView::visibleAlertViews()) {
        std::string text = "Alert " + inQuotes(alert->title());
        if (!alert->message().empty()) text += " " + inQuotes(alert->message());
        text += ":";
        for (long i = 0; i < alert->numberOfButtons(); ++i) text += " [" + alert->buttonTitleAtIndex(i) + "]";
        dump.line(0, text);
    }
    return dump.text();
}

UIImagePtr UITestDriver::renderScreen(CGFloat scale) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    // An opaque context at the given scale, as large as the screen.
    UIGraphicsBeginImageContextWithOptions(screen.size, true, scale);
    auto context = UIGraphicsGetCurrentContext();
    if (context) {
        // White first, so areas no window covers are not left undefined in the opaque image.
        CGContextSetFillColorWithColor(context, UIColor::whiteColor()->CGColor());
        CGContextFillRect(context, screen);
        // Windows are drawn in list order into their frames, so later ones lie over earlier ones.
        for (const auto& window : UIWindow::windows()) window->drawViewHierarchyInRectAfterScreenUpdates(window->frame(), true);
        const bool tablet = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
        for (const auto& sheet : UIActionSheet::visibleActionSheets()) {
            // A sheet keeps its destructive index; an alert passes -1 for it.
            AlertRenderer::Box box{sheet->title(), "", {}, sheet->cancelButtonIndex(), sheet->destructiveButtonIndex()};
            for (long i = 0; i < sheet->numberOfButtons(); ++i) box.buttons.push_back(sheet->buttonTitleAtIndex(i));
            AlertRenderer::drawActionSheet(context, screen, box, tablet);
        }
        for (const auto& alert : UIAlertView::visibleAlertViews()) {
            AlertRenderer::Box box{alert->title(), alert->message(), {}, alert->cancelButtonIndex(), -1};
            for (long i = 0; i < alert->numberOfButtons(); ++i) box.buttons.push_back(alert->buttonTitleAtIndex(i));
            AlertRenderer::drawAlert(context, screen, box);
        }
    }
    // The image is taken and the context ended even when no context was made, so the begin and end
    // calls stay paired.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}
