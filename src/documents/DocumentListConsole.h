#pragma once
// The document lists' console commands:
//   search TEXT   types the text into the search bar of the list on screen (an empty TEXT clears it)

namespace DocumentListConsole {
void registerCommands();
}
