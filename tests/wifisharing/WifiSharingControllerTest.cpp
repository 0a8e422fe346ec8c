// The sharing screen over a store of the test's own, its server on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

#include "Reachability/Reachability.h"
#include "documents/ListTestSupport.h"
#include "httpserver/HTTPClient.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITableView.h"
#include "store/Settings.h"
#include "wifisharing/WifiSharingController.h"

namespace folivo::test {
namespace {

class WifiSharingTest : public DocumentListTest {
protected:
    void SetUp() override {
        DocumentListTest::SetUp();
        Settings::sharedSettings().setStringForKey(std::string("127.0.0.1"), kWifiSharingListenAddressSetting);
        Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
    }
    // Releases the screen before the base tear-down and sets WiFi back, because one test reports
    // the network as unreachable.
    void TearDown() override {
        screen.reset();
        Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
        DocumentListTest::TearDown();
    }

    std::shared_ptr<Document> dated(const std::string& name, const char* isoDate) {
        auto document = makeDocument(name);
        // The date string must parse, since the result is dereferenced; the date becomes part of
        // the shared file name.
        document->setDate(*NSDateHelpers::dateWithISO8601String(isoDate));
        return document;
    }
    // Each call makes a new controller and window; the previous screen stays alive only if a test
    // still holds it.
    void show() {
        screen = WifiSharingController::init();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(UINavigationController::initWithRootViewController(screen));
        window->makeKeyAndVisible();
        UITestDriver::wait(1);
    }
    // Sets the switch and then runs switchServer; the tests then check whether the screen turned
    // the switch back off.
    void flip(bool on) {
        screen->serverSwitch()->setOn(on);
        screen->switchServer();
    }
    // The exchange runs on its own thread while the main thread answers the server's questions.
    RawAnswer get(const std::string& target, const std::string& headers = "") {
        const int port = screen->httpServer()->port();
        auto answer = std::async(std::launch::async, [=] { return rawGet(port, target, headers); });
        // Turns the loop in 1 ms steps for at most 60 seconds; if that time runs out, answer.get()
        // below still blocks until rawGet returns.
        RunLoop::main().runUntil(
            [&] { return answer.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready; }, 60);
        return answer.get();
    }

