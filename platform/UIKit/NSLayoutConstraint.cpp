/*
 * Turns the constraints that mention a view into numbers and sets that view's frame from them.
 * setActive installs a constraint on the nearest view holding both of its items, and setConstant
 * asks for layout. solveLayoutOfSubviews gathers the constraints of the container and its
 * ancestors, plus each child's own. For each child, every constraint naming it becomes a Term,
 * with its value read from the other item's current frame. solveLength then sizes the child, and
 * solveAxis places it on each axis. A child constrained to an earlier sibling sees that sibling's
 * new frame, while one constrained to a later sibling sees the old one.
 */
#include "UIKit/NSLayoutConstraint.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "CoreGraphics/PlatformLog.h"
#include "UIKit/UIView.h"

namespace {

// One requirement on the child being solved: its attribute must be =, <= or >= value, where value
// is in the container's coordinates.
struct Term {
    NSLayoutAttribute attribute;
    NSLayoutRelation relation;
    CGFloat value;
};

// Reverses an inequality for a constraint solved for its second item: a ≤ m·b + k with m > 0 gives
// b ≥ (a − k)/m. Equal stays Equal.
NSLayoutRelation flipped(NSLayoutRelation relation) {
    switch (relation) {
        case NSLayoutRelation::LessThanOrEqual: return NSLayoutRelation::GreaterThanOrEqual;
        case NSLayoutRelation::GreaterThanOrEqual: return NSLayoutRelation::LessThanOrEqual;
        case NSLayoutRelation::Equal: break;
    }
    return NSLayoutRelation::Equal;
}

// The item's rectangle in the container's own coordinates. The container itself is read by its
// bounds, a direct subview by its frame, and any other item by converting its bounds, which needs
// the container to be held by a shared_ptr.
CGRect rectOfItemIn(const std::shared_ptr<UIView>& item, UIView& container) {
    if (item.get() == &container) return container.bounds();
    if (item->superview().get() == &container) return item->frame();
    auto shared = std::static_pointer_cast<UIView>(container.shared_from_this());
    return item->convertRectToView(item->bounds(), shared);
}

// Leading and Trailing read as Left and Right, and Baseline reads as the bottom edge.
// NotAnAttribute gives 0.
CGFloat valueOf(CGRect r, NSLayoutAttribute attribute) {
    switch (attribute) {
        case NSLayoutAttribute::Left:
        case NSLayoutAttribute::Leading: return CGRectGetMinX(r);
        case NSLayoutAttribute::Right:
        case NSLayoutAttribute::Trailing: return CGRectGetMaxX(r);
        case NSLayoutAttribute::Top: return CGRectGetMinY(r);
        case NSLayoutAttribute::Bottom:
        case NSLayoutAttribute::Baseline: return CGRectGetMaxY(r);
        case NSLayoutAttribute::Width: return r.size.width;
        case NSLayoutAttribute::Height: return r.size.height;
        case NSLayoutAttribute::CenterX: return CGRectGetMidX(r);
        case NSLayoutAttribute::CenterY: return CGRectGetMidY(r);
        case NSLayoutAttribute::NotAnAttribute: break;
    }
    return 0;
}

// Width and Height belong to neither position set, so solveAxis skips size terms.
bool isHorizontalPosition(NSLayoutAttribute a) {
    return a == NSLayoutAttribute::Left || a == NSLayoutAttribute::Leading || a == NSLayoutAttribute::Right ||
           a == NSLayoutAttribute::Trailing || a == NSLayoutAttribute::CenterX;
}

bool isVerticalPosition(NSLayoutAttribute a) {
    return a == NSLayoutAttribute::Top || a == NSLayoutAttribute::Bottom || a == NSLayoutAttribute::Baseline ||
           a == NSLayoutAttribute::CenterY;
}

// Takes the last equal term if there is one, else the intrinsic length when it is not negative,
// else the current length. The result is then capped by the smallest <= and raised to the largest
// >=, so >= wins a conflict, and it never falls below 0. Example: intrinsic 80 with width <= 60
// and width >= 70 gives 80, then 60, then 70.
CGFloat solveLength(const std::vector<Term>& terms, NSLayoutAttribute attribute, CGFloat current, CGFloat intrinsic) {
    std::optional<CGFloat> equal;
    CGFloat low = -std::numeric_limits<CGFloat>::infinity();
    CGFloat high = std::numeric_limits<CGFloat>::infinity();
    for (const auto& t : terms) {
        if (t.attribute != attribute) continue;
        if (t.relation == NSLayoutRelation::Equal) equal = t.value;
        if (t.relation == NSLayoutRelation::LessThanOrEqual) high = std::min(high, t.value);
        if (t.relation == NSLayoutRelation::GreaterThanOrEqual) low = std::max(low, t.value);
    }
    CGFloat length = equal ? *equal : (intrinsic >= 0 ? intrinsic : current);
    if (length > high) length = high;
    if (length < low) length = low;
    return std::max(length, CGFloat(0));
}

// Places one axis: origin and length from the equal position terms, then nudged to satisfy the
// inequalities.
void solveAxis(const std::vector<Term>& terms, bool horizontal, bool lengthFixed, CGFloat& origin, CGFloat& length) {
    // The last equal term of each kind wins; CenterX and CenterY fall to the default case.
    std::optional<CGFloat> leading, trailing, center;
    for (const auto& t : terms) {
        if (t.relation != NSLayoutRelation::Equal) continue;
        if (horizontal ? !isHorizontalPosition(t.attribute) : !isVerticalPosition(t.attribute)) continue;
        switch (t.attribute) {
            case NSLayoutAttribute::Left:
            case NSLayoutAttribute::Leading:
            case NSLayoutAttribute::Top: leading = t.value; break;
            case NSLayoutAttribute::Right:
            case NSLayoutAttribute::Trailing:
            case NSLayoutAttribute::Bottom:
            case NSLayoutAttribute::Baseline: trailing = t.value; break;
            default: center = t.value; break;
        }
    }
    // With both edges, the leading edge places the view. Unless an equal size term fixed the
    // length, the distance between the edges replaces solveLength's result. With a fixed length
    // the trailing edge is ignored, and a centre term is ignored whenever both edges are present.
    if (leading && trailing) {
        origin = *leading;
        if (!lengthFixed) length = std::max(CGFloat(0), *trailing - *leading);
    } else if (center) {
        // Uses the length from solveLength: centre 160 and length 100 give origin 110.
        origin = *center - length / 2;
    } else if (leading) {
        origin = *leading;
    } else if (trailing) {
        origin = *trailing - length;
    }
    // Inequalities only slide the origin and never change the length. They run in order, so a
    // later one can undo an earlier one. Example: origin 10, length 50 and Right <= 40 measure 60,
    // so the origin moves to −10.
    for (const auto& t : terms) {
        if (t.relation == NSLayoutRelation::Equal) continue;
        if (horizontal ? !isHorizontalPosition(t.attribute) : !isVerticalPosition(t.attribute)) continue;
        // The other axis is left at zero, since valueOf reads only this axis's attribute.
        CGRect r = horizontal ? CGRectMake(origin, 0, length, 0) : CGRectMake(0, origin, 0, length);
        const CGFloat now = valueOf(r, t.attribute);
        if (t.relation == NSLayoutRelation::LessThanOrEqual && now > t.value) origin -= now - t.value;
        if (t.relation == NSLayoutRelation::GreaterThanOrEqual && now < t.value) origin += t.value - now;
    }
}

}  // namespace

