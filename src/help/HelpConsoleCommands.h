#pragma once
// The console's "shake": the device's shake motion sent to the screen on show.

namespace HelpConsoleCommands {
void registerCommands();
}  // namespace HelpConsoleCommands
