#pragma once
// The console's "menu": opens the side menu, or closes it when it shows, as the menu button and
// the pan do; answers once the slide has ended. "help" and "about" show those screens as their
// menu rows do.

#include <iosfwd>

namespace MenuConsoleCommands {
void registerCommands();
// The command's work, for tests.
void toggleMenu(std::ostream& out);
}  // namespace MenuConsoleCommands