// Items are held weakly, so a constraint keeps neither view alive, and an expired item reads back
// as null.
NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<UIView> view1, NSLayoutAttribute attribute1,
                                       NSLayoutRelation relation, std::weak_ptr<UIView> view2,
                                       NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant)
    : firstItem_(std::move(view1)),
      firstAttribute_(attribute1),
      relation_(relation),
      secondItem_(std::move(view2)),
      secondAttribute_(attribute2),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
    const std::shared_ptr<UIView>& view1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
    const std::shared_ptr<UIView>& view2, NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant) {
    // Without a second view the second attribute is stored as NotAnAttribute, and the attribute is
    // related to the constant alone.
    return std::make_shared<NSLayoutConstraint>(view1, attribute1, relation, view2,
                                                view2 ? attribute2 : NSLayoutAttribute::NotAnAttribute, multiplier,
                                                constant);
}

void NSLayoutConstraint::setConstant(CGFloat constant) {
    constant_ = constant;
    itemsNeedLayout();
}

// Marks the installing view, the first item and that item's superview, since the first item's
// frame is set when its superview lays out.
void NSLayoutConstraint::itemsNeedLayout() const {
    if (auto container = container_.lock()) container->setNeedsLayout();
    if (auto first = firstItem_.lock()) {
        first->setNeedsLayout();
        if (auto parent = first->superview()) parent->setNeedsLayout();
    }
}

