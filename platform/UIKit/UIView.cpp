/*
 * Implements an in-memory view: geometry, the view tree and its hooks, coordinate conversion, hit
 * testing, layout, drawing into a CGContext, and animations that apply at once. A size change from
 * setFrame or setBounds goes through boundsSizeDidChange, which resizes subviews by their
 * autoresizing masks and calls setNeedsLayout. setNeedsLayout asks the window for a pass, and that
 * pass ends in layoutIfNeeded, runLayout and layoutSubviews, where the constraint solver runs.
 * Moving a view between superviews calls the hooks in a fixed order: superview hooks, then window
 * hooks, then tint, then layout. All animation entry points go through recordAnimation, which
 * shares three file-level statics: the records, the nesting depth and the time the last animation
 * ends.
 */
#include "UIKit/UIView.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGContext.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIKitInternal.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

// Animation records shared by every view; each animation appends one, and only
// clearRecordedAnimations empties the list.
std::vector<UIViewAnimationRecord>& animationRecords() {
    static std::vector<UIViewAnimationRecord> records;
    return records;
}

// Nesting count of animation blocks that are running; isAnimating reports whether it is above
// zero.
int& animationDepth() {
    static int depth = 0;
    return depth;
}

// Calls fn on the view and every descendant, parents first. Children are copied first, since a
// hook may change the tree.
template <class Fn>
void forEachInTree(const UIViewPtr& view, const Fn& fn) {
    fn(view);
    auto children = view->subviews();
    for (const auto& child : children) forEachInTree(child, fn);
}

// Shares a change of the superview's length among the flexible parts of one axis (leading margin,
// length, trailing margin) in proportion to their sizes, as the platform does.
void resizeAxis(CGFloat& position, CGFloat& length, CGFloat oldTotal, CGFloat newTotal, bool flexibleLeading,
                bool flexibleLength, bool flexibleTrailing) {
    // Worked example: old total 100, new total 200, position 10, length 50 (so trailing 40), with
    // leading margin and width flexible. The sum is 60 and delta is 100, so the leading share is
    // 100*10/60 ≈ 16.7 and the length share is ≈ 83.3. The trailing margin gets whatever is left,
    // since it is implied by position and length.
    const CGFloat delta = newTotal - oldTotal;
    const int flexibleCount = int(flexibleLeading) + int(flexibleLength) + int(flexibleTrailing);
    // With no change in the superview's size or no flexible part, the view keeps its frame.
    if (delta == 0 || flexibleCount == 0) return;
    const CGFloat leading = position;
    // The trailing margin is measured against the old superview length.
    const CGFloat trailing = oldTotal - position - length;
    const CGFloat sum = (flexibleLeading ? leading : 0) + (flexibleLength ? length : 0) + (flexibleTrailing ? trailing : 0);
    CGFloat leadingShare = 0, lengthShare = 0;
    if (sum > 0) {
        leadingShare = flexibleLeading ? delta * leading / sum : 0;
        lengthShare = flexibleLength ? delta * length / sum : 0;
    } else {
        leadingShare = flexibleLeading ? delta / flexibleCount : 0;
        lengthShare = flexibleLength ? delta / flexibleCount : 0;
    }
    // Only position and length are written; a flexible trailing margin changes by what remains of
    // delta.
    position += leadingShare;
    length += lengthShare;
}

}  // namespace

// Starts with zero bounds and centre, identity transform, and the field defaults in the header.
UIView::UIView() = default;

// Frame (10, 20, 100, 40) becomes bounds (0, 0, 100, 40) and centre (60, 40). The transform is
// identity here, so the size is taken as given.
UIView::UIView(CGRect frame) {
    bounds_ = CGRectMake(0, 0, frame.size.width, frame.size.height);
    center_ = CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
}

