/*
 * Implements the intake fixtures. IntakeHost makes PickImageIntents with itself as owner and
 * delegate, presents them over itself, and records each pick or cancel. After recording, it ends
 * the intent by clearing its owner. IntakeTest::SetUp builds a data root, the virtual clock, a
 * pictures folder and a key window showing a new host. TearDown drains background work before
 * undoing all of it. Tests call waitForBackgroundWork and settle to let off-main-thread reading
 * and the transitions that follow finish. writeHalvesJPEG produces the test pictures.
 */
#include "intake/IntakeTestSupport.h"

#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "UIKit/UIDevice.h"
#include "UIKit/UIFileChooserController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITestDriver.h"
#include "Analytics/UsageAnalytics.h"
#include "store/FVEnvironment.h"

namespace folivo::test {

std::shared_ptr<PickImageIntent> IntakeHost::makeIntent() {
    // shared_from_this needs the host to be owned by a shared_ptr already, which SetUp and the
    // tests arrange with make_shared.
    auto self = std::static_pointer_cast<IntakeHost>(shared_from_this());
    auto intent = FVIntent::makeWithOwner<PickImageIntent>(self);
    intent->setDelegate(self);
    return intent;
}

std::shared_ptr<UIViewController> IntakeHost::imagePickerIntentViewControllerForPresenting(PickImageIntent&) {
    // Every intent made here presents its pickers over the host itself.
    return std::static_pointer_cast<UIViewController>(shared_from_this());
}

void IntakeHost::imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image, int32_t type) {
    picks.push_back({image, type});
    // The pick is recorded before the owner is cleared. Clearing the owner is what lets the intent
    // end, and the tests observe that as an expired weak pointer.
    intent.setOwner(nullptr);
}

void IntakeHost::imagePickerIntentDidCancel(PickImageIntent& intent) {
    ++cancels;
    // A cancel also ends the intent by clearing its owner, so cancels counts only cancels that
    // reached the delegate.
    intent.setOwner(nullptr);
}

void IntakeTest::SetUp() {
    DataRootTest::SetUp();
    // Virtual time is switched on before any screen exists, so the window's first presentation
    // already runs on that clock.
    DispatchClock::useVirtualTime();
    UITestDriver::reset();
    UsageAnalytics::sharedAnalytics().reset();
    // The folder is created before it is registered as the pictures folder, so by default the
    // library counts as present. The library test points elsewhere to get a missing one.
    std::filesystem::create_directories(picturesFolder());
    UIPicturesFolder::setFolder(picturesFolder());
    host = std::make_shared<IntakeHost>();
    window = std::make_shared<UIWindow>();
    window->setRootViewController(host);
    window->makeKeyAndVisible();
    UITestDriver::pump();
}

void IntakeTest::TearDown() {
    // Work still running could touch the window or the singletons reset below, so it is drained
    // first.
    waitForBackgroundWork();
    UITestDriver::reset();
    window.reset();
    host.reset();
    UIPicturesFolder::reset();
    UIDevice::currentDevice().reset();
    UsageAnalytics::sharedAnalytics().reset();
    FVEnvironment::resetForTesting();
    RunLoop::main().reset();
    DataRootTest::TearDown();
}

void IntakeTest::waitForBackgroundWork() {
    // The operation queue is drained first. Then the main run loop runs until its background work
    // ends, so results posted back to the main thread are handled. Finally the pump lets any
    // presentation those results started take effect.
    FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
    RunLoop::main().runUntilBackgroundWorkEnds();
    UITestDriver::pump();
}

void IntakeTest::settle() {
    // The three rounds are fixed rather than repeated until idle. A chain of steps that needs more
    // turns than that would still be running when settle returns.
    for (int i = 0; i < 3; ++i) {
        waitForBackgroundWork();
        UITestDriver::wait(1);
    }
}

std::filesystem::path IntakeTest::writeHalvesJPEG(const std::string& name, int width, int height, int exifOrientation) {
    // OpenCV stores pixels as BGR, so Scalar(255, 0, 0) fills the picture blue and Scalar(0, 0,
    // 255) paints the left half red. With width 60, columns 0 to 29 are red and columns 30 to 59
    // are blue.
    cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(255, 0, 0));
    bgr(cv::Rect(0, 0, width / 2, height)).setTo(cv::Scalar(0, 0, 255));
    std::vector<std::uint8_t> bytes;
    cv::imencode(".jpg", bgr, bytes);
    if (exifOrientation) {
        // An APP1 segment holding only the orientation, big-endian, after the JFIF segment.
        const std::vector<std::uint8_t> exif = {
            0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,                     // marker, length 34, "Exif"
            'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                         // TIFF header, first IFD at 8
            0x00, 0x01,                                                           // one entry
            0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,                       // orientation, SHORT, count 1
            0x00, static_cast<std::uint8_t>(exifOrientation), 0x00, 0x00,         // the value
            0x00, 0x00, 0x00, 0x00,                                               // no next IFD
        };
        // By default the segment goes right after the 2-byte start marker. If the encoder wrote an
        // APP0 segment first, its big-endian length includes the two length bytes themselves. A
        // length of 16 would therefore place the new segment at byte 4 + 16 = 20.
        std::size_t at = 2;
        if (bytes[2] == 0xFF && bytes[3] == 0xE0) at = 4 + ((bytes[4] << 8) | bytes[5]);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), exif.begin(), exif.end());
    }
    const auto file = picturesFolder() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before its path is returned.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

}  // namespace folivo::test
