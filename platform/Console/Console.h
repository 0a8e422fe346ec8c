#pragma once
// A person's way into the headless screen: commands read line by line, each run on the main queue,
// answers written out. The app goes on after a command it cannot carry out.
//
//   screen              what is on screen, as text
//   screen --png FILE   the screen drawn into a PNG file (a regular or new file only)
//   tap TEXT            the control, bar button or alert button with that title or accessibility label
//                       (a row with a switch: its switch flips), scrolled into view first; answers
//                       "tap: TEXT", or that it is disabled; "Back" is the back button whatever its title
//   row S.R             the row of the table on screen that the screen names so (N: a row of the
//                       first section), scrolled into view first
//   scroll DIRECTION    up or down a screenful, or to the top or bottom, in the table or scroll view on screen
//   move FROM TO        drags a row (S.R, as the screen names it) by its reorder control to another place
//   type TEXT           into the text field being edited (else names the fields a tap would ready)
//   erase [N]           deletes N characters before the cursor of that field (all without N)
//   open FILE           hands the file to the app as another application would (~/ is $HOME)
//   wait SECONDS        lets the app run for that long
//   rotate ORIENTATION  turns the device: portrait, landscape-left, landscape-right, upside-down
//                       (the device's sides, as the platform names them; the screen turns the
//                       other way round when the screen on show allows)
//   drag X1 Y1 X2 Y2    a one-finger pan from one screen point to the other, taken by the first pan
//                       recognizer from the view under the start upwards
//   tilt X Y Z          sets the simulated accelerometer's reading, in g (upright: 0 -1 0)
//   quit                ends the app as the system does (end of input does the same): work holding a
//                       background task (an upload) first goes on in the background, for as long as
//                       the platform grants a leaving app
//
// The app's areas add commands of their own (camera, shutter, search…) with registerCommand; they
// are listed after these.
//
// Empty lines and lines starting with "#" are skipped; a line longer than 64 KB is refused.
//
// Read from a stream (startReading), each command returns once the app is idle: nothing due on the
// main run loop, no transition or animation under way, the background queues empty, no transfer
// under way and no program handed a file still waited for. After
// kIdleTimeoutSeconds it says the app is still busy and goes on. `wait` stays for what is timed on
// purpose (a hold, a banner's time on screen).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/UIDevice.h"

class Console {
public:
    struct Options {
        std::optional<UIUserInterfaceIdiom> idiom;
        std::optional<std::filesystem::path> openFile;
        std::optional<std::filesystem::path> script;
        // The folder of pictures the simulated camera shows; an existing folder.
        std::optional<std::filesystem::path> cameraFolder;
        // Set when the arguments are not understood.
        std::string error;
    };
    static Options parseArguments(int argc, char** argv);
    static std::string usage();

    // Runs one command on the main thread and writes its answer. False after quit.
    static bool executeCommand(const std::string& line, std::ostream& out);

    // Reads commands on a thread of its own and runs each on the main queue, one after the other;
    // "wait" lets the main loop run meanwhile. Quit, or the end of the input, terminates the app.
    static void startReading(std::shared_ptr<std::istream> input, std::ostream& out);

    // A command of the app's own: `usage` is its line in the list ("shutter", "search TEXT"), the
    // handler gets the rest of the line and writes its answer. A later registration of the same
    // name replaces the earlier one; the built-in commands cannot be replaced.
    using CommandHandler = std::function<void(const std::string& argument, std::ostream& out)>;
    static void registerCommand(const std::string& name, const std::string& usage, CommandHandler handler);
    static void unregisterCommand(const std::string& name);

    static constexpr double kIdleTimeoutSeconds = 30;

    // Longer lines are answered with an error and skipped.
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

    // The name the console gives as the application that hands files over.
    static constexpr const char* kSourceApplication = "Console";
};