// Clears each child's back pointer. Children held elsewhere then have no superview rather than a
// dead one.
UIView::~UIView() {
    // Subviews outlive their superview only when someone else holds them; they must not point back.
    for (auto& child : subviews_) child->superview_.reset();
    // The layer keeps a raw pointer to this view (set in layer()), so it is detached before that
    // pointer would dangle.
    if (layer_) layer_->detachFromView();
}

// ---------------------------------------------------------------------------------------------
// Geometry

CGRect UIView::frame() const {
    // With identity transform the frame is the bounds size centred on center_. For example, bounds
    // 100x40 and centre (60, 40) give (10, 20, 100, 40). Otherwise it is the bounding box of the
    // transformed bounds around the centre, so a 90° rotation gives 40x100.
    const CGFloat w = bounds_.size.width, h = bounds_.size.height;
    if (CGAffineTransformIsIdentity(transform_)) return CGRectMake(center_.x - w / 2, center_.y - h / 2, w, h);
    CGRect r = CGRectApplyAffineTransform(CGRectMake(-w / 2, -h / 2, w, h), transform_);
    return CGRectOffset(r, center_.x, center_.y);
}

// The bounds origin is left alone; only the centre and, without a transform, the size change.
void UIView::setFrame(CGRect frame) {
    const CGSize oldSize = bounds_.size;
    center_ = CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
    // Under a transform the platform leaves the size undefined; the size is kept.
    if (CGAffineTransformIsIdentity(transform_)) bounds_.size = frame.size;
    // Only a real size change resizes subviews and asks for layout. A move alone touches neither.
    if (!(bounds_.size == oldSize)) boundsSizeDidChange(oldSize);
}

// A change of origin only shifts the content, so it asks for layout but does not autoresize the
// subviews.
void UIView::setBounds(CGRect bounds) {
    const CGSize oldSize = bounds_.size;
    const bool moved = !(bounds.origin == bounds_.origin);
    bounds_ = bounds;
    if (!(bounds_.size == oldSize)) {
        boundsSizeDidChange(oldSize);
    } else if (moved) {
        setNeedsLayout();
    }
}

// Changes neither the size nor the layout flags, so no layout is asked for.
void UIView::setCenter(CGPoint center) { center_ = center; }

// The frame changes with the transform, but nothing is resized or marked for layout.
void UIView::setTransform(CGAffineTransform transform) { transform_ = transform; }

// Walks a copy of the child list and leaves each child's constraint-driven placement to the layout
// pass that follows.
void UIView::boundsSizeDidChange(CGSize oldSize) {
    if (autoresizesSubviews_) {
        auto children = subviews_;
        for (const auto& child : children) child->applyAutoresizingMask(oldSize, bounds_.size);
    }
    setNeedsLayout();
}

// Views with no mask, or views placed by constraints (translates flag off), are left to the
// solver.
void UIView::applyAutoresizingMask(CGSize oldSuperSize, CGSize newSuperSize) {
    const auto mask = autoresizingMask_;
    if (mask == UIViewAutoresizingNone || !translatesAutoresizingMask_) return;
    // This uses frame(), so under a transform setFrame keeps the size and only the centre moves.
    CGRect f = frame();
    resizeAxis(f.origin.x, f.size.width, oldSuperSize.width, newSuperSize.width,
               mask & UIViewAutoresizingFlexibleLeftMargin, mask & UIViewAutoresizingFlexibleWidth,
               mask & UIViewAutoresizingFlexibleRightMargin);
    resizeAxis(f.origin.y, f.size.height, oldSuperSize.height, newSuperSize.height,
               mask & UIViewAutoresizingFlexibleTopMargin, mask & UIViewAutoresizingFlexibleHeight,
               mask & UIViewAutoresizingFlexibleBottomMargin);
    setFrame(f);
}

// ---------------------------------------------------------------------------------------------
// Look

void UIView::setAlpha(CGFloat alpha) { alpha_ = std::clamp(alpha, CGFloat(0), CGFloat(1)); }

void UIView::setHidden(bool hidden) { hidden_ = hidden; }

