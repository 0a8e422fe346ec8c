#pragma once
// The console's way to the help and about screens until the side menu offers them ("help",
// "about": each put in front as the menu does), and "shake", the device's shake motion sent to the
// screen on show.

namespace HelpConsoleCommands {
void registerCommands();
}  // namespace HelpConsoleCommands
