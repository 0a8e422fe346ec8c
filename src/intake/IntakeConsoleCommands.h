#pragma once
// The console's way into the image intake, as a finger would go:
//
//   camera          taps the camera half of the scan button on screen
//   library         taps its library half
//   cloud           holds its library half until the document picker opens
//   pick FILE       picks a file in the picker on screen: a name in the pictures folder, or a path
//   cancel          the Cancel button of the picker on screen
//   pictures [DIR]  shows (or sets) the folder the pickers list

namespace IntakeConsoleCommands {

void registerCommands();

}  // namespace IntakeConsoleCommands