    std::shared_ptr<WifiSharingController> screen;
};

TEST_F(WifiSharingTest, SwitchingOnWithoutWifiOrWithABadAddressFlipsBack) {
    show();
    EXPECT_EQ(screen->serverStatus(), WifiSharingController::kServerOff);
    EXPECT_EQ(screen->footerText(), "Using Wifi sharing you can quickly access your documents from your computer.");

    // With no WiFi the start is refused and the server never runs.
    Reachability::setDeviceStatus(NetworkStatus::NotReachable);
    flip(true);
    EXPECT_FALSE(screen->serverSwitch()->isOn());
    EXPECT_EQ(screen->serverStatus(), WifiSharingController::kServerWifiMissing);
    EXPECT_EQ(screen->footerText(), "Please turn on Wifi to use Wifi sharing");
    EXPECT_FALSE(screen->httpServer()->isRunning());

    Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
    // A listen address the server cannot start on gives the start-failed state instead.
    Settings::sharedSettings().setStringForKey(std::string("203.0.113.7"), kWifiSharingListenAddressSetting);
    flip(true);
    EXPECT_FALSE(screen->serverSwitch()->isOn());
    EXPECT_EQ(screen->serverStatus(), WifiSharingController::kServerStartFailed);
    EXPECT_EQ(screen->footerText(), "Error while starting Wifi sharing");

    Settings::sharedSettings().setStringForKey(std::string("127.0.0.1"), kWifiSharingListenAddressSetting);
    flip(true);
    ASSERT_EQ(screen->serverStatus(), WifiSharingController::kServerRunning);
    const int port = screen->httpServer()->port();
    // The footer names the address and the port the server actually got.
    EXPECT_NE(screen->footerText().find("visit http://127.0.0.1:" + std::to_string(port) + " on your computer"),
              std::string::npos);
    EXPECT_EQ(get("/files").body, "[]");

    flip(false);
    EXPECT_EQ(screen->serverStatus(), WifiSharingController::kServerOff);
    // rawGet is called directly because a stopped server needs no main-thread answer; it should
    // report no answer at all.
    EXPECT_FALSE(rawGet(port, "/files").answered);
}

TEST_F(WifiSharingTest, ListsFetchesOnceAndKeepsDuplicatesApart) {
    // The # in the name becomes - in the file name, and the date is written as yyyy-MM-dd HHmmss.
    dated("Rent's bill #2", "2014-03-05T09:07:02Z");
    dated("same", "2014-03-06T10:00:00Z");
    dated("Same", "2014-03-06T10:00:00Z");
    save();
    show();
    flip(true);
    ASSERT_EQ(screen->serverStatus(), WifiSharingController::kServerRunning);

    const auto list = get("/files");
    // The apostrophe is escaped with a backslash inside the single-quoted names, and ids number
    // the list from 0.
    EXPECT_EQ(list.body,
              "[{'name':'Rent\\'s bill -2 (2014-03-05 090702).pdf', 'id':0},"
              "{'name':'same (2014-03-06 100000).pdf', 'id':1},{'name':'Same (2014-03-06 100000).pdf', 'id':2}]")
        << "names differ only in case: both kept, listed in case-insensitive order";

    const auto folder = screen->sharingDirectory();
    // The file is fetched by its percent-encoded name and lands in the screen's sharing folder.
    const auto first = get("/files/Rent's%20bill%20-2%20(2014-03-05%20090702).pdf");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body.substr(0, 5), "%PDF-");
    struct stat before {};
    ASSERT_EQ(::stat((folder / "Rent's bill -2 (2014-03-05 090702).pdf").c_str(), &before), 0);
    // A range of bytes 0-3 returns 206 with the first four bytes.
    const auto again = get("/files/Rent's%20bill%20-2%20(2014-03-05%20090702).pdf", "Range: bytes=0-3\r\n");
    EXPECT_EQ(again.status, 206);
    EXPECT_EQ(again.body, "%PDF");
    struct stat after {};
    ASSERT_EQ(::stat((folder / "Rent's bill -2 (2014-03-05 090702).pdf").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "made once";

    // A well-formed name that matches no document gets an empty 404, and no file is made for it.
    const auto unknown = get("/files/Nobody%20(2014-03-05%20090702).pdf");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.headers.at("content-length"), "0");
    EXPECT_FALSE(std::filesystem::exists(folder / "Nobody (2014-03-05 090702).pdf"));

    // Two documents with one file name: the later gets " 2", and each name gives its own PDF.
    dated("Twin", "2014-03-07T08:00:00Z");
    dated("Twin", "2014-03-07T08:00:00Z");
    save();
    // Stopping and starting the server again rebuilds the name list, so the two new documents
    // appear.
    flip(false);
    flip(true);
    const auto& names = screen->fileList();
    ASSERT_EQ(names.size(), 5u);
    // Indices 3 and 4 follow the three earlier names.
    EXPECT_EQ(names[3], "Twin (2014-03-07 080000).pdf");
    EXPECT_EQ(names[4], "Twin (2014-03-07 080000) 2.pdf");
    // Each of the two names maps back to a different document.
    EXPECT_NE(screen->documentForFileName(names[3]), screen->documentForFileName(names[4]));
    EXPECT_EQ(get("/files/Twin%20(2014-03-07%20080000)%202.pdf").status, 200);
}

TEST_F(WifiSharingTest, AScreenMadeWhileAnotherShowsServesFromItsOwnFolder) {
    dated("Letter", "2014-03-05T09:07:02Z");
    save();
    show();
    flip(true);
    const std::string target = "/files/Letter%20(2014-03-05%20090702).pdf";
    ASSERT_EQ(get(target).status, 200);
    // Watched without being held, to tell when the first screen has really been released.
    std::weak_ptr<WifiSharingController> earlier = screen;
    const auto earlierFile = screen->sharingDirectory() / "Letter (2014-03-05 090702).pdf";
    ASSERT_TRUE(std::filesystem::exists(earlierFile));

    // Choosing the menu row again: the new screen is set up before the one on show is released.
    auto kept = screen;
    // The old screen is told it is leaving before the new one is made, while kept still holds it.
    kept->viewWillDisappear(false);
    show();
    EXPECT_TRUE(std::filesystem::exists(earlierFile)) << "the new screen leaves the other's files alone";
    kept.reset();
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(earlier.expired());
    // Releasing the old screen is what removes its file.
    EXPECT_FALSE(std::filesystem::exists(earlierFile));

    // As after any show(), the new screen's server starts off, so it is switched on before the
    // same target is fetched.
    flip(true);
    ASSERT_EQ(screen->serverStatus(), WifiSharingController::kServerRunning);
    auto answer = get(target);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.substr(0, 5), "%PDF-");
    // operator[] works here because answer is not const; a missing header would insert an empty
    // value and fail the check.
    EXPECT_EQ(answer.headers["content-type"], "application/pdf");
    EXPECT_TRUE(std::filesystem::exists(screen->sharingDirectory() / "Letter (2014-03-05 090702).pdf"));
}

TEST_F(WifiSharingTest, LeavingTheScreenAnswersTheWaitingRequestAndStops) {
    dated("Letter", "2014-03-05T09:07:02Z");
    save();
    show();
    flip(true);
    const int port = screen->httpServer()->port();
    // The question waits on the main thread, which does not turn until the screen has gone.
    auto waiting = std::async(std::launch::async, [=] { return rawGet(port, "/files/Letter%20(2014-03-05%20090702).pdf"); });
    // Polls for up to 30 seconds by yielding, without turning the main loop, so the request stays
    // waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen->httpServer()->waitingRequestCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(screen->httpServer()->waitingRequestCount(), 1u);
    // Leaving the screen must answer the waiting request with 503 and close the port.
    screen->viewWillDisappear(false);
    const auto answer = waiting.get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_FALSE(rawGet(port, "/files").answered);
    // Released with the PDF still being made: nothing is left behind.
    screen.reset();
    // With the screen, the test driver and the window released, background work is allowed to end
    // before the folder is checked.
    UITestDriver::reset();
    window.reset();
    RunLoop::main().runUntilBackgroundWorkEnds();
    RunLoop::main().runUntilIdle();
    // The whole sharing folder is gone, not just the one file.
    EXPECT_FALSE(std::filesystem::exists(WifiSharingController::wifiServerFileDirectory()));
}

// The note under the switch wraps within the screen's margins, upright and turned, though the
// table gives its footer its whole width.
TEST_F(WifiSharingTest, TheNoteUnderTheSwitchKeepsTheMarginsAsTheDeviceTurns) {
    show();
    flip(true);
    ASSERT_EQ(screen->serverStatus(), WifiSharingController::kServerRunning);
    // Checks portrait and landscape-left; SCOPED_TRACE tags each failure with the orientation's
    // number.
    for (auto orientation : {UIDeviceOrientation::Portrait, UIDeviceOrientation::LandscapeLeft}) {
        SCOPED_TRACE(static_cast<int>(orientation));
        UIDevice::currentDevice().setOrientation(orientation);
        UITestDriver::wait(1);
        auto table = std::dynamic_pointer_cast<UITableView>(screen->view());
        ASSERT_TRUE(table && table->tableFooterView());
        table->layoutIfNeeded();
        std::shared_ptr<UILabel> note = std::dynamic_pointer_cast<UILabel>(table->tableFooterView());
        // The footer may be the label itself or may hold it; a UILabel among its children takes
        // precedence, and the last one found wins.
        for (const auto& child : table->tableFooterView()->subviews())
            if (auto label = std::dynamic_pointer_cast<UILabel>(child)) note = label;
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), screen->footerText());
        // The label's frame in the table's coordinates, so it can be compared with the table's
        // width.
        const CGRect frame = note->convertRectToView(note->bounds(), table);
        const CGFloat width = table->bounds().size.width, margin = 15;
        // The table is 320 points wide upright and 568 turned, and the label must keep 15 points
        // clear on each side.
        EXPECT_EQ(width, orientation == UIDeviceOrientation::Portrait ? 320 : 568);
        EXPECT_GE(frame.origin.x, margin);
        EXPECT_LE(CGRectGetMaxX(frame), width - margin);
        const auto lines = note->displayedLines();
        // The text is long enough to wrap, and each shown line must fit the label's width as
        // measured with the label's own font.
        EXPECT_GE(lines.size(), 2u);
        for (const auto& line : lines) EXPECT_LE(note->font()->widthOfText(line), frame.size.width) << line;
    }
}

}  // namespace
}  // namespace folivo::test
