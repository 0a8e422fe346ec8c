#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "AVFoundation/AVCaptureFrameSource.h"
#include "Console/Console.h"
#include "CoreGraphics/CGImageBufferAllocator.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "Reachability/Reachability.h"
#include "Social/ACAccountStore.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"
#include "app/AppDelegate.h"
#include "app/SKStoreProductViewController+Affiliate.h"
#include "documents/DocumentListConsole.h"
#include "export/ExportSettingsViewController.h"
#include "capture/CameraConsoleCommands.h"
#include "intake/IntakeConsoleCommands.h"
#include "help/HelpConsoleCommands.h"
#include "menu/MenuConsoleCommands.h"
#include "plugins/box/BoxEngine.h"
#include "plugins/cameraroll/CameraRollEngine.h"
#include "plugins/dropbox/DropboxEngine.h"
#include "plugins/evernote/EvernoteEngine.h"
#include "plugins/expensify/ExpensifyEngine.h"
#include "plugins/ftp/FTPPlugin.h"
#include "plugins/googledrive/GoogleDocsEngine.h"
#include "plugins/live/LivePlugins.h"
#include "plugins/webdav/WebDavPlugin.h"

namespace {

int printVersion() {
    auto version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
    if (!version) {
        std::cerr << "folivo: no version in " << (NSBundle::mainBundle().resourcePath() / "Info.plist").string() << std::endl;
        return 1;
    }
    std::cout << "Folivo Scan " << *version << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) return printVersion();

    const auto options = Console::parseArguments(argc, argv);
    if (!options.error.empty()) {
        std::cerr << "folivo: " << options.error << "\n" << Console::usage();
        return 2;
    }
    CGImageBufferAllocator::install();
    // A closed standard output shows as failed writes, which end the console, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::shared_ptr<std::istream> input(&std::cin, [](std::istream*) {});
    if (options.script) {
        // A folder opens like a file and reads as empty: it would run nothing and look like success.
        std::error_code ec;
        auto script = std::filesystem::is_directory(*options.script, ec) ? nullptr : std::make_shared<std::ifstream>(*options.script);
        if (!script || !*script) {
            std::cerr << "folivo: cannot read the script " << options.script->string() << "\n";
            return 2;
        }
        input = script;
    }

    // One process per data root, and never a folder that is not the app's: settled before anything
    // in the root is touched. The lock lasts as long as the process.
    std::string rootError;
    const auto rootLock = DataRootLock::acquire(DataRoot::defaultPath(), &rootError);
    if (!rootLock) {
        std::cerr << "folivo: " << rootError << "\n";
        return 3;
    }
    // What a kill during a write of the settings left, settled before anything reads them.
    NSUserDefaults::settleEndedWrites(NSUserDefaults::standardFilePath());

    // This thread is the main thread: it runs the main queue.
    dispatch_get_main_queue();
    SKStoreProductViewControllerAffiliate::load();
    AppDelegate::registerClass();
    HelpConsoleCommands::registerCommands();
    MenuConsoleCommands::registerCommands();
    Reachability::registerCommands();
    ACAccountStore::registerCommands();
    CameraRollEngine::registerEngine();
    registerExportForms();
    registerLivePlugins();
    DropboxEngine::registerEngine();
    BoxEngine::registerEngine();
    GoogleDocsEngine::registerEngine();
    registerWebDavPlugin();
    registerFTPPlugin();
    EvernoteEngine::registerEngine();
    ExpensifyEngine::registerEngine();

    if (options.idiom == UIUserInterfaceIdiom::Pad) {
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
        UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
    }

    if (options.cameraFolder) AVCaptureFrameSource::sharedSource().setFolder(*options.cameraFolder);

    UIApplicationLaunchOptions launchOptions;
    if (options.openFile) {
        std::string error;
        if (auto copy = UIApplication::copyFileIntoInbox(*options.openFile, &error)) {
            launchOptions[std::string(UIApplicationLaunchOptionsURLKey)] = NSURL::fileURLWithPath(*copy);
            launchOptions[std::string(UIApplicationLaunchOptionsSourceApplicationKey)] = std::string(Console::kSourceApplication);
        } else {
            std::cerr << "folivo: --open: " << error << "\n";
        }
    }

    CameraConsoleCommands::registerCommands();
    IntakeConsoleCommands::registerCommands();
    // Runs once the app has launched.
    DocumentListConsole::registerCommands();
    dispatch_async(dispatch_get_main_queue(), [input] { Console::startReading(input, std::cout); });
    const int status = UIApplicationMain(argc, argv, "AppDelegate", launchOptions);

    // As on the phone, the process ends once the delegate has heard of the termination: work still
    // running on other queues is cut off, not waited for.
    Logging::flush();
    std::cout.flush();
    std::quick_exit(status);
}
