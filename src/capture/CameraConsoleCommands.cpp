#include "capture/CameraConsoleCommands.h"

#include <ostream>
#include <string>

#include "Console/Console.h"
#include "VolumeButtons/VolumeButtonShutter.h"

namespace {

void pressShutter(const std::string&, std::ostream& out) {
    if (VolumeButtonShutter::pressVolumeUp() == 0) out << "shutter: no camera is ready for a photo\n";
    else out << "shutter: pressed\n";
}

}  // namespace

void CameraConsoleCommands::registerCommands() {
    Console::registerCommand("shutter", "shutter", pressShutter);
}
