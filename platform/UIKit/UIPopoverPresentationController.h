/*
 * Holds the anchor settings of a popover-style presentation: a bar button item or a source view
 * with a rectangle in it, plus the permitted arrow directions as a bit set.
 */
#pragma once
// Where a popover-style presentation is anchored: a bar button item, or a rectangle in a view.

#include <memory>

#include "CoreGraphics/CGGeometry.h"

class UIBarButtonItem;
class UIView;

using UIPopoverArrowDirection = unsigned long;
// Single-bit flags, so several directions combine with bitwise or.
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionUp = 1 << 0;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionDown = 1 << 1;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionLeft = 1 << 2;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionRight = 1 << 3;
// All four direction bits together: 1 | 2 | 4 | 8.
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionAny = 0xF;

class UIPopoverPresentationController {
public:
    std::shared_ptr<UIBarButtonItem> barButtonItem() const { return barButtonItem_.lock(); }
    void setBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item) { barButtonItem_ = item; }
    std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<UIView>& view) { sourceView_ = view; }
    CGRect sourceRect() const { return sourceRect_; }
    void setSourceRect(CGRect rect) { sourceRect_ = rect; }
    UIPopoverArrowDirection permittedArrowDirections() const { return permittedArrowDirections_; }
    void setPermittedArrowDirections(UIPopoverArrowDirection directions) { permittedArrowDirections_ = directions; }

private:
    // The item and the view are held weakly, so their getters return null once the item or view is
    // destroyed, without this object keeping them alive.
    std::weak_ptr<UIBarButtonItem> barButtonItem_;
    std::weak_ptr<UIView> sourceView_;
    CGRect sourceRect_ = CGRectZero;
    // Unless changed, any direction is permitted.
    UIPopoverArrowDirection permittedArrowDirections_ = UIPopoverArrowDirectionAny;
};
