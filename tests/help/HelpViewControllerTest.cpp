/*
 * Checks the help screen: its pages come from a local site, and its contact link turns into a
 * support mail whose recipient, body and log attachment are read back from the outbox. The fixture
 * points the help site and support address settings at that server. showHelp waits for the first
 * page's title, and writeLog drops a file where the file logger keeps its logs. A parameterised
 * case feeds recipient and sender settings the mail must refuse and expects an explanatory alert
 * and an empty outbox. The last case turns mail off entirely.
 */
#include "HelpTestSupport.h"

#include <sys/utsname.h>

#include "Foundation/NSUserDefaults.h"
#include "help/HelpSettings.h"
#include "help/HelpViewController.h"
#include "support/MailMessageReader.h"

namespace {

using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

// Serves the start collection and one article, both linking to the contact page. Anything else,
// the contact page included, gets a 404, so a load of it would show up in the server's request
// list.
HTTPAnswer helpTestSite(const HTTPRequestSeen& request) {
    if (request.target == "/collection/1-folivo-scan-ios")
        return {200, "text/html", "<title>Scanning tips</title><p>Hold still.</p><a href='/contact'>Contact us</a>"
                                  "<a href='/article/2'>Exporting</a>"};
    if (request.target == "/article/2") return {200, "text/html", "<title>Exporting</title><a href='/contact'>Contact us</a>"};
    return {404, "text/html", ""};
}

class HelpViewControllerTest : public HelpScreenTest {
protected:
    void SetUp() override {
        HelpScreenTest::SetUp();
        setSetting(kHelpSiteURLSetting, server.baseURL() + "/");
        setSetting(kSupportEmailAddressSetting, "help@example.org");
    }

    std::shared_ptr<HelpViewController> showHelp() {
        auto help = std::make_shared<HelpViewController>();
        show(help);
        // Reaching the collection page's title shows the first load finished. The EXPECT records a
        // failure without stopping, and the screen is returned either way.
        EXPECT_TRUE(waitFor([&] { return help->title() == "Scanning tips"; }));
        return help;
    }
    void writeLog(std::chrono::system_clock::time_point time, const std::string& text) {
        const auto dir = FVEnvironment::sharedFVEnvironment().fileLogger()->logsDirectory();
        std::filesystem::create_directories(dir);
        // The file is named the way RollingFileSink names a file for that time, so each log looks
        // like one the logger wrote on that day.
        std::ofstream(dir / RollingFileSink::fileNameFor(time)) << text;
    }
    std::string mailText() {
        EXPECT_EQ(outboxFiles().size(), 1u);
        // Returns an empty string rather than reading the front of an empty list when no mail was
        // written.
        return outboxFiles().empty() ? "" : contents(outboxFiles().front());
    }