void UIView::setBackgroundColor(UIColorPtr color) {
    backgroundColor_ = std::move(color);
    setNeedsDisplay();
}

// The nearest explicit tint going up the superview chain wins.
UIColorPtr UIView::tintColor() const {
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        if (v->tintColor_) return v->tintColor_;
    }
    // The platform's default tint, a blue.
    static const UIColorPtr kDefaultTint = UIColor::colorWithRedGreenBlueAlpha(0, 122.0 / 255, 1, 1);
    // A single default colour, made on first use and shared by every view without a tint of its
    // own.
    return kDefaultTint;
}

// Every view in the subtree is told, including those with their own tint whose colour did not
// change.
void UIView::setTintColor(UIColorPtr color) {
    tintColor_ = std::move(color);
    forEachInTree(std::static_pointer_cast<UIView>(shared_from_this()), [](const UIViewPtr& v) { v->tintColorDidChange(); });
}

// ---------------------------------------------------------------------------------------------
// The view tree

std::shared_ptr<UIWindow> UIView::window() const {
    // A tree whose top view is not a UIWindow has no window, so this returns null.
    const UIView* top = topView();
    if (!dynamic_cast<const UIWindow*>(top)) return nullptr;
    // const_cast is needed only to reach shared_from_this; the top view must be owned by a
    // shared_ptr.
    return std::static_pointer_cast<UIWindow>(const_cast<UIView*>(top)->shared_from_this());
}

// Follows superview links to the root; a view with no superview is its own top.
const UIView* UIView::topView() const {
    const UIView* v = this;
    while (auto parent = v->superview_.lock()) v = parent.get();
    return v;
}

// Index at the end puts the view frontmost; re-adding a current subview moves it to the front.
void UIView::addSubview(const UIViewPtr& view) { insertSubview(view, subviews_.size()); }

// A negative index becomes 0; an index past the end is clamped in insertSubview.
void UIView::insertSubviewAtIndex(const UIViewPtr& view, long index) {
    insertSubview(view, static_cast<std::size_t>(std::max(0L, index)));
}

// A sibling that is not a subview makes this an addSubview. Example: [A, V, B, S] with V put below
// S. S is at 3 and V is before it, so the index becomes 2; after V is erased [A, B, S] takes V at
// 2, giving [A, B, V, S].
void UIView::insertSubviewBelowSubview(const UIViewPtr& view, const UIViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
    if (view && view->superview().get() == this) {
        auto current = std::find(subviews_.begin(), subviews_.end(), view);
        if (current < it) --index;
    }
    insertSubview(view, index);
}

// Example: [V, A, S] with V put above S. The index is 3, and V is before S, so it becomes 2; after
// the erase [A, S] takes V at 2, giving [A, S, V].
void UIView::insertSubviewAboveSubview(const UIViewPtr& view, const UIViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview().get() == this) {
        auto current = std::find(subviews_.begin(), subviews_.end(), view);
        if (current < it) --index;
    }
    insertSubview(view, index);
}

void UIView::insertSubview(const UIViewPtr& view, std::size_t index) {
    // Refuses null, this view, and any ancestor of this view, since adding an ancestor would make
    // a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // A reorder within the same superview calls no hooks and leaves layout and tint alone.
    if (view->superview_.lock() == self) {
        // Already here: only its place among the siblings changes.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        // Clamped after the erase, since the list is one shorter.
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
        return;
    }
    // An extra owning reference keeps the view alive while it is erased from its old superview's
    // list.
    auto keep = view;
    // Window and tint are read before the move so they can be compared with the values after it.
    auto oldWindow = view->window();
    auto newWindow = window();
    const auto oldTint = view->tintColor();
    // Hooks run in this order: willMoveToSuperview, willMoveToWindow on the whole subtree if the
    // window changes, willRemoveSubview on the old parent, then the link, didMoveToSuperview,
    // didAddSubview and the window notifications.
    view->willMoveToSuperview(self);
    if (oldWindow != newWindow) forEachInTree(view, [&](const UIViewPtr& v) { v->willMoveToWindow(newWindow); });
    view->detachFromSuperview(true);
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    view->superview_ = self;
    view->didMoveToSuperview();
    didAddSubview(view);
    if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow);
    // A view that takes its tint from above hears of the new one, as when its own changes.
    if (const auto newTint = view->tintColor(); !newTint || !oldTint || newTint->CGColor() != oldTint->CGColor()) {
        forEachInTree(view, [](const UIViewPtr& v) { v->tintColorDidChange(); });
    }
    // If the view is now in a window, this also schedules a pass on it.
    view->setNeedsLayout();
}

