/*
 * Drives the about screen through the test driver and checks what it shows, what its follow action
 * sends and which alert ends each path. The fixture points the social API setting at a local
 * server whose answer status each case can set, and gives the device two accounts. followSheet
 * starts the follow action and returns the account sheet, or null when an alert came up instead.
 * Follow cases then tap an account, wait for an alert, and compare the request SLRequest recorded
 * with the one the local server saw. Other cases cover which addresses plain http may reach,
 * redirects, cancelling, missing accounts and the share messages.
 */
#include "HelpTestSupport.h"

#include <sstream>

#include "Console/Console.h"
#include "HUD/ProgressHUD.h"
#include "help/AboutViewController.h"
#include "help/HelpConsoleCommands.h"
#include "help/HelpSettings.h"
#include "help/HelpViewController.h"
#include "support/MailMessageReader.h"

namespace {

using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

class AboutViewControllerTest : public HelpScreenTest {
protected:
    void SetUp() override {
        HelpScreenTest::SetUp();
        // The base SetUp runs first because it resets the account store and the recorded requests;
        // done in the other order, it would wipe the settings and accounts given here.
        setSetting(kSocialAPIURLSetting, server.baseURL());
        setSetting(kSocialAccountIDSetting, "424242");
        setSetting(kSocialAccountNameSetting, "FolivoScan");
        // Two accounts, so the follow action has to ask which one to use; the tests that tap
        // "@bob" or "@alice" rely on this list.
        ACAccountStore::setDeviceAccounts(ACAccountTypeIdentifierTwitter, {"alice", "bob"});
    }

    std::shared_ptr<AboutViewController> showAbout() {
        auto about = AboutViewController::create();
        show(about);
        return about;
    }
    std::shared_ptr<UIActionSheet> followSheet(AboutViewController& about) {
        about.followTwitter();
        // Either outcome ends the wait: a sheet when accounts exist, or an alert when there are
        // none or access is refused. Without the alert branch, the no-account test would sit out
        // the whole limit.
        waitFor([] { return !UIActionSheet::visibleActionSheets().empty() || !UIAlertView::visibleAlertViews().empty(); });
        auto sheets = UIActionSheet::visibleActionSheets();
        // The first visible sheet is returned; null tells the caller that an alert came up
        // instead.
        return sheets.empty() ? nullptr : sheets.front();
    }

    // The server lambda reads this on each request, so a test must set it before the follow
    // request goes out; it stays 200 unless a case changes it.
    int answerStatus = 200;
    // Every request gets an empty JSON object with the current answerStatus. The lambda captures
    // this, so the status is read when each request arrives, not when the server starts.
    LocalHTTPServer server{[this](const HTTPRequestSeen&) { return HTTPAnswer{answerStatus, "application/json", "{}"}; }};
};

TEST_F(AboutViewControllerTest, TheFormShowsTheVersionTheSharingRowsAndLegal) {
    showAbout();
    const std::string dump = UITestDriver::screenDump();
    // Each expected row is looked for as a substring of the whole dump, and a failure prints the
    // missing row together with the dump.
    for (const char* row : {"Version 1.0", "Tell a Friend by Email", "Tell a Friend by SMS", "Tell a Friend on Twitter",
                            "Follow @FolivoScan on Twitter", "Legal"})
        EXPECT_NE(dump.find(row), std::string::npos) << row << "\n" << dump;
}

TEST_F(AboutViewControllerTest, AShakeFromTheConsoleShowsTheDebugIdentifierOfTheSupportMail) {
    showAbout();
    // The commands are registered after the screen is up, then "shake" runs as if it were typed in
    // the console.
    HelpConsoleCommands::registerCommands();
    std::ostringstream out;
    Console::executeCommand("shake", out);

    auto alert = visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Debug ID");
    // The alert shows the settings' debug ID, and the help screen's device info carries that same
    // ID in parentheses, so the alert and a support mail can be matched.
    EXPECT_EQ(alert->message(), Settings::sharedSettings().debugID());
    EXPECT_NE(HelpViewController().deviceInfo().find("(" + alert->message() + ")"), std::string::npos);
}

// One follow outcome: the server's status, whether the API setting points at a live server, and
// the alert title expected afterwards.
struct FollowCase {
    const char* name;
    int status;
    bool reachable;
    const char* alertTitle;
};

class FollowTest : public AboutViewControllerTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowTest, TheFollowRequestGoesOutWithTheChosenAccountAndItsAnswerDecidesTheAlert) {
    const auto& expected = GetParam();
    answerStatus = expected.status;
    // An unreachable case points the API setting at a closed local port, so the connection fails
    // and the status field is never used.
    if (!expected.reachable) setSetting(kSocialAPIURLSetting, "http://127.0.0.1:" + std::to_string(LocalHTTPServer::closedPort()));
    auto about = showAbout();
    auto sheet = followSheet(*about);
    ASSERT_TRUE(sheet);
    // Choosing the second account lets the checks below show that the tapped account signs the
    // request, not the first one in the list.
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("@bob"));
    ASSERT_TRUE(waitFor([] { return !UIAlertView::visibleAlertViews().empty(); }));

    EXPECT_EQ(visibleAlert()->title(), expected.alertTitle) << visibleAlert()->message();
    // No progress HUD is left on the key window once the alert is up, whatever the answer was.
    EXPECT_TRUE(ProgressHUD::hudsInView(UITestDriver::keyWindow()).empty());
    // SLRequest records what it was handed even when the server is never reached, so these checks
    // hold in all four cases; exactly one request goes out per follow.
    const auto sent = SLRequest::recordedRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].account, "bob");
    EXPECT_EQ(sent[0].method, SLRequestMethod::POST);
    EXPECT_EQ(sent[0].parameters, (std::map<std::string, std::string>{{"user_id", "424242"}}));
    // With a closed port the server saw nothing, so the checks on the wire stop here.
    if (!expected.reachable) return;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].target, "/1/friendships/create.format");
    EXPECT_EQ(server.requests()[0].body, "user_id=424242");
}

