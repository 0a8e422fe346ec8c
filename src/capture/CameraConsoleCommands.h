#pragma once
// The camera screen's console commands:
//   camera    opens the camera screen over the screen on show
//   shutter   presses the volume-up key, the shutter of a running camera screen
//
// Until the image intake opens the camera, "camera" presents it itself, with a stand-in delegate
// that logs the scanned page and closes the camera (ConsoleCameraStandIn).

#include <memory>

class CameraViewController;

namespace CameraConsoleCommands {

void registerCommands();
// The camera opened by "camera" and still on show, if any.
std::shared_ptr<CameraViewController> cameraOnShow();

}  // namespace CameraConsoleCommands
