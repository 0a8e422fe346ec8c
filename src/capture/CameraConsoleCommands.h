#pragma once
// The camera screen's console command:
//   shutter   presses the volume-up key, the shutter of a running camera screen
// (the camera itself opens through the image intake's "camera" command).

namespace CameraConsoleCommands {

void registerCommands();

}  // namespace CameraConsoleCommands