// Each test is named after its case's name field. 403, 500 and an unreachable server all end in
// the same error alert.
INSTANTIATE_TEST_SUITE_P(Answers, FollowTest,
                         ::testing::Values(FollowCase{"Followed", 200, true, "Success!"},
                                           FollowCase{"Refused", 403, true, "Error"},
                                           FollowCase{"ServerFailed", 500, true, "Error"},
                                           FollowCase{"Unreachable", 0, false, "Error"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutViewControllerTest, ThePlainHTTPNetworkIsNeverAskedToFollow) {
    // A plain http address that is not this machine: the follow still ends in an error alert, but
    // nothing reaches SLRequest's record.
    setSetting(kSocialAPIURLSetting, "http://social.example.org");
    auto about = showAbout();
    auto sheet = followSheet(*about);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("@alice"));
    ASSERT_TRUE(waitFor([] { return !UIAlertView::visibleAlertViews().empty(); }));

    EXPECT_EQ(visibleAlert()->title(), "Error");
    EXPECT_TRUE(SLRequest::recordedRequests().empty());
}

// Plain http goes to this machine only, judged by the address a host stands for, never by how its
// name begins.
TEST(FollowRequestAddressTest, PlainHTTPIsAllowedOnlyToThisMachine) {
    // Each pair is an address and whether a follow request may go there. https passes with any
    // host. http passes for IPv4 loopback, IPv6 loopback, IPv4-mapped loopback and the localhost
    // name in any case. Names that only begin like a loopback address fail, as do other addresses
    // and a non-http scheme.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/x", true},         {"http://127.1/x", true},
        {"http://127.255.0.9/x", true},            {"http://[::1]:8080/x", true},
        {"http://localhost/x", true},              {"http://LOCALHOST/x", true},
        {"http://[::ffff:127.0.0.1]/x", true},     {"https://social.example/x", true},
        {"http://127.evil.example/x", false},      {"http://localhost.evil.example/x", false},
        {"http://127.0.0.1.evil.example/x", false}, {"http://128.0.0.1/x", false},
        {"http://[::2]/x", false},                 {"http://social.example/x", false},
        {"http://127.0.0.1%2eevil/x", false},      {"ftp://127.0.0.1/x", false},
    };
    for (const auto& [address, allowed] : cases) {
        auto url = NSURL::URLWithString(address);
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(SLRequestIsSecureOrLoopback(*url), allowed) << address;
    }
}