// Unlinks both ways. willRemoveSubview is called on the parent only when notify is set.
void UIView::detachFromSuperview(bool notify) {
    auto parent = superview_.lock();
    if (!parent) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    if (notify) parent->willRemoveSubview(self);
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    superview_.reset();
}

// Does nothing for a view with no superview.
void UIView::removeFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    // self keeps the view alive once its parent's list, possibly its last owner, drops it.
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // The window must be read before detaching; afterwards this view is its own top and has none.
    auto oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) forEachInTree(self, [](const UIViewPtr& v) { v->willMoveToWindow(nullptr); });
    detachFromSuperview(true);
    didMoveToSuperview();
    if (oldWindow) notifyWindowChange(oldWindow, nullptr);
}

// Called after the link changes, so the subtree already sees its new window.
void UIView::notifyWindowChange(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow) {
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    if (!newWindow) {
        // A text field that leaves the screen stops editing.
        auto responder = UIResponder::currentFirstResponder();
        if (auto view = std::dynamic_pointer_cast<UIView>(responder); view && view->isDescendantOfView(this)) {
            if (!view->resignFirstResponder()) view->forceResignFirstResponder();
        }
    }
    // Every view in the subtree hears didMoveToWindow, parents first, and so does any controller
    // whose root view it is.
    forEachInTree(self, [&](const UIViewPtr& v) {
        v->didMoveToWindow();
        if (auto controller = v->viewController_.lock()) controller->rootViewDidMoveToWindow(newWindow != nullptr);
    });
    // Entering a window marks the whole subtree for layout, with one pass scheduled on that
    // window.
    if (newWindow) {
        forEachInTree(self, [](const UIViewPtr& v) { v->needsLayout_ = true; });
        newWindow->scheduleLayoutPass();
    }
    (void)oldWindow;
}

// Only reorders; no hooks run. A view that is not a subview is ignored.
void UIView::bringSubviewToFront(const UIViewPtr& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
}

void UIView::sendSubviewToBack(const UIViewPtr& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
}

// A view counts as its own descendant.
bool UIView::isDescendantOfView(const UIView* view) const {
    if (!view) return false;
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        if (v == view) return true;
    }
    return false;
}

