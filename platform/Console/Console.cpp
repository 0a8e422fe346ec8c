#include "Console/Console.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "CoreMotion/CMAccelerometerSource.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/SafeFile.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImage.h"
#include "UIKit/NSIndexPath.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UITextField.h"

namespace {

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Quotes around an argument are allowed, for texts with blanks at their ends.
std::string unquote(std::string text) {
    if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\''))) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// "~/letter.pdf" as a shell would read it: the console reads files where a person's shell would.
std::string expandHome(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!path.starts_with("~/") || !home || !*home) return path;
    return std::string(home) + path.substr(1);
}

std::pair<std::string, std::string> split(const std::string& line) {
    const auto text = trim(line);
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string::npos) return {text, {}};
    return {text.substr(0, blank), unquote(trim(text.substr(blank)))};
}

std::optional<double> parseSeconds(const std::string& text) {
    try {
        std::size_t used = 0;
        const double seconds = std::stod(text, &used);
        if (used != text.size() || !(seconds >= 0) || seconds > 3600) return std::nullopt;
        return seconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<long> parseRow(const std::string& text) {
    try {
        std::size_t used = 0;
        const long row = std::stol(text, &used);
        if (used != text.size() || row < 0) return std::nullopt;
        return row;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A regular file or a new one: a FIFO, device or folder in its place is refused at once instead of
// waiting for a reader or writing into something that is not a picture file.
int openPictureFile(const std::filesystem::path& file, std::string* reason) {
    SafeFile::Refusal refusal;
    int fd = SafeFile::openRegular(file, O_WRONLY | O_CREAT, &refusal, SafeFile::Links::Follow, 0644);
    if (fd < 0) {
        *reason = refusal.code == EINVAL ? "not a regular file" : std::strerror(refusal.code);
        return -1;
    }
    if (::ftruncate(fd, 0) != 0) {
        *reason = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool drawScreen(const std::filesystem::path& file, std::ostream& out) {
    auto image = UITestDriver::renderScreen();
    const auto png = UIImagePNGRepresentation(image);
    if (png.empty()) {
        out << "screen: nothing to draw\n";
        return false;
    }
    std::string reason;
    const int fd = openPictureFile(file, &reason);
    bool written = fd >= 0 && writeAll(fd, png.data(), png.size());
    if (fd >= 0 && !written) reason = std::strerror(errno);
    if (fd >= 0 && ::close(fd) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    if (!written) {
        out << "screen: cannot write " << file.string() << ": " << reason << "\n";
        return false;
    }
    out << "screen: drawn to " << file.string() << "\n";
    return true;
}

// "--png", alone or followed by a blank and the file; "--pngfoo" is another option.
std::optional<std::string> pngArgument(const std::string& argument) {
    static constexpr std::string_view kOption = "--png";
    if (!argument.starts_with(kOption)) return std::nullopt;
    if (argument.size() > kOption.size() && argument[kOption.size()] != ' ' && argument[kOption.size()] != '\t')
        return std::nullopt;
    return unquote(trim(argument.substr(kOption.size())));
}

// One line of at most Console::kMaxLineLength bytes, without its newline. A longer line is read to its
// end and dropped: `tooLong` is then set. No value at the end of the input.
std::optional<std::string> readLine(std::istream& input, bool& tooLong) {
    std::string line;
    tooLong = false;
    std::streambuf* buffer = input.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (line.empty() && !tooLong) return std::nullopt;
            return line;
        }
        if (c == '\n') return line;
        if (tooLong) continue;
        line.push_back(static_cast<char>(c));
        if (line.size() > Console::kMaxLineLength) {
            tooLong = true;
            line.clear();
        }
    }
}

// Turns the device as a hand does; the interface follows when the screen on show allows it.
void rotate(const std::string& argument, std::ostream& out) {
    const auto device = UIDeviceOrientationFromName(argument);
    if (!device || !UIInterfaceOrientationForDeviceOrientation(*device)) {
        out << "rotate: portrait, landscape-left, landscape-right or upside-down, not \"" << argument << "\"\n";
        return;
    }
    const bool turned = UIDevice::currentDevice().setOrientation(*device);
    out << "rotate: device " << argument << ", screen "
        << UIInterfaceOrientationName(UIScreen::mainScreen().interfaceOrientation()) << (turned ? "" : " (unchanged)") << "\n";
}

// Exactly `count` finite numbers separated by blanks.
std::optional<std::vector<double>> parseNumbers(const std::string& text, std::size_t count) {
    std::istringstream words(text);
    std::vector<double> numbers;
    for (std::string word; words >> word;) {
        try {
            std::size_t used = 0;
            const double number = std::stod(word, &used);
            if (used != word.size() || !std::isfinite(number)) return std::nullopt;
            numbers.push_back(number);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

std::string pointText(CGPoint p) {
    std::ostringstream text;
    text << "(" << p.x << ", " << p.y << ")";
    return text.str();
}

void drag(const std::string& argument, std::ostream& out) {
    const auto n = parseNumbers(argument, 4);
    if (!n) {
        out << "drag: four numbers, X1 Y1 X2 Y2 in screen points, not \"" << argument << "\"\n";
        return;
    }
    const CGPoint from{(*n)[0], (*n)[1]}, to{(*n)[2], (*n)[3]};
    const auto view = UITestDriver::drag(from, to);
    if (!view) {
        out << "drag: nothing at " << pointText(from) << " takes a one-finger pan\n";
        return;
    }
    out << "drag: " << view->className() << " from " << pointText(from) << " to " << pointText(to) << "\n";
}

// "S.R" as the screen dump names rows (a bare number is a row of the first section).
std::optional<NSIndexPath> parseIndexPath(const std::string& text) {
    const auto dot = text.find('.');
    if (dot == std::string::npos) {
        auto row = parseRow(text);
        return row ? std::optional(NSIndexPath::indexPathForRowInSection(*row, 0)) : std::nullopt;
    }
    auto section = parseRow(text.substr(0, dot));
    auto row = parseRow(text.substr(dot + 1));
    if (!section || !row) return std::nullopt;
    return NSIndexPath::indexPathForRowInSection(*row, *section);
}

// Drags a row of the visible table by its reorder control to another place, as in editing.
void moveRow(const std::string& argument, std::ostream& out) {
    std::istringstream words(argument);
    std::string fromText, toText, extra;
    words >> fromText >> toText;
    auto from = parseIndexPath(fromText);
    auto to = parseIndexPath(toText);
    if (!from || !to || (words >> extra)) {
        out << "move: two rows, FROM TO as the screen names them (1.0 1.2), not \"" << argument << "\"\n";
        return;
    }
    auto table = UITestDriver::visibleTableView();
    if (!table || !UITestDriver::moveRow(table, *from, *to)) {
        out << "move: row " << fromText << " cannot be moved to " << toText << " in a table on screen\n";
        return;
    }
    out << "move: row " << fromText << " is now row " << toText << "\n";
}

// A row as the screen names it ("1.0"; a bare number is a row of the first section), in the table
// on screen, scrolled into view first.
void selectRow(const std::string& argument, std::ostream& out) {
    const auto ip = parseIndexPath(argument);
    if (!ip) {
        out << "row: not a row, N or S.R as the screen names it: " << argument << "\n";
        return;
    }
    const auto tables = UITestDriver::tablesOnScreen();
    if (tables.empty()) {
        out << "row: no table on screen\n";
        return;
    }
    // The front table, else one beside it that has the row (a tablet's list beside an empty detail).
    for (const auto& table : tables) {
        const bool has = ip->section() < table->numberOfSections() && ip->row() < table->numberOfRowsInSection(ip->section());
        if (has) {
            if (!UITestDriver::selectRow(table, *ip)) out << "row: row " << argument << " cannot be chosen\n";
            return;
        }
    }
    out << "row: no row " << argument << " in the table on screen\n";
}

void scroll(const std::string& argument, std::ostream& out) {
    static const std::map<std::string, UITestDriver::ScrollDirection> kDirections = {
        {"up", UITestDriver::ScrollDirection::Up},
        {"down", UITestDriver::ScrollDirection::Down},
        {"top", UITestDriver::ScrollDirection::Top},
        {"bottom", UITestDriver::ScrollDirection::Bottom}};
    const auto direction = kDirections.find(argument);
    if (direction == kDirections.end()) {
        out << "scroll: up, down, top or bottom, not \"" << argument << "\"\n";
        return;
    }
    if (!UITestDriver::visibleScrollView()) {
        out << "scroll: nothing on screen scrolls\n";
        return;
    }
    if (!UITestDriver::scroll(direction->second)) {
        out << "scroll: already at the " << (direction->second == UITestDriver::ScrollDirection::Up ||
                                                      direction->second == UITestDriver::ScrollDirection::Top
                                                  ? "top"
                                                  : "bottom")
            << "\n";
        return;
    }
    out << "scroll: " << argument << "\n";
}

// Into the field being edited; with none, names the fields on screen that a tap would make ready.
void type(const std::string& argument, std::ostream& out) {
    if (UITestDriver::typeText(argument)) return;
    const auto fields = UITestDriver::textFieldsOnScreen();
    if (fields.empty()) {
        out << "type: no text field is being edited\n";
        return;
    }
    out << "type: no text field is being edited; tap one first:";
    for (const auto& name : fields) out << " \"" << name << "\"";
    out << "\n";
}

// Backspace in the text field being edited: N characters, or all of them.
void erase(const std::string& argument, std::ostream& out) {
    auto field = UITestDriver::focusedTextField();
    if (!field) {
        out << "erase: no text field is being edited\n";
        return;
    }
    std::size_t count = 0;
    if (argument.empty()) {
        for (unsigned char c : field->text()) count += (c & 0xC0) != 0x80;
    } else {
        auto n = parseRow(argument);
        if (!n) {
            out << "erase: not a number of characters: " << argument << "\n";
            return;
        }
        count = static_cast<std::size_t>(*n);
    }
    UITestDriver::deleteBackward(count);
}

void tilt(const std::string& argument, std::ostream& out) {
    const auto n = parseNumbers(argument, 3);
    if (!n) {
        out << "tilt: three numbers, X Y Z in g (upright is 0 -1 0), not \"" << argument << "\"\n";
        return;
    }
    CMAccelerometerSource::sharedSource().setReading((*n)[0], (*n)[1], (*n)[2]);
    out << "tilt: the accelerometer reads " << (*n)[0] << " " << (*n)[1] << " " << (*n)[2] << "\n";
}

// Checked before launch: a camera without pictures would quietly fall back to another source.
std::string cameraFolderError(const std::string& folder) {
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return "--camera: cannot reach " + folder + ": " + ec.message();
    if (!std::filesystem::exists(status)) return "--camera: no folder " + folder;
    if (!std::filesystem::is_directory(status)) return "--camera: " + folder + " is not a folder";
    return {};
}

// Quitting is the user leaving the app: work that holds a background task (an upload under way)
// goes on in the background for as long as the platform grants, then the app ends.
void consoleLetBackgroundTasksEnd(std::ostream& out) {
    auto& application = UIApplication::sharedApplication();
    if (application.backgroundTaskCount() == 0) return;
    out << "quit: waiting for the work under way to end (at most " << application.backgroundTaskAllowance() << " s)\n";
    out.flush();
    application.enterBackground();
    auto ended = [&application] { return application.backgroundTaskCount() == 0; };
    // The time runs out on the dispatch clock, which the loop moves on when it is virtual; then the
    // tasks left hear their expiration and are ended.
    while (!ended()) {
        if (DispatchClock::isVirtual()) RunLoop::main().runFor(0.1);
        else RunLoop::main().runUntil(ended, application.backgroundTimeRemaining() + 1);
    }
}

}  // namespace

Console::Options Console::parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                options.error = argument + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (argument == "--idiom") {
            auto idiom = value();
            if (!idiom) break;
            if (*idiom == "phone") options.idiom = UIUserInterfaceIdiom::Phone;
            else if (*idiom == "tablet") options.idiom = UIUserInterfaceIdiom::Pad;
            else options.error = "--idiom is phone or tablet, not " + *idiom;
        } else if (argument == "--open") {
            auto file = value();
            if (file) options.openFile = *file;
        } else if (argument == "--script") {
            auto file = value();
            if (file) options.script = *file;
        } else if (argument == "--camera") {
            auto folder = value();
            if (folder) options.error = cameraFolderError(*folder);
            if (folder && options.error.empty()) options.cameraFolder = *folder;
        } else {
            options.error = "unknown argument " + argument;
        }
        if (!options.error.empty()) break;
    }
    return options;
}

namespace {

// An argument of `open` that is an address ("db-KEY://1/connect?...", "file:///..."), not a path.
std::optional<NSURL> consoleAddress(const std::string& argument) {
    const auto colon = argument.find(':');
    if (colon == std::string::npos || colon == 0 || argument.front() == '/' || argument.front() == '~') return std::nullopt;
    const std::string scheme = argument.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
        scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") != std::string::npos)
        return std::nullopt;
    auto url = NSURL::URLWithString(argument);
    if (!url || url->scheme().empty()) return std::nullopt;
    return url;
}

// The address for the answer line: a query keeps its names, a fragment and any user name or
// password go (a sign-in callback carries its token there).
std::string consoleAddressWithoutValues(const NSURL& url) {
    std::string text = url.absoluteString();
    if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash + 1);
    if (const auto start = text.find("://"); start != std::string::npos) {
        const auto end = text.find_first_of("/?#", start + 3);
        const auto at = text.rfind('@', end == std::string::npos ? text.size() : end);
        if (at != std::string::npos && at > start) text.erase(start + 3, at - start - 2);
    }
    const auto question = text.find('?');
    if (question == std::string::npos) return text;
    const auto hash = text.find('#', question);
    const std::string query = text.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    std::string kept = text.substr(0, question + 1);
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        if (at > 0) kept += '&';
        const auto equals = pair.find('=');
        kept += equals == std::string::npos ? pair : pair.substr(0, equals + 1);
        at = end + 1;
    }
    if (hash != std::string::npos) kept += "#";
    return kept;
}

const std::set<std::string> kBuiltInCommands = {"screen", "tap", "row", "scroll", "move", "type", "erase", "open",
                                                "wait", "rotate", "drag", "tilt", "quit"};

struct RegisteredCommand {
    std::string usage;
    Console::CommandHandler handler;
};

// Registered from the main thread at start-up and by tests; read where commands run (main queue).
std::mutex& registeredCommandsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, RegisteredCommand>& registeredCommands() {
    static std::map<std::string, RegisteredCommand> commands;
    return commands;
}

std::optional<Console::CommandHandler> registeredHandler(const std::string& name) {
    std::lock_guard lock(registeredCommandsMutex());
    auto found = registeredCommands().find(name);
    if (found == registeredCommands().end()) return std::nullopt;
    return found->second.handler;
}

std::string commandList() {
    std::string list =
        "screen [--png FILE], tap TEXT, row S.R, scroll up|down|top|bottom, move FROM TO, type TEXT, erase [N], open FILE,\n"
        "          wait SECONDS, rotate ORIENTATION, drag X1 Y1 X2 Y2, tilt X Y Z, quit";
    std::lock_guard lock(registeredCommandsMutex());
    for (const auto& [name, command] : registeredCommands()) list += ", " + command.usage;
    return list;
}

}  // namespace

void Console::registerCommand(const std::string& name, const std::string& usage, CommandHandler handler) {
    if (name.empty() || kBuiltInCommands.count(name) || !handler) return;
    std::lock_guard lock(registeredCommandsMutex());
    registeredCommands()[name] = RegisteredCommand{usage.empty() ? name : usage, std::move(handler)};
}

void Console::unregisterCommand(const std::string& name) {
    std::lock_guard lock(registeredCommandsMutex());
    registeredCommands().erase(name);
}

std::string Console::usage() {
    return "usage: folivo [--version] [--idiom phone|tablet] [--open FILE] [--script FILE] [--camera DIR]\n"
           "commands: " + commandList() + "\n";
}

bool Console::executeCommand(const std::string& line, std::ostream& out) {
    const auto [command, argument] = split(line);
    bool goOn = true;
    UITestDriver::pump();
    if (command.empty() || command.front() == '#') {
        // nothing to do
    } else if (command == "screen") {
        if (argument.empty()) {
            out << UITestDriver::screenDump();
            if (!out.good()) std::cerr << "screen: cannot write\n";
        } else if (const auto file = pngArgument(argument)) {
            if (file->empty()) out << "screen: --png needs a file\n";
            else drawScreen(expandHome(*file), out);
        } else {
            out << "screen: unknown option " << argument << "\n";
        }
    } else if (command == "tap") {
        switch (UITestDriver::tapNamed(argument)) {
            case UITestDriver::TapResult::Tapped: out << "tap: " << argument << "\n"; break;
            case UITestDriver::TapResult::Disabled: out << "tap: \"" << argument << "\" is disabled\n"; break;
            case UITestDriver::TapResult::NotFound:
                out << "tap: nothing titled \"" << argument << "\" can be tapped on screen\n";
                break;
        }
    } else if (command == "row") {
        selectRow(argument, out);
    } else if (command == "scroll") {
        scroll(argument, out);
    } else if (command == "move") {
        moveRow(argument, out);
    } else if (command == "type") {
        type(argument, out);
    } else if (command == "erase") {
        erase(argument, out);
    } else if (command == "open") {
        if (argument.empty()) {
            out << "open: which file or address?\n";
        } else if (auto url = consoleAddress(argument)) {
            // As another application would open it: only a scheme this app registers reaches it.
            auto& application = UIApplication::sharedApplication();
            const bool delivered = url->isFileURL() || UIApplication::isURLSchemeRegistered(url->scheme());
            const bool answer = delivered && application.openURLFromApplication(*url, kSourceApplication);
            out << "open: " << consoleAddressWithoutValues(*url) << " handed over; the app answered " << (answer ? "YES" : "NO") << "\n";
        } else {
            std::string error;
            auto answer = UIApplication::sharedApplication().openFileFromApplication(expandHome(argument), kSourceApplication, &error);
            if (!answer) out << "open: " << error << "\n";
            else out << "open: " << argument << " handed over; the app answered " << (*answer ? "YES" : "NO") << "\n";
        }
    } else if (command == "wait") {
        auto seconds = parseSeconds(argument);
        if (!seconds) out << "wait: not a number of seconds: " << argument << "\n";
        else RunLoop::main().runFor(*seconds);
    } else if (command == "rotate") {
        rotate(argument, out);
    } else if (command == "drag") {
        drag(argument, out);
    } else if (command == "tilt") {
        tilt(argument, out);
    } else if (command == "quit") {
        consoleLetBackgroundTasksEnd(out);
        UIApplication::sharedApplication().terminate();
        goOn = false;
    } else if (auto handler = registeredHandler(command)) {
        (*handler)(argument, out);
    } else {
        out << "unknown command \"" << command << "\"; commands: " << commandList() << "\n";
    }
    if (goOn) UITestDriver::pump();
    out.flush();
    return goOn;
}

void Console::startReading(std::shared_ptr<std::istream> input, std::ostream& out) {
    std::thread([input = std::move(input), &out] {
        // Runs `work` on the main queue and waits for it; false when the app is to end.
        auto onMain = [&out](std::function<bool()> work) {
            auto done = std::make_shared<std::promise<bool>>();
            auto result = done->get_future();
            dispatch_async(dispatch_get_main_queue(), [done, work = std::move(work), &out] {
                bool goOn = true;
                try {
                    goOn = work();
                } catch (const std::exception& error) {
                    out << "error: " << error.what() << "\n";
                    out.flush();
                }
                // Nobody reads the answers any more (standard output closed): end as quit does.
                if (goOn && !out.good()) {
                    UIApplication::sharedApplication().terminate();
                    goOn = false;
                }
                done->set_value(goOn);
            });
            return result.get();
        };
        // Each command returns once the app has settled, so that the next one meets the screen it
        // led to; a command that leaves the app busy for longer says so and the next one goes on.
        auto settle = [&out, &onMain](const std::string& name) {
            return onMain([&out, name] {
                if (!UITestDriver::waitUntilIdle(kIdleTimeoutSeconds)) {
                    out << (name.empty() ? std::string("start") : name) << ": the app is still busy after "
                        << kIdleTimeoutSeconds << " s\n";
                    out.flush();
                }
                return true;
            });
        };
        auto command = [&out, &onMain, &settle](std::string line) {
            const auto name = split(line).first;
            if (!onMain([line, &out] { return executeCommand(line, out); })) return false;
            return name.empty() || name.front() == '#' || settle(name);
        };
        if (!settle("")) return;
        bool tooLong = false;
        while (auto line = readLine(*input, tooLong)) {
            if (tooLong) {
                const bool goOn = onMain([&out] {
                    out << "error: a line longer than " << kMaxLineLength << " bytes is ignored\n";
                    out.flush();
                    return true;
                });
                if (!goOn) return;
                continue;
            }
            const auto [name, argument] = split(*line);
            if (name == "wait") {
                // The main loop keeps running while this thread sleeps.
                if (auto seconds = parseSeconds(argument)) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
                    continue;
                }
            }
            if (!command(*line)) return;
        }
        command("quit");
    }).detach();
}