TEST_F(AboutViewControllerTest, AFollowRequestToThisMachineIsNotLedAwayByARedirect) {
    // elsewhere is declared before redirecting, whose handler captures it by reference, so it is
    // destroyed after redirecting.
    LocalHTTPServer elsewhere([](const HTTPRequestSeen&) { return HTTPAnswer{200, "application/json", "{}"}; });
    LocalHTTPServer redirecting([&](const HTTPRequestSeen&) {
        // Another host in the clear; "localhost" stands in for it here, reached only if followed.
        return HTTPAnswer{302, "text/plain", "", {{"Location", "http://localhost:" + std::to_string(elsewhere.port()) + "/taken"}}};
    });
    setSetting(kSocialAPIURLSetting, redirecting.baseURL());
    auto about = showAbout();
    auto sheet = followSheet(*about);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("@bob"));
    ASSERT_TRUE(waitFor([] { return !UIAlertView::visibleAlertViews().empty(); }));

    // The 302 is taken as the final answer and, not being a success, gives an error alert. The
    // redirecting server saw exactly one request and the target of the redirect saw none.
    EXPECT_EQ(visibleAlert()->title(), "Error") << "the redirect is the answer, and no success";
    EXPECT_EQ(redirecting.requests().size(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AboutViewControllerTest, TheSheetOffersEveryAccountAndCancelSendsNothing) {
    auto about = showAbout();
    auto sheet = followSheet(*about);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Which Twitter account do you want to use?");
    std::vector<std::string> titles;
    // The button titles are collected in index order, so both the order and the position of Cancel
    // are checked.
    for (long i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (std::vector<std::string>{"@alice", "@bob", "Cancel"}));
    // Cancel comes last, at index 2, after the two accounts.
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);

    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Cancel"));
    // The loop runs for a while so that any request Cancel might have started would show up in the
    // checks below.
    RunLoop::main().runFor(1);
    EXPECT_TRUE(SLRequest::recordedRequests().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AboutViewControllerTest, WithoutAnAccountOrAccessTheUserIsToldSo) {
    // Both ways the follow action can find no usable account: access granted with an empty list,
    // and access refused. Each pass resets the store first so the previous pass leaves nothing
    // behind.
    for (bool granted : {true, false}) {
        ACAccountStore::reset();
        if (granted) ACAccountStore::setDeviceAccounts(ACAccountTypeIdentifierTwitter, {});
        else ACAccountStore::setAccessGrantedForTesting(false);
        auto about = showAbout();
        // followSheet returns null here because an alert, not a sheet, ended its wait.
        EXPECT_FALSE(followSheet(*about));
        ASSERT_TRUE(visibleAlert());
        EXPECT_EQ(visibleAlert()->message(), "You do not have any Twitter account configured on your device.");
        // The alert is closed without notifying so the next pass starts with no visible alert.
        UIAlertView::closeAllWithoutNotifying();
    }
}

TEST_F(AboutViewControllerTest, TellingAFriendWritesTheShareMessage) {
    // This download address is expected at the end of the shared mail text.
    setSetting(kAppDownloadURLSetting, "https://get.example.org/app");
    showAbout();
    ASSERT_TRUE(UITestDriver::tap("Tell a Friend by Email"));
    // The driver is pumped and the loop run so the composer finishes appearing before Send is
    // tapped.
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    ASSERT_TRUE(UITestDriver::tap("Send"));
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    // Sending writes exactly one file to the outbox, which is read back and parsed as a mail
    // message.
    ASSERT_EQ(outboxFiles().size(), 1u);
    const auto mail = folivo::test::readMailMessage(contents(outboxFiles().front()));
    EXPECT_EQ(mail.headers.at("Subject"), "Folivo Scan for iOS");
    EXPECT_EQ(mail.parts.at(0).body, "With Folivo Scan, I can easily scan and send JPEG and PDF documents https://get.example.org/app\n");

    ASSERT_TRUE(UITestDriver::tap("Tell a Friend on Twitter"));
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    ASSERT_TRUE(UITestDriver::tap("Post"));
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    ASSERT_EQ(SLComposeViewController::recordedPosts().size(), 1u);
    EXPECT_NE(SLComposeViewController::recordedPosts()[0].text.find("#FolivoScan"), std::string::npos);
    // After posting, the about screen is back on top.
    EXPECT_EQ(UITestDriver::topViewController()->className(), "AboutViewController");
    // The recorded posts are static, and the fixture's TearDown does not clear them, so they are
    // cleared here for later tests.
    SLComposeViewController::resetRecordedPosts();
}

}  // namespace
