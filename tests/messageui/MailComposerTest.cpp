/*
 * Tests a mail composer and a text-message composer that, instead of sending, write each message
 * as a file into an outbox folder and announce its path. Also tests the MIME renderer both of them
 * use. A recorder delegate keeps each composer's result and error, and the fixture collects
 * announcements through the outbox's hook, which it clears afterwards. Each written file is parsed
 * back to check headers, parts, attachments and line lengths. Further checks cover refusal of
 * header values that hold line breaks, lists or names, and encoding of non-ASCII or overlong
 * subjects and file names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include "Foundation/NSUserDefaults.h"
#include "MessageUI/MFMailComposeViewController.h"
#include "MessageUI/MFMessageComposeViewController.h"
#include "MessageUI/MFOutbox.h"
#include "MessageUI/MIMEMessage.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "support/DataRoot.h"
#include "support/MailMessageReader.h"

namespace {

using folivo::test::readMailMessage;

// Keeps the last result and error the composer reported. The error stays empty when no NSError is
// passed.
class MailResultRecorder : public MFMailComposeViewControllerDelegate {
public:
    std::optional<MFMailComposeResult> result;
    std::string error;
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController&, MFMailComposeResult r,
                                                       const NSError* e) override {
        result = r;
        error = e ? e->localizedDescription() : "";
    }
};

class MailComposerTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // The hook captures this fixture, so TearDown clears it before the fixture goes away.
        MFOutbox::announcer = [this](const std::string& line) { announced.push_back(line); };
    }
    void TearDown() override {
        MFOutbox::announcer = nullptr;
        DataRootTest::TearDown();
    }

    std::vector<std::filesystem::path> outboxFiles() const { return folivo::test::mailFilesIn(MFOutbox::folder()); }
    static std::string contents(const std::filesystem::path& path) { return folivo::test::mailFileContents(path); }

    // Every composer made here reports to one shared recorder, so its result is that of the most
    // recent send.
    std::shared_ptr<MFMailComposeViewController> composer() {
        auto mail = MFMailComposeViewController::create();
        mail->setMailComposeDelegate(recorder);
        return mail;
    }

    std::vector<std::string> announced;
    std::shared_ptr<MailResultRecorder> recorder = std::make_shared<MailResultRecorder>();
};

TEST_F(MailComposerTest, SendWritesAWholeMessageThatReadsBackWithItsAttachments) {
    NSUserDefaults::standardUserDefaults()->setObjectForKey(std::string("me@example.org"), MFMailComposeViewController::kSenderAddressSetting);
    NSData binary;
    // Casting i*7 to a byte wraps it modulo 256, giving 300 bytes of mixed values. Many of them
    // are not text, so the attachment needs a binary-safe encoding.
    for (int i = 0; i < 300; ++i) binary.push_back(static_cast<std::uint8_t>(i * 7));
    auto mail = composer();
    mail->setToRecipients({"a@example.org", "b@example.org"});
    mail->setCcRecipients({"c@example.org"});
    mail->setSubject("Scans for you");
    // The body holds an equals sign, a blank before a newline and non-ASCII letters, and all of
    // them must come back unchanged.
    mail->setMessageBodyIsHTML("First line\nA line = with an equals sign and trailing blank \n\u00e9t\u00e9", false);
    mail->addAttachmentDataMimeTypeFileName(NSDataFromString("log line\n"), "text/plain", "log.txt");
    // The quotes in this file name come back as underscores in the Content-Disposition header.
    mail->addAttachmentDataMimeTypeFileName(binary, "image/jpeg", "page \"1\".jpg");
    mail->send();

    ASSERT_EQ(recorder->result, MFMailComposeResult::Sent);
    ASSERT_EQ(outboxFiles().size(), 1u);
    ASSERT_EQ(mail->writtenFile(), outboxFiles().front());
    ASSERT_EQ(announced, std::vector<std::string>{"Mail written to " + outboxFiles().front().string()});

    const std::string text = contents(outboxFiles().front());
    // Every CRLF-ended line must be at most 78 characters without its CRLF. For example, if the
    // first CRLF is at 40, that line is 40 long and the next one starts at 42. A final line with
    // no CRLF is not checked.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 78u) << "line at " << start;
    const auto message = readMailMessage(text);
    ASSERT_TRUE(message.wellFormed);
    // An absent header yields "(none)", so a failed check prints a readable value instead of
    // throwing from at().
    auto header = [&](const char* name) { return message.headers.count(name) ? message.headers.at(name) : "(none)"; };
    EXPECT_EQ(header("From"), "me@example.org");
    EXPECT_EQ(header("To"), "a@example.org, b@example.org");
    EXPECT_EQ(header("Cc"), "c@example.org");
    EXPECT_EQ(header("Subject"), "Scans for you");
    EXPECT_EQ(header("MIME-Version"), "1.0");
    EXPECT_NE(header("Date"), "(none)");
    // The Message-ID must end in the sender's domain.
    EXPECT_NE(header("Message-ID").find("@example.org>"), std::string::npos);
    ASSERT_EQ(message.parts.size(), 3u);
    EXPECT_EQ(message.parts[0].headers.at("Content-Type"), "text/plain; charset=UTF-8");
    // The parsed body gains a final newline that was not in the text given.
    EXPECT_EQ(message.parts[0].body, "First line\nA line = with an equals sign and trailing blank \n\u00e9t\u00e9\n");
    EXPECT_EQ(message.parts[1].headers.at("Content-Disposition"), "attachment; filename=\"log.txt\"");
    EXPECT_EQ(message.parts[1].body, "log line\n");
    EXPECT_EQ(message.parts[2].headers.at("Content-Type"), "image/jpeg");
    EXPECT_EQ(message.parts[2].headers.at("Content-Disposition"), "attachment; filename=\"page _1_.jpg\"");
    // The binary attachment must come back byte for byte.
    EXPECT_EQ(NSDataFromString(message.parts[2].body), binary);
}

TEST_F(MailComposerTest, WithoutASenderSettingTheFromIsTheLoginNameAtTheHostAndAPlainMessageHasOnePart) {
    auto mail = composer();
    mail->setToRecipients({"a@example.org"});
    mail->setMessageBodyIsHTML("Hello", false);
    mail->send();

    ASSERT_EQ(outboxFiles().size(), 1u);
    const auto message = readMailMessage(contents(outboxFiles().front()));
    // gethostname gets one byte less than the zero-filled buffer, so the name stays terminated
    // even if it is cut.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string expected = std::string(::getpwuid(::geteuid())->pw_name) + "@" + host;
    // When the login name at the host is not a plain address, the From header is left out
    // altogether.
    if (MIMEMessage::isPlainAddress(expected)) EXPECT_EQ(message.headers.at("From"), expected);
    else EXPECT_EQ(message.headers.count("From"), 0u);
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_EQ(message.parts[0].body, "Hello\n");
}

// Each case puts one bad value into one field and keeps every other field valid.
struct InjectionCase {
    const char* name;
    std::vector<std::string> to;
    std::string subject;
    std::string fileName;
    std::string mimeType;
};

class MailInjectionTest : public MailComposerTest, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(MailInjectionTest, AHeaderValueThatCouldStartAnotherHeaderRefusesTheMessage) {
    const auto& bad = GetParam();
    auto mail = composer();
    mail->setToRecipients(bad.to);
    mail->setSubject(bad.subject);
    mail->setMessageBodyIsHTML("body", false);
    mail->addAttachmentDataMimeTypeFileName(NSDataFromString("x"), bad.mimeType, bad.fileName);
    mail->send();

    // A refusal reports Failed with a reason, and writes and announces nothing.
    EXPECT_EQ(recorder->result, MFMailComposeResult::Failed);
    EXPECT_FALSE(recorder->error.empty());
    EXPECT_TRUE(outboxFiles().empty());
    EXPECT_TRUE(announced.empty());
}

// Each instance is named after its case, so a failure names the field that was checked.
INSTANTIATE_TEST_SUITE_P(
    Headers, MailInjectionTest,
    ::testing::Values(InjectionCase{"SubjectCRLF", {"a@example.org"}, "Hi\r\nBcc: victim@example.org", "a.txt", "text/plain"},
                      InjectionCase{"SubjectLF", {"a@example.org"}, "Hi\nX-Evil: 1", "a.txt", "text/plain"},
                      InjectionCase{"AddressCRLF", {"a@example.org\r\nBcc: victim@example.org"}, "Hi", "a.txt", "text/plain"},
                      InjectionCase{"AddressList", {"a@example.org, victim@example.org"}, "Hi", "a.txt", "text/plain"},
                      InjectionCase{"AddressNamed", {"Victim <victim@example.org>"}, "Hi", "a.txt", "text/plain"},
                      InjectionCase{"FileNameLF", {"a@example.org"}, "Hi", "a.txt\nContent-Type: text/html", "text/plain"},
                      InjectionCase{"TypeCR", {"a@example.org"}, "Hi", "a.txt", "text/plain\rX: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MIMEMessageTest, ANonASCIIOrLongSubjectIsEncodedInWholeCharactersOnFoldedLines) {
    MIMEMessage message;
    message.to = {"a@example.org"};
    // Twenty ASCII letters, ten two-byte letters and forty more letters make the subject both
    // non-ASCII and longer than one line, so it must be split into several encoded words.
    message.subject = std::string(20, 'x') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" + std::string(40, 'y');
    const auto text = message.render();
    ASSERT_TRUE(text);
    const auto read = readMailMessage(*text);
    const std::string subject = read.headers.at("Subject");
    std::string decoded;
    // Each "=?UTF-8?B?" prefix is ten characters long. The base64 between it and the next "?=" is
    // decoded to text on its own, the pieces are joined, and the search resumes at that "?=".
    for (std::size_t at = 0; (at = subject.find("=?UTF-8?B?", at)) != std::string::npos;) {
        const auto end = subject.find("?=", at + 10);
        decoded += NSStringFromData(*dataWithBase64EncodedString(subject.substr(at + 10, end - at - 10)));
        at = end;
    }
    EXPECT_EQ(decoded, message.subject);
}

// Splits text on CRLF and keeps a final piece that has no CRLF. An empty text gives no lines.
std::vector<std::string> mimeTestLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// RFC 2231: the pieces of "filename*N*=", joined and unescaped.
std::string mimeTestFileName(const std::string& disposition) {
    std::string escaped;
    // The pieces are joined in the order they appear, with the charset prefix dropped wherever it
    // occurs. For example, pieces "a%20" and "b.txt" join to "a%20b.txt", which unescapes to "a
    // b.txt".
    for (std::size_t at = 0; (at = disposition.find("filename*", at)) != std::string::npos;) {
        at = disposition.find("*=", at) + 2;
        if (disposition.compare(at, 7, "UTF-8''") == 0) at += 7;
        const auto end = disposition.find(';', at);
        escaped += disposition.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::string name;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%') {
            // The two hex digits after a percent sign become one byte, and the loop skips past
            // them.
            name += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            name += escaped[i];
        }
    }
    return name;
}

TEST(MIMEMessageTest, EveryHeaderLineIsFoldedTo78CharactersAndTheValuesReadBackWhole) {
    MIMEMessage message;
    message.from = "sender@example.org";
    // Six long recipients make the To header far wider than 78 characters, so it has to fold.
    for (int i = 0; i < 6; ++i) message.to.push_back("recipient" + std::to_string(i) + "@a-rather-long-domain.example.org");
    message.subject = "A long subject that goes on " + std::string(200, 'w') + " and on \u00e9t\u00e9 " + std::string(100, 'z');
    message.body = "Hello";
    std::string longName;
    // Sixty copies of a non-ASCII word make a file name that needs many continuation pieces.
    for (int i = 0; i < 60; ++i) longName += "r\u00e9sum\u00e9 ";
    longName += ".pdf";
    const std::string longASCIIName = std::string(120, 'n') + ".jpg";
    message.attachments.push_back({NSDataFromString("one"), "application/pdf", longName});
    // No line can hold a 300-letter subtype, so the renderer falls back to
    // application/octet-stream, as the last check expects.
    message.attachments.push_back({NSDataFromString("two"), "image/" + std::string(300, 'j'), longASCIIName});

    const auto text = message.render();
    ASSERT_TRUE(text);
    for (const auto& line : mimeTestLines(*text)) EXPECT_LE(line.size(), 78u) << line;
    const auto read = readMailMessage(*text);
    ASSERT_TRUE(read.wellFormed);
    ASSERT_EQ(read.parts.size(), 3u);
    EXPECT_EQ(mimeTestFileName(read.parts[1].headers.at("Content-Disposition")), longName);
    EXPECT_EQ(mimeTestFileName(read.parts[2].headers.at("Content-Disposition")), longASCIIName);
    EXPECT_EQ(read.parts[2].headers.at("Content-Type"), "application/octet-stream") << "no type is that long";
}

TEST(MIMEMessageTest, TheLongestAddressStaysWithinTheHardLimitAndALongerOneIsRefused) {
    MIMEMessage message;
    // A 64-character local part, the @ and a 189-character domain total 254, the longest address
    // accepted.
    const std::string longest = std::string(64, 'l') + "@" + std::string(189, 'd');
    ASSERT_EQ(longest.size(), 254u);
    message.from = longest;
    message.to = {longest, longest};
    auto text = message.render();
    ASSERT_TRUE(text);
    // A line holding one 254-character address cannot fit in 78, but every line must stay within
    // the 998-character hard limit.
    for (const auto& line : mimeTestLines(*text)) EXPECT_LE(line.size(), 998u);

    // One character more, 255 in all, is refused, with the reason written through the pointer.
    message.to = {longest + "d"};
    std::string why;
    EXPECT_FALSE(message.render(&why));
    EXPECT_EQ(why, "the recipient address is longer than 254 characters");
}

TEST(MIMEMessageTest, EachRefusedAddressSaysWhy) {
    const std::pair<std::string, const char*> cases[] = {
        {"j\u00f6rg@example.org", "holds characters other than ASCII, which a mail address here cannot carry"},
        {"a@example.org, b@example.org", "is a list; give one address"},
        {"a@example.org; b@example.org", "is a list; give one address"},
        {"Jo <jo@example.org>", "carries a name; give the bare address (name@example.com)"},
        {"\"jo\"@example.org", "carries a name; give the bare address (name@example.com)"},
        {"jo@example.org\nBcc: x@example.org", "holds a line break or control character"},
        {"jo at example.org", "is not a plain e-mail address (name@example.com)"},
        {"jo@", "is not a plain e-mail address (name@example.com)"},
    };
    for (const auto& [address, reason] : cases) {
        // Each refusal gives its exact reason, and isPlainAddress agrees by rejecting the same
        // address.
        EXPECT_EQ(MIMEMessage::addressRefusal(address).value_or(""), reason) << address;
        EXPECT_FALSE(MIMEMessage::isPlainAddress(address)) << address;
    }
    // A bare address gets no refusal at all.
    EXPECT_FALSE(MIMEMessage::addressRefusal("jo@example.org"));
}

class MessageResultRecorder : public MFMessageComposeViewControllerDelegate {
public:
    std::optional<MessageComposeResult> result;
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&, MessageComposeResult r) override {
        result = r;
    }
};

// The text composer writes into the same outbox, and the phone number, with its spaces and
// parentheses, goes into To unchanged.
TEST_F(MailComposerTest, ATextMessageIsWrittenTheSameWayAndAnEmailAddressIsNoPhoneNumber) {
    auto recorderText = std::make_shared<MessageResultRecorder>();
    auto text = MFMessageComposeViewController::create();
    text->setMessageComposeDelegate(recorderText);
    text->setRecipients({"+1 (555) 010-2030"});
    text->setBody("Try this scanner");
    text->send();
    ASSERT_EQ(recorderText->result, MessageComposeResult::Sent);
    ASSERT_EQ(outboxFiles().size(), 1u);
    const auto message = readMailMessage(contents(outboxFiles().front()));
    EXPECT_EQ(message.headers.at("To"), "+1 (555) 010-2030");
    EXPECT_EQ(message.parts.at(0).body, "Try this scanner\n");
    EXPECT_NE(announced.at(0).find(outboxFiles().front().string()), std::string::npos);

    // A recipient holding CRLF fails, and no second file appears.
    text->setRecipients({"x\r\nBcc: y"});
    text->send();
    EXPECT_EQ(recorderText->result, MessageComposeResult::Failed);
    EXPECT_EQ(outboxFiles().size(), 1u);
}

// A person fills the sheet's fields by tapping and typing; Send writes what they show.
TEST_F(MailComposerTest, ToCcSubjectAndBodyAreFieldsThatTappingAndTypingFill) {
    auto mail = composer();
    mail->setToRecipients({"support@example.org"});
    mail->setMessageBodyIsHTML("Device: test", false);
    // The composer is shown in a key window so that taps and typing reach its fields.
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(mail);
    window->makeKeyAndVisible();
    UITestDriver::pump();

    // Typing appends to what a field already holds: To gains a second recipient after the one set
    // above, and Body continues the existing text.
    for (const auto& [field, text] : std::vector<std::pair<std::string, std::string>>{
             {"To", ", me@example.org"}, {"Cc", "c@example.org"}, {"Subject", "Scanner stuck"}, {"Body", " It hangs."}}) {
        ASSERT_TRUE(UITestDriver::tap(field)) << field;
        ASSERT_TRUE(UITestDriver::typeText(text)) << field;
    }
    ASSERT_TRUE(UITestDriver::tap("Send"));

    ASSERT_EQ(outboxFiles().size(), 1u);
    const auto message = readMailMessage(contents(outboxFiles().front()));
    EXPECT_EQ(message.headers.at("To"), "support@example.org, me@example.org");
    EXPECT_EQ(message.headers.at("Cc"), "c@example.org");
    EXPECT_EQ(message.headers.at("Subject"), "Scanner stuck");
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_EQ(message.parts[0].body, "Device: test It hangs.\n");
    // The driver is reset so that this window and its focus do not carry into later tests.
    UITestDriver::reset();
}

}  // namespace
