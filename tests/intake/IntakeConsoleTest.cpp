/*
 * Tests the console commands that drive the intake from text. Each command runs through
 * Console::executeCommand, and its one-line reply is compared exactly. The fixture registers the
 * commands and adds a ScanButton to the host's view, with the IntakeHost as its delegate. This
 * means the camera, library and cloud commands end in a tap that makes a new intent. One virtual
 * second passes after every command, so presentations have finished before the next check. The
 * cases cover picking a library file by name, cancelling a picker, the cloud command, and refusal
 * while an alert or action sheet is showing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Console/Console.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UITestDriver.h"
#include "capture/ReviewViewController.h"
#include "intake/IntakeConsoleCommands.h"
#include "intake/IntakeTestSupport.h"

namespace {

class IntakeConsoleTest : public folivo::test::IntakeTest {
protected:
    void SetUp() override {
        IntakeTest::SetUp();
        IntakeConsoleCommands::registerCommands();
        // The frame places the button inside the host's view, where the commands can reach it
        // until something covers it.
        button = ScanButton::initWithFrame(CGRectMake(15, 400, 112, 56));
        button->setDelegate(host);
        host->view()->addSubview(button);
        UITestDriver::pump();
    }
    std::string run(const std::string& line) {
        std::ostringstream out;
        Console::executeCommand(line, out);
        // One tick of the virtual clock lets the command's presentation or dismissal finish before
        // its output is checked.
        UITestDriver::wait(1);
        return out.str();
    }

    std::shared_ptr<ScanButton> button;
};

TEST_F(IntakeConsoleTest, APictureIsPickedFromTheLibraryByName) {
    writeHalvesJPEG("letter.jpg", 60, 30);
    // The pick command needs a picker on screen, so it refuses before library has been run.
    EXPECT_EQ(run("pick letter.jpg"), "pick: no picker on screen\n");
    EXPECT_EQ(run("library"), "library: tapped \"Scan from library\"\n");
    ASSERT_TRUE(std::dynamic_pointer_cast<UIImagePickerController>(host->presentedViewController()));
    EXPECT_NE(UITestDriver::screenDump().find("letter.jpg"), std::string::npos) << UITestDriver::screenDump();
    // Once the picker is presented, the button underneath can no longer be reached, and the
    // command says so.
    EXPECT_EQ(run("library"), "library: the scan button cannot be reached\n") << "the picker covers it";
    // A name not in the pictures folder is refused, and the picker stays open for the real pick
    // that follows.
    EXPECT_NE(run("pick nothing.jpg").find("pick: no such file"), std::string::npos);

    EXPECT_EQ(run("pick letter.jpg"), "pick: picked letter.jpg\n");
    settle();  // the picture is read off the main thread
    auto review = std::dynamic_pointer_cast<ReviewViewController>(host->presentedViewController());
    ASSERT_TRUE(review);
    // The review's own background work is drained while the test is still running.
    waitForBackgroundWork();
}

TEST_F(IntakeConsoleTest, CancelClosesThePickerOnScreen) {
    EXPECT_EQ(run("cancel"), "cancel: no picker on screen\n");
    run("library");
    ASSERT_TRUE(host->presentedViewController());
    EXPECT_EQ(run("cancel"), "cancel: cancelled the picker\n");
    EXPECT_FALSE(host->presentedViewController());
}

TEST_F(IntakeConsoleTest, CloudHoldsTheLibraryHalf) {
    // The reply only has to start with "cloud: holding". The document picker must then be
    // presented, and the button must not report its library half as down.
    EXPECT_NE(run("cloud").find("cloud: holding"), std::string::npos);
    UITestDriver::wait(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<UIDocumentPickerViewController>(host->presentedViewController()));
    EXPECT_FALSE(button->libraryDown());
    // Closing the document picker leaves nothing presented for TearDown.
    run("cancel");
}

TEST_F(IntakeConsoleTest, TheScanButtonCommandsAreRefusedWhileAnAlertOrSheetIsOpen) {
    auto alert = std::make_shared<UIAlertView>("Stop", "Read me first", std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    alert->show();
    UITestDriver::pump();
    // The command is held by value so it can be joined with the expected reply text. Each command
    // must be refused without presenting anything.
    for (const std::string command : {"camera", "library", "cloud"}) {
        EXPECT_EQ(run(command), command + ": an alert is open; answer it first\n");
        EXPECT_FALSE(host->presentedViewController()) << command << " reached through the alert";
    }
    // The alert must be answered before the action sheet is tried, so that only one of them is
    // open at a time.
    ASSERT_TRUE(UITestDriver::tapAlertButton("OK"));
    UITestDriver::pump();

    auto sheet = std::make_shared<UIActionSheet>("Which?", std::weak_ptr<UIActionSheetDelegate>(), "Cancel", "",
                                                 std::vector<std::string>{});
    sheet->showInView(host->view());
    UITestDriver::pump();
    // An open action sheet gets the same refusal message as an alert.
    EXPECT_EQ(run("library"), "library: an alert is open; answer it first\n");
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Cancel"));
    UITestDriver::pump();

    EXPECT_EQ(run("library"), "library: tapped \"Scan from library\"\n") << "answered, the button is in reach again";
    // The picker that the last library command opened is closed before TearDown.
    run("cancel");
}

}  // namespace