// Depth first, this view checked before its children. The default tag is 0, so viewWithTag(0) on
// an untagged view returns the view itself.
UIViewPtr UIView::viewWithTag(long tag) {
    if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (const auto& child : subviews_) {
        if (auto found = child->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// True when no first responder lies in this subtree, or it resigned. On refusal it returns force,
// after forcing the resign when force is set.
bool UIView::endEditing(bool force) {
    auto view = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
    if (!view || !view->isDescendantOfView(this)) return true;
    if (view->resignFirstResponder()) return true;
    if (force) view->forceResignFirstResponder();
    return force;
}

// A controller's root view passes events to the controller before the superview.
std::shared_ptr<UIResponder> UIView::nextResponder() const {
    if (auto controller = viewController_.lock()) return controller;
    return superview_.lock();
}

// ---------------------------------------------------------------------------------------------
// Coordinates

CGPoint UIView::pointToSuperviewSpace(CGPoint p) const {
    // Maps a point by its offset from the bounds centre, transformed and added to center_. Bounds
    // (0, 0, 100, 40) and centre (60, 40) send (0, 0) to (10, 20); with bounds origin (0, 30), the
    // point (0, 30) lands there too.
    const CGPoint boundsCenter{bounds_.origin.x + bounds_.size.width / 2, bounds_.origin.y + bounds_.size.height / 2};
    CGPoint d{p.x - boundsCenter.x, p.y - boundsCenter.y};
    d = CGPointApplyAffineTransform(d, transform_);
    return {center_.x + d.x, center_.y + d.y};
}

// The exact inverse of pointToSuperviewSpace, using the inverted transform.
CGPoint UIView::pointFromSuperviewSpace(CGPoint q) const {
    const CGPoint boundsCenter{bounds_.origin.x + bounds_.size.width / 2, bounds_.origin.y + bounds_.size.height / 2};
    CGPoint d{q.x - center_.x, q.y - center_.y};
    d = CGPointApplyAffineTransform(d, CGAffineTransformInvert(transform_));
    return {boundsCenter.x + d.x, boundsCenter.y + d.y};
}

CGPoint UIView::pointToScreen(CGPoint p) const {
    // The top view's own centre and transform are applied too, so "screen" is the space the top
    // view sits in.
    for (const UIView* v = this; v; v = v->superview_.lock().get()) p = v->pointToSuperviewSpace(p);
    return p;
}

CGPoint UIView::pointFromScreen(CGPoint q) const {
    std::vector<const UIView*> chain;
    // Collects the chain up to the top, then maps down from the top, undoing pointToScreen.
    for (const UIView* v = this; v; v = v->superview_.lock().get()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) q = (*it)->pointFromSuperviewSpace(q);
    return q;
}

// Conversions go through the shared top-level space, so both views must have the same top view for
// the result to mean anything.
CGPoint UIView::convertPointToView(CGPoint point, const UIViewPtr& view) const {
    const CGPoint screen = pointToScreen(point);
    return view ? view->pointFromScreen(screen) : topView()->pointFromScreen(screen);
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIViewPtr& view) const {
    const CGPoint screen = view ? view->pointToScreen(point) : topView()->pointToScreen(point);
    return pointFromScreen(screen);
}

CGRect UIView::convertRectToView(CGRect rect, const UIViewPtr& view) const {
    // Converts all four corners and takes their bounding box, so under rotation the result is
    // larger than the rectangle.
    const CGPoint corners[4] = {
        convertPointToView(rect.origin, view),
        convertPointToView({CGRectGetMaxX(rect), CGRectGetMinY(rect)}, view),
        convertPointToView({CGRectGetMinX(rect), CGRectGetMaxY(rect)}, view),
        convertPointToView({CGRectGetMaxX(rect), CGRectGetMaxY(rect)}, view),
    };
    return CGRectEnclosingPoints(corners);
}

CGRect UIView::convertRectFromView(CGRect rect, const UIViewPtr& view) const {
    const CGPoint corners[4] = {
        convertPointFromView(rect.origin, view),
        convertPointFromView({CGRectGetMaxX(rect), CGRectGetMinY(rect)}, view),
        convertPointFromView({CGRectGetMinX(rect), CGRectGetMaxY(rect)}, view),
        convertPointFromView({CGRectGetMaxX(rect), CGRectGetMaxY(rect)}, view),
    };
    return CGRectEnclosingPoints(corners);
}

// ---------------------------------------------------------------------------------------------
// Hit testing

UIViewPtr UIView::hitTestWithEvent(CGPoint point, const UIEvent* event) {
    // Hidden views, non-interactive views and views with alpha below 0.01 take no touches, and
    // neither does their subtree.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    // Subviews reaching outside these bounds cannot be hit there, even without clipping.
    if (!pointInsideWithEvent(point, event)) return nullptr;
    auto children = subviews_;
    // Last subview first, since it is drawn frontmost; the first hit wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const CGPoint local = (*it)->pointFromSuperviewSpace(point);
        if (auto hit = (*it)->hitTestWithEvent(local, event)) return hit;
    }
    // No subview took the point, so this view does.
    return std::static_pointer_cast<UIView>(shared_from_this());
}

bool UIView::pointInsideWithEvent(CGPoint point, const UIEvent*) const { return CGRectContainsPoint(bounds_, point); }

// ---------------------------------------------------------------------------------------------
// Layout

void UIView::setNeedsLayout() {
    // Outside a window nothing is scheduled; the view is laid out only by layoutIfNeeded, or once
    // it joins a window.
    needsLayout_ = true;
    if (auto w = window()) w->scheduleLayoutPass();
}

void UIView::layoutIfNeeded() {
    // Holds the view alive while layout code runs, since that code may remove it from its tree.
    auto self = shared_from_this();
    if (needsLayout_) {
        // Cleared before running, so a setNeedsLayout from inside layoutSubviews stays set for a
        // later pass.
        needsLayout_ = false;
        runLayout();
    }
    auto children = subviews_;
    // Children are laid out after their parent has placed them, from a copy in case layout changes
    // the list.
    for (const auto& child : children) child->layoutIfNeeded();
}

void UIView::runLayout() {
    auto controller = viewController_.lock();
    // The controller's hooks bracket layoutSubviews.
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
}

void UIView::layoutSubviews() { NSLayoutConstraint::solveLayoutOfSubviews(*this); }

// Returns the current size, so sizeToFit leaves a plain view unchanged.
CGSize UIView::sizeThatFits(CGSize) const { return bounds_.size; }

void UIView::sizeToFit() {
    const CGSize size = sizeThatFits(bounds_.size);
    const CGRect f = frame();
    // Keeps the frame's top-left corner, not the centre.
    setFrame(CGRectMake(f.origin.x, f.origin.y, size.width, size.height));
}

CGSize UIView::intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }

void UIView::invalidateIntrinsicContentSize() {
    setNeedsLayout();
    // The parent is marked too, because its layoutSubviews solves the constraints that use this
    // view's size.
    if (auto parent = superview()) parent->setNeedsLayout();
}

void UIView::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    translatesAutoresizingMask_ = translates;
    // The parent's solve decides whether this view's frame is a constraint input, so the parent is
    // marked.
    if (auto parent = superview()) parent->setNeedsLayout();
}

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    // Null and duplicate constraints are ignored.
    if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
    constraints_.push_back(constraint);
    constraint->container_ = std::static_pointer_cast<UIView>(shared_from_this());
    constraint->active_ = true;
    // Called after the constraint is installed and active.
    constraint->itemsNeedLayout();
}