void NSLayoutConstraint::setActive(bool active) {
    // Asking for the current state does nothing.
    if (active == active_) return;
    if (!active) {
        // If the installing view has gone, nothing is removed, but the constraint still becomes
        // inactive.
        if (auto container = container_.lock()) container->removeConstraint(shared_from_this());
        active_ = false;
        return;
    }
    auto first = firstItem_.lock();
    auto second = secondItem_.lock();
    // An expired first item leaves the constraint inactive.
    if (!first) return;
    std::shared_ptr<UIView> host = first;
    if (second) {
        host = nullptr;
        // Walks up from the first item and takes the first view, the item itself included, that
        // second->isDescendantOfView accepts.
        for (auto a = first; a && !host; a = a->superview()) {
            if (second->isDescendantOfView(a)) host = a;
        }
        if (!host) {
            // With no shared ancestor the call is logged and the constraint stays inactive.
            platform_log::error("NSLayoutConstraint: the items of a constraint have no common ancestor");
            return;
        }
    }
    // Without a second item the host is the first item itself.
    host->addConstraint(shared_from_this());
}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    // Each constraint is handled on its own, so one that cannot be installed does not stop the
    // rest.
    for (const auto& c : constraints) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints) c->setActive(false);
}

void NSLayoutConstraint::solveLayoutOfSubviews(UIView& container) {
    // With no subviews there is nothing to place.
    if (container.subviews().empty()) return;
    // Constraints live on the common superview of their items: this view, one of its ancestors, or
    // (for a lone item) the subview itself.
    std::vector<std::shared_ptr<NSLayoutConstraint>> pool;
    // Gathers from this view up to the root, so a constraint installed high up between a child and
    // a distant view is still found.
    for (UIView* v = &container; v; v = v->superview().get()) {
        pool.insert(pool.end(), v->constraints().begin(), v->constraints().end());
    }
    auto children = container.subviews();
    for (const auto& child : children) {
        // Children laid out by their autoresizing mask are left where they are.
        if (child->translatesAutoresizingMaskIntoConstraints()) continue;
        std::vector<Term> terms;
        auto consider = [&](const std::shared_ptr<NSLayoutConstraint>& c) {
            auto first = c->firstItem();
            auto second = c->secondItem();
            if (first == child) {
                // Forward form: value = constant + multiplier × the other item's attribute.
                // Example: child.left = label.right × 1 + 8, with the label at x 20 and width 100,
                // gives Left = 128.
                CGFloat value = c->constant();
                if (second) value += c->multiplier() * valueOf(rectOfItemIn(second, container), c->secondAttribute());
                terms.push_back({c->firstAttribute(), c->relation(), value});
            } else if (second == child && first && c->multiplier() != 0) {
                // Written the other way round ("super.centerX = view.centerX"): solved for the view.
                const CGFloat other = valueOf(rectOfItemIn(first, container), c->firstAttribute());
                // Solves first = m·child + k for the child as (first − k)/m; a multiplier of 0 is
                // excluded above because the child would not appear. Example: container.centerX =
                // child.centerX × 1 + 0, with bounds 320 wide, gives CenterX = 160.
                const CGFloat value = (other - c->constant()) / c->multiplier();
                // Dividing by a negative multiplier flips the inequality back again, so the
                // relation is kept as written.
                const auto relation = c->multiplier() > 0 ? flipped(c->relation()) : c->relation();
                terms.push_back({c->secondAttribute(), relation, value});
            }
        };
        for (const auto& c : pool) consider(c);
        // A lone-item constraint lives on the child itself.
        for (const auto& c : child->constraints()) consider(c);
        // A child that no constraint mentions keeps its frame.
        if (terms.empty()) continue;

        const CGRect frame = child->frame();
        const CGSize intrinsic = child->intrinsicContentSize();
        // Sizes are solved before positions because centre and trailing-edge placement need the
        // length.
        CGFloat width = solveLength(terms, NSLayoutAttribute::Width, frame.size.width, intrinsic.width);
        CGFloat height = solveLength(terms, NSLayoutAttribute::Height, frame.size.height, intrinsic.height);
        auto hasEqual = [&](NSLayoutAttribute a) {
            return std::any_of(terms.begin(), terms.end(),
                               [&](const Term& t) { return t.attribute == a && t.relation == NSLayoutRelation::Equal; });
        };
        // Starts from the current origin, so an axis with no position terms keeps it.
        CGFloat x = frame.origin.x, y = frame.origin.y;
        // hasEqual marks a length fixed by an equal size term, so that both edges do not override
        // it.
        solveAxis(terms, true, hasEqual(NSLayoutAttribute::Width), x, width);
        solveAxis(terms, false, hasEqual(NSLayoutAttribute::Height), y, height);
        child->setFrame(CGRectMake(x, y, width, height));
    }
}
