/*
 * Tests PickImageIntent's library, cloud and opened-file sources on the IntakeTest fixture. Each
 * test makes an intent from the host and opens a source. It then drives the presented chooser or
 * review through UITestDriver and the screens' own calls. It checks what is presented, which
 * alerts and usage events appear, and what the host records as delegate. Together the tests cover
 * source availability, popover anchoring by idiom and system version, orientation correction, and
 * refusal of unreadable or oversized files. They also cover the hand-off of a reviewed page, and
 * how a picker cancel differs from a review cancel in what it reports.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Analytics/UsageAnalytics.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITestDriver.h"
#include "capture/ReviewViewController.h"
#include "intake/IntakeTestSupport.h"
#include "support/Images.h"

namespace {

using folivo::test::IntakeTest;

// This returns null when nothing, or a screen of another kind, is presented. The library's
// UIImagePickerController and the UIDocumentPickerViewController are both reached through this
// type below.
std::shared_ptr<UIFileChooserController> presentedChooser(UIViewController& host) {
    return std::dynamic_pointer_cast<UIFileChooserController>(host.presentedViewController());
}

std::shared_ptr<ReviewViewController> presentedReview(UIViewController& host) {
    return std::dynamic_pointer_cast<ReviewViewController>(host.presentedViewController());
}

// Red above blue: what a picture of red-left, blue-right pixels turned a quarter clockwise shows.
void expectRedAboveBlue(const UIImagePtr& image) {
    // writeHalvesJPEG(60, 30) stores the picture 60 wide and 30 tall. Once turned upright it must
    // be 30 wide and 60 tall, with its orientation reset to Up.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Up);
    const auto& pixels = image->pixels();
    ASSERT_EQ(pixels.cols, 30);
    ASSERT_EQ(pixels.rows, 60);
    // The two samples sit well inside the top and bottom halves, away from the seam. The loose
    // bounds, over 200 and under 60, leave room for JPEG compression shifting the colours.
    const auto top = folivo::test::px(image, 15, 5);
    const auto bottom = folivo::test::px(image, 15, 55);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 60);
}

TEST_F(IntakeTest, TheLibraryOpensOnlyWhenThereIsOne) {
    struct Case {
        const char* name;
        bool folderThere;
        std::vector<UsageAnalytics::LoggedEvent> events;
        bool pickerOpen;
        bool alert;
    };
    const Case cases[] = {
        {"library there", true, {{"SCAN", {{"source", "library"}}}}, true, false},
        {"no library", false, {{"SCAN_CAMERA_NO_PHOTO", {}}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The events are reset in each case, so the comparison below sees only this case's event.
        UsageAnalytics::sharedAnalytics().reset();
        // A folder that does not exist makes the library count as unavailable. In that case the
        // intent logs a different event and shows an alert instead of a picker.
        UIPicturesFolder::setFolder(c.folderThere ? picturesFolder() : dataRoot() / "no such folder");
        auto intent = host->makeIntent();
        intent->openLibrary();
        UITestDriver::pump();

        EXPECT_EQ(UsageAnalytics::sharedAnalytics().loggedEventsWithParameters(), c.events);
        auto picker = std::dynamic_pointer_cast<UIImagePickerController>(host->presentedViewController());
        EXPECT_EQ(picker != nullptr, c.pickerOpen);
        if (picker) {
            EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
        }
        const auto alerts = UIAlertView::visibleAlertViews();
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(alerts[0]->title(), "Folivo Scan");
            EXPECT_EQ(alerts[0]->message(),
                      "Unable to access your image library. Are you sure you have any photos in your camera roll?");
            // The alert is answered, and the picker below is cancelled, so the next case starts
            // with nothing on screen.
            EXPECT_TRUE(UITestDriver::tapAlertButton("OK"));
        }
        if (picker) picker->cancel();
        UITestDriver::wait(1);
        EXPECT_FALSE(host->presentedViewController());
    }
}

TEST_F(IntakeTest, WithoutTheDocumentPickerTheCloudSourceOnlySaysSo) {
    // On this system version the cloud source opens nothing and logs no usage event; it only
    // raises the alert checked below.
    UIDevice::currentDevice().setSystemVersion("7.1");
    host->makeIntent()->openCloud();
    UITestDriver::pump();

    EXPECT_FALSE(host->presentedViewController());
    EXPECT_TRUE(UsageAnalytics::sharedAnalytics().loggedEvents().empty());
    const auto alerts = UIAlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "iCloud Drive Requires iOS 8");
    EXPECT_EQ(alerts[0]->message(), "");
}

// Where the pickers show, by device, system and what the delegate anchors them at.
TEST_F(IntakeTest, PickersAreAnchoredByIdiom) {
    // FullScreen is a modal presentation adapted to the full screen. The two Popover values are
    // presentations anchored at the host's bar button item or at its view and rectangle.
    // PopoverController is never presented by the host; it is held in the intent's own
    // popoverController.
    enum class Shown { FullScreen, PopoverAtItem, PopoverAtRect, PopoverController };
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        const char* system;
        bool barButtonItem;
        Shown shown;
    };
    const Case cases[] = {
        {"phone", UIUserInterfaceIdiom::Phone, "8.0.2", true, Shown::FullScreen},
        {"no idiom counts as phone", UIUserInterfaceIdiom::Unspecified, "8.0.2", false, Shown::FullScreen},
        {"tablet with a bar button item", UIUserInterfaceIdiom::Pad, "8.0.2", true, Shown::PopoverAtItem},
        {"tablet with a view", UIUserInterfaceIdiom::Pad, "8.0.2", false, Shown::PopoverAtRect},
        {"older tablet", UIUserInterfaceIdiom::Pad, "7.1", false, Shown::PopoverController},
    };
    for (const bool cloud : {false, true}) {
        for (const auto& c : cases) {
            // The previous test shows the cloud source on this system only raises an alert, so
            // there is no document picker to check.
            if (cloud && c.shown == Shown::PopoverController) continue;  // no document picker there
            SCOPED_TRACE(std::string(c.name) + (cloud ? ", document picker" : ", library"));
            UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
            UIDevice::currentDevice().setSystemVersion(c.system);
            // The view and rectangle are set in every case, but the item only in some. The tablet
            // cases therefore show that an item, when given, is used in place of the rectangle.
            host->barButtonItem = c.barButtonItem ? UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Add, {}) : nullptr;
            host->popoverView = host->view();
            host->popoverRect = CGRectMake(15, 400, 112, 56);
            auto intent = host->makeIntent();
            cloud ? intent->openCloud() : intent->openLibrary();
            UITestDriver::pump();

            std::shared_ptr<UIViewController> picker = host->presentedViewController();
            if (c.shown == Shown::PopoverController) {
                ASSERT_FALSE(picker);
                ASSERT_TRUE(intent->popoverController());
                EXPECT_TRUE(intent->popoverController()->isPopoverVisible());
                // Here the chooser is reached through the popover's content, since the host
                // presents nothing.
                picker = intent->popoverController()->contentViewController();
            } else {
                EXPECT_FALSE(intent->popoverController());
            }
            auto chooser = std::dynamic_pointer_cast<UIFileChooserController>(picker);
            ASSERT_TRUE(chooser);
            EXPECT_EQ(cloud, std::dynamic_pointer_cast<UIDocumentPickerViewController>(chooser) != nullptr);
            if (c.shown == Shown::FullScreen) {
                EXPECT_EQ(picker->adaptedPresentationStyle(), UIModalPresentationStyle::FullScreen);
            }
            if (c.shown == Shown::PopoverAtItem || c.shown == Shown::PopoverAtRect) {
                EXPECT_EQ(picker->modalPresentationStyle(), UIModalPresentationStyle::Popover);
                auto anchor = picker->popoverPresentationController();
                EXPECT_EQ(anchor->permittedArrowDirections(), UIPopoverArrowDirectionAny);
                // This is also compared in the rectangle case, where the host's item is null, so
                // the anchor must then carry no item.
                EXPECT_EQ(anchor->barButtonItem(), host->barButtonItem);
                if (c.shown == Shown::PopoverAtRect) {
                    EXPECT_EQ(anchor->sourceView(), host->view());
                    EXPECT_TRUE(CGRectEqualToRect(anchor->sourceRect(), host->popoverRect));
                }
            }
            chooser->cancel();
            UITestDriver::wait(1);
            EXPECT_FALSE(host->presentedViewController());
            // The popover-controller case must also leave no visible popover behind for the next
            // case.
            EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
        }
    }
}

// A photo stored sideways with its orientation flag reaches the review screen upright, whichever
// way it comes in.
TEST_F(IntakeTest, ASidewaysPhotoArrivesUprightAtTheReview) {
    // The flag is 6 in a picture stored 60 wide and 30 tall. All three sources must deliver the
    // same upright 30 by 60 page.
    const auto file = writeHalvesJPEG("sideways.jpg", 60, 30, 6);
    for (const char* source : {"opened file", "library", "document picker"}) {
        SCOPED_TRACE(source);
        auto intent = host->makeIntent();
        if (std::string(source) == "opened file") {
            // An opened file skips the pickers and goes straight to reading the picture.
            intent->openImageURL(NSURL::fileURLWithPath(file));
        } else {
            std::string(source) == "library" ? intent->openLibrary() : intent->openCloud();
            UITestDriver::pump();
            auto chooser = presentedChooser(*host);
            ASSERT_TRUE(chooser);
            std::string error;
            // pickFile returns false with its reason in error, which is shown in the failure
            // message.
            ASSERT_TRUE(chooser->pickFile("sideways.jpg", &error)) << error;
        }
        settle();  // the picture is read off the main thread
        auto review = presentedReview(*host);
        ASSERT_TRUE(review);
        EXPECT_EQ(review->modalTransitionStyle(), UIModalTransitionStyle::CrossDissolve);
        expectRedAboveBlue(review->image());
        waitForBackgroundWork();
        // Retake ends the review. The test then expects the host to present nothing and to have
        // received no pick.
        review->retake();
        UITestDriver::wait(1);
        EXPECT_FALSE(host->presentedViewController()) << "a cancelled review closes only itself";
        EXPECT_TRUE(host->picks.empty()) << "nor is the delegate told";
    }
    // Reading never removes the source file, whichever way it arrived.
    EXPECT_TRUE(std::filesystem::exists(file)) << "the user's picture is left alone";
}

// A file that does not decode never reaches the review screen: the user hears that the photo
// could not be read, and the pick ends as a cancelled one.
TEST_F(IntakeTest, APictureThatCannotBeReadIsRefusedBeforeTheReview) {
    // The good picture is read back into memory to derive the broken variants below.
    const auto good = writeHalvesJPEG("good.jpg", 60, 30);
    std::ifstream in(good, std::ios::binary);
    std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(picturesFolder() / name, std::ios::binary) << bytes;
    };
    write("text.jpg", "not a picture");
    // Half the bytes remain, so the header is intact but the image data stops partway.
    write("truncated.jpg", jpeg.substr(0, jpeg.size() / 2));
    // The same picture whose frame header says 0 × 0 pixels: the segments are walked to the frame.
    std::string empty = jpeg;
    // The walk starts after the 2-byte start marker. Each step reads the marker's second byte at
    // at+1 and the big-endian length at at+2 and at+3, then jumps 2 + length to the next marker.
    // An APP0 segment of length 16 at byte 2 leads to byte 20.
    size_t at = 2;
    while (at + 4 < empty.size() && static_cast<unsigned char>(empty[at + 1]) != 0xC0)
        at += 2 + (static_cast<unsigned char>(empty[at + 2]) << 8 | static_cast<unsigned char>(empty[at + 3]));
    // In the frame header, two marker bytes, two length bytes and one precision byte come before
    // the height and width. Those occupy at+5 to at+8, and this assertion keeps that range inside
    // the string.
    ASSERT_LT(at + 9, empty.size());
    empty.replace(at + 5, 4, std::string(4, '\0'));  // height and width
    write("empty.jpg", empty);

    struct Case {
        const char* file;
        const char* source;
    };
    // Every broken file goes through the opened-file path. The library and document picker each
    // get one file that their chooser accepts; text.jpg is left out because the library refuses it
    // at the end of the test.
    const Case cases[] = {
        {"text.jpg", "opened file"},  {"truncated.jpg", "opened file"}, {"empty.jpg", "opened file"},
        {"truncated.jpg", "library"}, {"empty.jpg", "document picker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from the " + c.source);
        // The host lives across all the cases, so cancels are counted relative to the value before
        // each one.
        const int cancelsBefore = host->cancels;
        auto intent = host->makeIntent();
        if (std::string(c.source) == "opened file") {
            intent->openImageURL(NSURL::fileURLWithPath(picturesFolder() / c.file));
        } else {
            std::string(c.source) == "library" ? intent->openLibrary() : intent->openCloud();
            UITestDriver::pump();
            auto chooser = presentedChooser(*host);
            ASSERT_TRUE(chooser);
            std::string error;
            ASSERT_TRUE(chooser->pickFile(c.file, &error)) << error;
        }
        settle();
        EXPECT_FALSE(presentedReview(*host));
        const auto alerts = UIAlertView::visibleAlertViews();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), "The photo could not be read.");
        EXPECT_TRUE(UITestDriver::tapAlertButton("OK"));
        // Once the alert is answered, the failed read must have reached the delegate as exactly
        // one cancel and no pick.
        EXPECT_EQ(host->cancels, cancelsBefore + 1);
        EXPECT_TRUE(host->picks.empty());
        UITestDriver::wait(1);
        EXPECT_FALSE(host->presentedViewController());
    }

    // The library does not even offer a file whose header is no picture's.
    host->makeIntent()->openLibrary();
    UITestDriver::pump();
    std::string error;
    EXPECT_FALSE(presentedChooser(*host)->pickFile("text.jpg", &error));
    EXPECT_NE(error.find("not a picture"), std::string::npos) << error;
    presentedChooser(*host)->cancel();
    UITestDriver::wait(1);
}

// A pick is bounded as a handed-over file is, before a byte of it is read: a huge file (here one
// of 600 MB with no data behind it) is refused by the picker, which stays open.
TEST_F(IntakeTest, APickedFileLargerThanAHandedOverFileMayBeIsRefusedUnread) {
    const auto huge = picturesFolder() / "huge.jpg";
    std::ofstream(huge).close();
    // Resizing an empty file gives it a length of 600 × 1024 × 1024 = 629,145,600 bytes without
    // writing any data.
    std::filesystem::resize_file(huge, 600ull * 1024 * 1024);
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "document picker" : "library");
        cloud ? host->makeIntent()->openCloud() : host->makeIntent()->openLibrary();
        UITestDriver::pump();
        auto chooser = presentedChooser(*host);
        ASSERT_TRUE(chooser);
        std::string error;
        EXPECT_FALSE(chooser->pickFile("huge.jpg", &error));
        // rfind with position 0 can only match at the start, so this checks that the error begins
        // with the prefix.
        EXPECT_EQ(error.rfind("too large to take: ", 0), 0u) << error;
        EXPECT_EQ(presentedChooser(*host), chooser) << "the picker stays for another choice";
        chooser->cancel();
        UITestDriver::wait(1);
    }
    // The document picker refused the file before making its import copy, so no copy exists.
    EXPECT_FALSE(std::filesystem::exists(UIDocumentPickerViewController::importFolder() / "huge.jpg"));
}

// The delegate gets the reviewed page exactly; clearing the owner then ends the intent.
TEST_F(IntakeTest, TheReviewedPageGoesToTheDelegateAndTheIntentEnds) {
    const auto file = writeHalvesJPEG("page.jpg", 60, 30);
    // Only a weak pointer is kept, so expiry at the end shows that the host released the intent.
    std::weak_ptr<PickImageIntent> intent = host->makeIntent();
    intent.lock()->openImageURL(NSURL::fileURLWithPath(file));
    settle();
    auto review = presentedReview(*host);
    ASSERT_TRUE(review);
    waitForBackgroundWork();

    auto page = folivo::test::solidImage(20, 30, cv::Vec4b(1, 2, 3, 255));
    // The delegate is called directly with a made-up page and type 2, bypassing the review's own
    // processing. The host must therefore record exactly these values.
    review->delegate()->reviewViewControllerDidFinishWithImagePostProcessingType(*review, page, 2);
    UITestDriver::wait(1);
    ASSERT_EQ(host->picks.size(), 1u);
    EXPECT_EQ(host->picks[0].image, page);
    EXPECT_EQ(host->picks[0].type, 2);
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_TRUE(intent.expired());
}

// A picker cancel closes the picker and tells nobody: the intent stays with its owner until the
// owner goes away.
TEST_F(IntakeTest, APickerCancelLeavesTheIntentWithItsOwner) {
    for (const bool cloud : {false, true}) {
        SCOPED_TRACE(cloud ? "document picker" : "library");
        // A second IntakeHost, presented over the fixture's host, owns the intent so the test can
        // release the owner while the fixture's host stays.
        auto owner = std::make_shared<folivo::test::IntakeHost>();
        host->presentViewControllerAnimatedCompletion(owner, false);
        UITestDriver::pump();
        std::weak_ptr<PickImageIntent> intent = owner->makeIntent();
        cloud ? intent.lock()->openCloud() : intent.lock()->openLibrary();
        UITestDriver::pump();
        auto chooser = presentedChooser(*owner);
        ASSERT_TRUE(chooser);
        // The cancel goes through the on-screen button, unlike the chooser->cancel() calls
        // elsewhere.
        EXPECT_TRUE(UITestDriver::tap("Cancel"));
        UITestDriver::wait(1);
        EXPECT_FALSE(owner->presentedViewController());
        // A picker cancel never reaches imagePickerIntentDidCancel, so the owner is not cleared
        // and the intent lives on.
        EXPECT_EQ(owner->cancels, 0);
        EXPECT_FALSE(intent.expired());

        host->dismissViewControllerAnimatedCompletion(false);
        UITestDriver::wait(1);
        // After the dismissal, dropping the test's last reference to the owner also releases the
        // intent. This shows the owner was what held it.
        owner.reset();
        EXPECT_TRUE(intent.expired());
    }
}

TEST_F(IntakeTest, ADocumentPickIsACopyInTheAppsTemporaryFolder) {
    const auto file = writeHalvesJPEG("receipt.jpg", 60, 30);
    auto intent = host->makeIntent();
    intent->openCloud();
    UITestDriver::pump();
    auto chooser = std::dynamic_pointer_cast<UIDocumentPickerViewController>(presentedChooser(*host));
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->documentPickerMode(), UIDocumentPickerMode::Import);
    // The import mode and the PNG and JPEG type identifiers limit what the document picker offers.
    EXPECT_EQ(chooser->documentTypes(), (std::vector<std::string>{"public.png", "public.jpeg"}));
    std::string error;
    EXPECT_FALSE(chooser->pickFile("missing.jpg", &error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    // A full path is accepted here, while other tests pass names inside the pictures folder.
    ASSERT_TRUE(chooser->pickFile(file.string(), &error)) << error;
    settle();
    const auto copy = UIDocumentPickerViewController::importFolder() / "receipt.jpg";
    EXPECT_TRUE(std::filesystem::is_regular_file(copy));
    // The intent reports the copy in the import folder rather than the user's file, so the copy is
    // what the delegate can remove.
    EXPECT_EQ(intent->pickedFileCopy(), NSURL::fileURLWithPath(copy)) << "the delegate learns which copy to remove";
    EXPECT_TRUE(presentedReview(*host));
}

}  // namespace