void UIView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) addConstraint(c);
}

void UIView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    // A constraint not installed on this view is ignored.
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    constraint->container_.reset();
    constraint->active_ = false;
    constraint->itemsNeedLayout();
}

void UIView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) removeConstraint(c);
}

// ---------------------------------------------------------------------------------------------
// Gesture recognizers

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer moves off its previous view; adding it again to this view changes nothing.
    if (auto previous = recognizer->view(); previous && previous.get() != this) previous->removeGestureRecognizer(recognizer);
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) != gestureRecognizers_.end()) return;
    gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = std::static_pointer_cast<UIView>(shared_from_this());
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    (*it)->view_.reset();
    gestureRecognizers_.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void UIView::drawRect(CGRect) {}

CALayerPtr UIView::layer() const {
    // Made on first use; the field is mutable so this const getter can create it. The layer gets a
    // raw back pointer that the destructor detaches.
    if (!layer_) {
        layer_ = CALayer::layer();
        layer_->view_ = const_cast<UIView*>(this);
    }
    return layer_;
}

void UIView::drawViewHierarchyInRectAfterScreenUpdates(CGRect rect, bool afterUpdates) {
    auto context = UIGraphicsGetCurrentContext();
    // Nothing is drawn without a current context or with empty bounds; the empty check also keeps
    // the scale below from dividing by zero.
    if (!context || bounds_.size.width <= 0 || bounds_.size.height <= 0) return;
    if (afterUpdates) layoutIfNeeded();
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, rect.origin.x, rect.origin.y);
    // Bounds 200x100 drawn into (0, 0, 100, 50) scale by 0.5. The next translation maps the bounds
    // origin of a scrolled view to the rectangle's corner.
    CGContextScaleCTM(context, rect.size.width / bounds_.size.width, rect.size.height / bounds_.size.height);
    CGContextTranslateCTM(context, -bounds_.origin.x, -bounds_.origin.y);
    drawHierarchy(context);
    CGContextRestoreGState(context);
}

