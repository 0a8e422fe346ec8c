#include "capture/CameraConsoleCommands.h"

#include <ostream>
#include <vector>

#include "Console/Console.h"
#include "Logging/Logging.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "VolumeButtons/VolumeButtonShutter.h"
#include "capture/CameraViewController.h"
#include "imaging/UIImage+FV.h"

namespace {

// Stands in for the image intake: keeps what the camera scanned and closes the camera.
class ConsoleCameraStandIn : public CameraViewController2Delegate {
public:
    static std::shared_ptr<ConsoleCameraStandIn> shared() {
        static auto standIn = std::make_shared<ConsoleCameraStandIn>();
        return standIn;
    }

    void cameraViewControllerDidScanImagePostProcessingType(CameraViewController& controller, const UIImagePtr& image,
                                                            int32_t postProcessingType) override {
        FVLogInfo("Scanned page: {} with post-processing type: {}", UIImageFV::imageDescription(image), postProcessingType);
        controller.dismissViewControllerAnimatedCompletion(true);
    }
    void cameraViewControllerDidCancel(CameraViewController& controller) override {
        FVLogInfo("Camera cancelled");
        controller.dismissViewControllerAnimatedCompletion(true);
    }

    std::weak_ptr<CameraViewController> camera;
};

// The controller presented over the key window's root, at the top of the chain of presentations.
std::shared_ptr<UIViewController> cameraConsoleFrontController() {
    auto window = UITestDriver::keyWindow();
    auto controller = window ? window->rootViewController() : nullptr;
    // Follows presentedViewController links upward. A presentation already being dismissed ends
    // the walk, so nothing is presented from a controller on its way out. Example: root → A → B
    // (being dismissed) returns A.
    while (controller) {
        auto presented = controller->presentedViewController();
        if (!presented || presented->isBeingDismissed()) break;
        controller = presented;
    }
    return controller;
}

void openCamera(const std::string&, std::ostream& out) {
    auto front = cameraConsoleFrontController();
    if (!front) {
        out << "camera: no screen to open the camera from\n";
        return;
    }
    // Only the front controller is checked against the camera type.
    if (std::dynamic_pointer_cast<CameraViewController>(front)) {
        out << "camera: the camera is already on show\n";
        return;
    }
    auto camera = CameraViewController::create();
    auto standIn = ConsoleCameraStandIn::shared();
    camera->setDelegate(standIn);
    // Recorded after setDelegate so that cameraOnShow sees the newest camera; an earlier one is
    // simply replaced.
    standIn->camera = camera;
    camera->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    front->presentViewControllerAnimatedCompletion(camera, true);
    out << "camera: opened\n";
}

void pressShutter(const std::string&, std::ostream& out) {
    // A zero result is reported as no camera being ready; any other value is reported as a press.
    if (VolumeButtonShutter::pressVolumeUp() == 0) out << "shutter: no camera is ready for a photo\n";
    else out << "shutter: pressed\n";
}

}  // namespace

void CameraConsoleCommands::registerCommands() {
    Console::registerCommand("camera", "camera", openCamera);
    Console::registerCommand("shutter", "shutter", pressShutter);
}

std::shared_ptr<CameraViewController> CameraConsoleCommands::cameraOnShow() {
    auto camera = ConsoleCameraStandIn::shared()->camera.lock();
    // A dismissed camera can outlive its screen while something still holds it, so lock() alone is
    // not enough; an empty presentingViewController marks it as off screen.
    return camera && camera->presentingViewController() ? camera : nullptr;
}
