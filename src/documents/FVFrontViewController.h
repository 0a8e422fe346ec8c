#pragma once
// What the root container's front controller offers, on a phone and on a tablet alike.

#include <memory>

#include "UIKit/UIViewController.h"

class FVFrontViewController {
public:
    virtual ~FVFrontViewController() = default;
    // The list at the root of the container.
    virtual std::shared_ptr<UIViewController> documentListController() const = 0;
    virtual void showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                const std::shared_ptr<UIResponder>& sender) = 0;
    virtual void showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                                const std::shared_ptr<UIResponder>& sender) = 0;
};