void UIView::drawHierarchy(const CGContextRef& context) {
    // Views skipped here are skipped with their whole subtree, matching hit testing.
    if (hidden_ || alpha_ < 0.01) return;
    CGContextSaveGState(context);
    // Alpha multiplies into the inherited alpha: 0.5 inside 0.5 draws at 0.25.
    context->gstate().alpha *= alpha_;
    // The clip comes first, so background, content and subviews all stay inside it.
    if (clipsToBounds_) {
        if (layer_) {
            layer_->clipToOutline(context);
        } else {
            CGContextClipToRect(context, bounds_);
        }
    }
    if (layer_) layer_->drawShadow(context);
    if (backgroundColor_) drawBackground(context);
    // drawRect runs in its own saved state, so whatever a subclass sets there does not reach the
    // subviews.
    CGContextSaveGState(context);
    drawRect(bounds_);
    CGContextRestoreGState(context);
    needsDisplay_ = false;
    if (layer_) layer_->renderSublayersInContext(context);
    // Subviews come after the layer's sublayers and before drawOverSubviews and the border.
    drawSubviews(context);
    CGContextSaveGState(context);
    drawOverSubviews(bounds_);
    CGContextRestoreGState(context);
    // The border lies over everything the layer holds, subviews included.
    if (layer_) layer_->drawBorder(context, std::nullopt);
    CGContextRestoreGState(context);
}

void UIView::drawBackground(const CGContextRef& context) {
    // With rounded corners the layer fills the rounded shape; otherwise the whole bounds rectangle
    // is filled.
    if (layer_ && layer_->cornerRadius() > 0) {
        layer_->fillBackground(context, backgroundColor_->CGColor());
        return;
    }
    CGContextSetFillColorWithColor(context, backgroundColor_->CGColor());
    CGContextFillRect(context, bounds_);
}

void UIView::drawSubviews(const CGContextRef& context) {
    auto children = subviews_;
    for (const auto& child : children) {
        CGContextSaveGState(context);
        const CGPoint boundsCenter{child->bounds_.origin.x + child->bounds_.size.width / 2,
                                   child->bounds_.origin.y + child->bounds_.size.height / 2};
        // The same mapping as pointToSuperviewSpace: move to the centre, apply the transform, then
        // offset by the bounds centre. Drawing and hit testing therefore agree.
        CGContextTranslateCTM(context, child->center_.x, child->center_.y);
        CGContextConcatCTM(context, child->transform_);
        CGContextTranslateCTM(context, -boundsCenter.x, -boundsCenter.y);
        child->drawHierarchy(context);
        CGContextRestoreGState(context);
    }
}

// ---------------------------------------------------------------------------------------------
// Animations

namespace {

// Runs an animation block as the model layer takes it: every change lands at once.
void applyAnimations(const UIView::Animations& animations) {
    // A null block is ignored. The depth is raised while the block runs, so isAnimating is true
    // inside it.
    if (!animations) return;
    ++animationDepth();
    try {
        animations();
    } catch (...) {
        --animationDepth();
        throw;
    }
    --animationDepth();
}

// The completion of an animation that has just started runs once it has played, on the dispatch
// clock; one of no length waits only for the main queue, as before any time passes.
void scheduleCompletion(double duration, UIView::Completion completion) {
    // Completions always receive finished = true. A null completion is dropped.
    if (!completion) return;
    auto run = [completion = std::move(completion)] { completion(true); };
    if (duration > 0) dispatch_after(duration, dispatch_get_main_queue(), std::move(run));
    else dispatch_async(dispatch_get_main_queue(), std::move(run));
}

}  // namespace

