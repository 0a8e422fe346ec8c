#pragma once
// Layout constraints for the simple cases screens use: an attribute of a view (edge, centre,
// width, height) related (=, <=, >=) to an attribute of another view, times a multiplier, plus a
// constant; or to a constant alone.
//
// A constraint is installed on a view (as a rule the common superview of its items) and takes
// effect when the superview of its first item lays out (UIView::layoutSubviews). The solver
// places one view at a time, in subview order: sizes first (an equal constraint sets the size;
// else the intrinsic content size, when the view has one; then <= and >= clamp it), then the
// position on each axis (both edges give the size; a centre or one edge places it). Priorities
// are kept but do not take part: the screens never give conflicting constraints.

#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

class UIView;

// The platform's numbers.
enum class NSLayoutAttribute : int {
    NotAnAttribute = 0, Left = 1, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY, Baseline,
};
enum class NSLayoutRelation : int { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    static std::shared_ptr<NSLayoutConstraint> constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
        const std::shared_ptr<UIView>& view1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
        const std::shared_ptr<UIView>& view2, NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant);

    // Installs each on the common superview of its items (a lone item: on itself), or removes it.
    static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    std::shared_ptr<UIView> firstItem() const { return firstItem_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    std::shared_ptr<UIView> secondItem() const { return secondItem_.lock(); }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    CGFloat multiplier() const { return multiplier_; }
    CGFloat constant() const { return constant_; }
    // Asks for layout: dragging a view by its constraints' constants is how screens move it.
    void setConstant(CGFloat constant);
    UILayoutPriority priority() const { return priority_; }
    void setPriority(UILayoutPriority priority) { priority_ = priority; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    bool isActive() const { return active_; }
    void setActive(bool active);
    // The view it is installed on.
    std::shared_ptr<UIView> container() const { return container_.lock(); }

    // Places the subviews of the view by the constraints that concern them; UIView::layoutSubviews
    // calls it.
    static void solveLayoutOfSubviews(UIView& view);

    NSLayoutConstraint(std::weak_ptr<UIView> view1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
                       std::weak_ptr<UIView> view2, NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant);

private:
    friend class UIView;
    void itemsNeedLayout() const;

    std::weak_ptr<UIView> firstItem_;
    NSLayoutAttribute firstAttribute_;
    NSLayoutRelation relation_;
    std::weak_ptr<UIView> secondItem_;
    NSLayoutAttribute secondAttribute_;
    CGFloat multiplier_;
    CGFloat constant_;
    UILayoutPriority priority_ = UILayoutPriorityRequired;
    std::string identifier_;
    bool active_ = false;
    std::weak_ptr<UIView> container_;
};
