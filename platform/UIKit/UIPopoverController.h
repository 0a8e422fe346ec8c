#pragma once
// A tablet popover: the content controller's view shown beside an anchor (a rectangle in a view,
// or a bar button item) in the anchor's window, over a layer that takes the touches outside it.
// A tap outside asks the delegate and closes the popover; dismissPopoverAnimated closes it without
// telling the delegate, as on the platform. A visible popover keeps itself alive.

#include <memory>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIPopoverPresentationController.h"

class UIBarButtonItem;
class UIPopoverController;
class UIView;
class UIViewController;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(UIPopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(UIPopoverController&) {}
};

class UIPopoverController : public std::enable_shared_from_this<UIPopoverController> {
public:
    // initWithContentViewController:
    explicit UIPopoverController(std::shared_ptr<UIViewController> contentViewController);

    std::shared_ptr<UIViewController> contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<UIViewController> controller) { content_ = std::move(controller); }
    CGSize popoverContentSize() const;
    void setPopoverContentSize(CGSize size) { contentSize_ = size; }
    std::weak_ptr<UIPopoverControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIPopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isPopoverVisible() const { return visible_; }

    void presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRect rect, const std::shared_ptr<UIView>& view,
                                                                     UIPopoverArrowDirection directions, bool animated);
    void presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(const std::shared_ptr<UIBarButtonItem>& item,
                                                                        UIPopoverArrowDirection directions, bool animated);
    void dismissPopoverAnimated(bool animated);
    // A tap outside the popover.
    void dismissByTappingOutside();

    // The popovers on screen, oldest first.
    static std::vector<std::shared_ptr<UIPopoverController>> visiblePopovers();
    // Takes every popover off the screen without telling anyone (between tests).
    static void closeAllWithoutNotifying();

private:
    void present(CGRect anchorInWindow, const std::shared_ptr<UIView>& window, bool animated);

    std::shared_ptr<UIViewController> content_;
    CGSize contentSize_ = CGSizeZero;
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    std::shared_ptr<UIView> container_;
    bool visible_ = false;
};