namespace {
// When the last animation begun so far ends, on the dispatch clock; main thread only.
DispatchClock::time_point& animationsEnd() {
    // Starts at the clock's zero point, so nothing is in flight before the first animation.
    static DispatchClock::time_point end{};
    return end;
}
}  // namespace

void UIView::recordAnimation(UIViewAnimationRecord record, const Animations& animations, Completion completion) {
    // Negative durations and delays count as 0. The record keeps the values as given.
    const double duration = record.duration > 0 ? record.duration : 0;
    const double delay = record.delay > 0 ? record.delay : 0;
    // Delay 0.5 and duration 0.3 give an end 0.8 s from now. The one-hour cap keeps a huge or
    // infinite duration from overflowing the clock's integer ticks.
    const auto end = DispatchClock::now() + std::chrono::duration_cast<DispatchClock::time_point::duration>(
                                                std::chrono::duration<double>(std::min(delay + duration, 3600.0)));
    // max keeps the latest end, so a shorter later animation does not cut the in-flight period
    // short.
    animationsEnd() = std::max(animationsEnd(), end);
    animationRecords().push_back(std::move(record));
    if (delay <= 0) {
        applyAnimations(animations);
        scheduleCompletion(duration, std::move(completion));
        return;
    }
    // A delayed animation leaves the views as they are until its delay has passed.
    dispatch_after(delay, dispatch_get_main_queue(), [animations, duration, completion = std::move(completion)]() mutable {
        applyAnimations(animations);
        scheduleCompletion(duration, std::move(completion));
    });
}

void UIView::animateWithDurationAnimations(double duration, const Animations& animations) {
    // Fields in order: duration, delay, options, spring, damping, velocity, transition view.
    recordAnimation({duration, 0, 0, false, 0, 0, {}}, animations, nullptr);
}

void UIView::animateWithDurationAnimationsCompletion(double duration, const Animations& animations, Completion completion) {
    recordAnimation({duration, 0, 0, false, 0, 0, {}}, animations, std::move(completion));
}

void UIView::animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                 UIViewAnimationOptions options,
                                                                 const Animations& animations, Completion completion) {
    recordAnimation({duration, delay, options, false, 0, 0, {}}, animations, std::move(completion));
}

void UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
    double duration, double delay, CGFloat dampingRatio, CGFloat velocity, UIViewAnimationOptions options,
    const Animations& animations, Completion completion) {
    recordAnimation({duration, delay, options, true, dampingRatio, velocity, {}}, animations, std::move(completion));
}

void UIView::transitionWithViewDurationOptionsAnimationsCompletion(const UIViewPtr& view, double duration,
                                                                  UIViewAnimationOptions options,
                                                                  const Animations& animations, Completion completion) {
    // The view and options are only recorded; no visual transition is made.
    recordAnimation({duration, 0, options, false, 0, 0, view}, animations, std::move(completion));
}

void UIView::performWithoutAnimation(const Animations& actions) {
    // Runs directly: not counted by isAnimating and not recorded.
    if (actions) actions();
}

// True only while an animation block is on the stack.
bool UIView::isAnimating() { return animationDepth() > 0; }

const std::vector<UIViewAnimationRecord>& UIView::recordedAnimations() { return animationRecords(); }

void UIView::clearRecordedAnimations() {
    animationRecords().clear();
    // Also resets the end time, so hasAnimationsInFlight turns false even if completions are still
    // queued.
    animationsEnd() = {};
}

// Compares the dispatch clock, which tests move virtually, with the latest animation end.
bool uikit_internal::hasAnimationsInFlight() { return DispatchClock::now() < animationsEnd(); }