    LocalHTTPServer server{helpTestSite};
};

std::string unameMachine() {
    utsname names{};
    uname(&names);
    // The machine field from uname is what the device block is expected to report as the model.
    return names.machine;
}

TEST_F(HelpViewControllerTest, TheContactLinkBecomesASupportMailWithTheDeviceBlockAndTheNewestLog) {
    const auto now = std::chrono::system_clock::now();
    // Two logs three days apart; only the newer one's text is expected as the attachment.
    writeLog(now - std::chrono::hours(72), "2026/01/01 10:00:00:000  an old day\n");
    writeLog(now, "2026/01/04 10:00:00:000  the newest line\n");
    auto help = showHelp();
    ASSERT_TRUE(UITestDriver::tap("Exporting"));
    ASSERT_TRUE(waitFor([&] { return help->title() == "Exporting"; }));

    ASSERT_TRUE(UITestDriver::tap("Contact us"));
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(help->presentedViewController());
    ASSERT_TRUE(composer) << UITestDriver::screenDump();
    EXPECT_EQ(composer->modalPresentationStyle(), UIModalPresentationStyle::FormSheet);
    // No request for /contact shows that the link was caught and never loaded as a page.
    for (const auto& seen : server.requests()) EXPECT_NE(seen.target, "/contact") << "the contact page is never loaded";

    ASSERT_TRUE(UITestDriver::tap("Send"));
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    EXPECT_EQ(help->presentedViewController(), nullptr) << "the composer is dismissed once sent";

    const auto mail = folivo::test::readMailMessage(mailText());
    ASSERT_TRUE(mail.wellFormed);
    EXPECT_EQ(mail.headers.at("To"), "help@example.org");
    ASSERT_EQ(mail.parts.size(), 2u);
    // The device block follows two blank lines and a signature dash line: app version with the
    // debug ID in parentheses, the model from uname, then an OS line whose value is left
    // unchecked.
    const std::string expectedBody = "\n\n--\nFolivo Scan Version 1.0 (" + Settings::sharedSettings().debugID() +
                                     ")\nDevice Model: " + unameMachine() + "\nOS: ";
    EXPECT_EQ(mail.parts[0].body.substr(0, expectedBody.size()), expectedBody);
    // The article the user was reading when tapping the contact link is named in the body.
    EXPECT_NE(mail.parts[0].body.find("\nArticle: Exporting\n"), std::string::npos) << mail.parts[0].body;
    EXPECT_EQ(mail.parts[1].headers.at("Content-Type"), "text/plain");
    EXPECT_EQ(mail.parts[1].headers.at("Content-Disposition"), "attachment; filename=\"log.txt\"");
    EXPECT_EQ(mail.parts[1].body, "2026/01/04 10:00:00:000  the newest line\n");
}

TEST_F(HelpViewControllerTest, WithoutALogFileTheSupportMailHasNoAttachment) {
    auto help = showHelp();
    // Called directly with a body and page title instead of going through the contact link.
    help->sendSupportEmailWithBodyCurrentPageTitle("Hello", "Scanning tips");
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    ASSERT_TRUE(UITestDriver::tap("Send"));
    UITestDriver::pump();

    const auto mail = folivo::test::readMailMessage(mailText());
    ASSERT_EQ(mail.parts.size(), 1u);
    // The given text comes first, then a blank line and the signature dashes.
    EXPECT_EQ(mail.parts[0].body.substr(0, 9), "Hello\n\n--");
}

// An address setting the mail cannot carry: the sheet closes and the user learns why; nothing is
// written.
struct RefusedMailCase {
    const char* name;
    const char* setting;
    std::string address;
    const char* reason;
};

class RefusedSupportMailTest : public HelpViewControllerTest, public ::testing::WithParamInterface<RefusedMailCase> {
protected:
    // The sender address is stored in user defaults, not in Settings, so it is removed here so
    // that it does not carry over into later tests.
    void TearDown() override {
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(MFMailComposeViewController::kSenderAddressSetting);
        HelpViewControllerTest::TearDown();
    }
};

TEST_P(RefusedSupportMailTest, TheUserIsToldWhyAndNothingIsWritten) {
    const auto& refused = GetParam();
    // The sender address goes into user defaults under the composer's own key; every other setting
    // goes through Settings.
    if (std::string(refused.setting) == MFMailComposeViewController::kSenderAddressSetting)
        NSUserDefaults::standardUserDefaults()->setObjectForKey(Value(refused.address), refused.setting);
    else
        setSetting(refused.setting, refused.address);
    auto help = showHelp();
    ASSERT_TRUE(UITestDriver::tap("Contact us"));
    UITestDriver::pump();
    RunLoop::main().runFor(1);
    ASSERT_TRUE(UITestDriver::tap("Send"));
    UITestDriver::pump();
    RunLoop::main().runFor(1);

    // The composer is gone, yet an alert stays up, unlike a mail that was sent.
    EXPECT_EQ(help->presentedViewController(), nullptr);
    auto alert = visibleAlert();
    ASSERT_TRUE(alert) << "a refused mail does not close as if sent";
    EXPECT_EQ(alert->title(), "The Email Could Not Be Sent");
    EXPECT_NE(alert->message().find(refused.reason), std::string::npos) << alert->message();
    EXPECT_TRUE(outboxFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedSupportMailTest,
    ::testing::Values(
        RefusedMailCase{"List", "SupportEmailAddress", "help@example.org, sales@example.org", "the recipient address is a list"},
        RefusedMailCase{"DisplayName", "SupportEmailAddress", "Help <help@example.org>", "the recipient address carries a name"},
        RefusedMailCase{"NonASCII", "SupportEmailAddress", "hilfe@b\u00fcro.example", "the recipient address holds characters other than ASCII"},
        RefusedMailCase{"SenderLineBreak", "MailFromAddress", "me@example.org\r\nBcc: victim@example.org",
                        "the sender address holds a line break"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelpViewControllerTest, WithoutMailTheContactLinkExplainsAndOpensNothing) {
    // With mail turned off, the contact link must explain instead of presenting a composer;
    // TearDown sets this back to nullopt.
    MFMailComposeViewController::setCanSendMailForTesting(false);
    auto help = showHelp();
    ASSERT_TRUE(UITestDriver::tap("Contact us"));
    UITestDriver::pump();

    auto alert = visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    // rfind from position 0 returns 0 only when the message starts with this sentence.
    EXPECT_EQ(alert->message().rfind("Folivo Scan relies on the Apple Mail app to send emails.", 0), 0u);
    EXPECT_EQ(help->presentedViewController(), nullptr);
    EXPECT_TRUE(outboxFiles().empty());
}

}  // namespace
