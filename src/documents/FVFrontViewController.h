#pragma once
// What the root container's front controller offers, on a phone and on a tablet alike: the list at
// its root, and the showing of a document screen in the container's way.

#include <memory>
#include <string>

#include "UIKit/UIDevice.h"
#include "UIKit/UIViewController.h"

class MainDocumentListController;

// Size classes came with platform version 8.
inline bool FVPlatformOffersSizeClasses() {
    const std::string version = UIDevice::currentDevice().systemVersion();
    try {
        return std::stoi(version) >= 8;
    } catch (const std::exception&) {
        return false;
    }
}

class FVFrontViewController {
public:
    virtual ~FVFrontViewController() = default;
    // The list at the root of the container (the side menu may have put another screen there).
    virtual std::shared_ptr<UIViewController> documentListController() const = 0;
    virtual void showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                const std::shared_ptr<UIResponder>& sender) = 0;
    virtual void showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                                const std::shared_ptr<UIResponder>& sender) = 0;

    // The document list at the root; when another screen is there, a new all-documents list takes
    // its place first. Where a file handed to the app goes.
    std::shared_ptr<MainDocumentListController> restoredDocumentListController();

protected:
    virtual void setRootViewController(const std::shared_ptr<UIViewController>& controller) = 0;
};
