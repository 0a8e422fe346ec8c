// The note connector against the fake note service: sign-in, connection, notes as the service
// decoded them, and its failures as the user reads them.

#include <chrono>

#include "NotesTestSupport.h"
#include "Network/NSURLError.h"
#include "export/ExportUserDefaults.h"
#include "plugins/evernote/EvernoteEngine.h"
#include "plugins/kit/ServiceSettings.h"
#include "plugins/kit/SignInViewController.h"
#include "plugins/evernote/EvernoteSession.h"

namespace {

using folivo::test::ReportedEnd;

// The content prefix must match the engine's output byte for byte, including the three tabs before
// the note element.
constexpr const char* kMD5Prefix = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml.dtd\">\t\t\t<en-note>";

TEST(EvernoteContent, IsTheNoteBodyByteForByte) {
    const std::string hash = "0123456789abcdef0123456789abcdef";
    const struct {
        std::optional<std::string> description;
        std::string middle;
    } cases[] = {
        {"Receipts", "Receipts"},
        {std::nullopt, ""},
        {"Tax & receipts <2024>", "Tax &amp; receipts &lt;2024&gt;"},
    };
    // The content is the prefix, the XML-escaped description (empty when there is none), a line
    // break, the media element with type and hash, ten spaces and the closing tag.
    for (const auto& c : cases) {
        EXPECT_EQ(EvernoteEngine::contentWithDescription(c.description, "application/pdf", hash),
                  std::string(kMD5Prefix) + c.middle + "<br/><en-media type=\"application/pdf\" hash=\"" + hash +
                      "\"/>          </en-note>");
    }
}

TEST(EvernoteErrors, TranslateByCodeWhateverTheDomain) {
    auto engine = std::make_shared<EvernoteEngine>();
    const struct {
        std::string domain;
        long code;
        long type;
        std::string message;
    } cases[] = {
        {"EDAMErrorDomain", 3, 1, "Permission was denied"},
        {"EDAMErrorDomain", 5, 3, "Unexpected problem with the service"},
        {"EDAMErrorDomain", 6, 4, "Operation denied due to quota limit"},
        {"EDAMErrorDomain", 7, 4, "Operation denied due to user storage limit"},
        {"EDAMErrorDomain", 8, 1, "Username and/or password incorrect"},
        {"EDAMErrorDomain", 9, 1, "Authentication token expired"},
        {"EDAMErrorDomain", 10, 0, "Change denied due to data model conflict"},
        {"EDAMErrorDomain", 11, 3, "Content of submitted note was malformed"},
        {"EDAMErrorDomain", 12, 2, "Service shard with account data is temporarily down"},
        {"EDAMErrorDomain", -3000, 2, "The Internet connection appears to be offline"},
        {"NSCocoaErrorDomain", 9, 1, "Authentication token expired"},
        {"EDAMErrorDomain", 2, 0, "the service's own words"},
    };
    // Each code maps to a type code and a message in the export domain, whatever domain the error
    // came from. An unknown code such as 2 keeps the service's own description, with type 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const NSError translated = engine->translateToUserError(NSError::errorWithDescription(c.domain, c.code, "the service's own words"));
        EXPECT_EQ(translated.domain(), "ExportErrorDomain");
        EXPECT_EQ(translated.code(), c.type);
        EXPECT_EQ(translated.localizedDescription(), c.message);
    }
}

class EvernoteEngineTest : public folivo::test::FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        // The asynchronous sign-in and network steps run on the real clock, so waitFor can see
        // them finish.
        DispatchClock::useRealTime();
        startService("evernote");
        // The settings are stored before the engine is made, because a connector reads them when
        // it is created.
        setSetting(kEvernoteBaseURLSetting, base());
        setSetting(kEvernoteConsumerKeySetting, "folivoa");
        setSetting(kEvernoteConsumerSecretSetting, "0123456789abcdef");
        engine = std::make_shared<EvernoteEngine>();
        delegate = std::make_shared<ReportedEnd>();
        engine->setExportDelegate(delegate);
        engine->setLoginDelegate(delegate);
        engine->setDirectoryDelegate(delegate);
    }
    void TearDown() override {
        // The engine is released before the base teardown stops the fake service.
        engine.reset();
        FakeServiceTest::TearDown();
    }

    // Signs in through the service's page as a user would: Allow.
    void signIn() {
        engine->loginWithViewController(showScreen());
        std::shared_ptr<SignInViewController> page;
        ASSERT_TRUE(waitFor([&] {
            page = std::dynamic_pointer_cast<SignInViewController>(navigation->topViewController());
            // Waits until the sign-in page is on top, has finished loading and shows the service's
            // authorize title, so that following the link acts on the loaded page.
            return page && !page->webView()->isLoading() && page->title() == "Authorize Folivo Scan";
        }));
        ASSERT_TRUE(page->webView()->followLink("Allow"));
        // Waits for a success or a failure, so a failed sign-in ends the wait at once instead of
        // at the timeout.
        ASSERT_TRUE(waitFor([&] { return delegate->logins + delegate->loginFailures > 0; }));
        ASSERT_EQ(delegate->logins, 1) << (delegate->loginError ? delegate->loginError->localizedDescription() : "");
    }

    // Turns the callback API into a synchronous call that returns no error on success and the
    // failure otherwise.
    std::optional<NSError> connect() {
        bool finished = false;
        std::optional<NSError> failure;
        engine->startSessionWithSuccessFailure([&] { finished = true; },
                                               [&](const NSError& error) {
                                                   failure = error;
                                                   finished = true;
                                               });
        EXPECT_TRUE(waitFor([&] { return finished; }));
        return failure;
    }

    void send(const std::shared_ptr<ExportContainer>& container) {
        engine->send(container);
        ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    }

    std::shared_ptr<EvernoteEngine> engine;
    std::shared_ptr<ReportedEnd> delegate;
};

TEST_F(EvernoteEngineTest, SignsInStoresTheTokenAndSignsOut) {
    EXPECT_FALSE(engine->hasCredentials());
    signIn();
    EXPECT_TRUE(engine->hasCredentials());
    // A fresh engine sees the credentials too, so the token is stored outside the engine that
    // signed in.
    EXPECT_TRUE(std::make_shared<EvernoteEngine>()->hasCredentials()) << "the sign-in belongs to the shared connection";
    EXPECT_EQ(navigation->topViewController(), navigation->viewControllers().front()) << "the sign-in page is gone";
    engine->logout();
    EXPECT_FALSE(engine->hasCredentials());
    // Signing out also removes every keychain item.
    EXPECT_EQ(keychain->count(), 0u);
}

TEST_F(EvernoteEngineTest, CancellingTheSignInPageFailsTheSignIn) {
    engine->loginWithViewController(showScreen());
    std::shared_ptr<SignInViewController> page;
    ASSERT_TRUE(waitFor([&] {
        page = std::dynamic_pointer_cast<SignInViewController>(navigation->topViewController());
        return page && page->title() == "Authorize Folivo Scan";
    }));
    page->cancel();
    ASSERT_TRUE(waitFor([&] { return delegate->loginFailures > 0; }));
    ASSERT_TRUE(delegate->loginError);
    // Cancelling the page reports the URL loading cancellation code as the sign-in failure.
    EXPECT_EQ(delegate->loginError->code(), NSURLErrorCancelled);
    EXPECT_FALSE(engine->hasCredentials());
}

TEST_F(EvernoteEngineTest, ASignInWhoseTokenCannotBeStoredFails) {
    // Every keychain write now fails with an I/O error, so the token received after Allow cannot
    // be stored.
    keychain->failWrites(errSecIO);
    engine->loginWithViewController(showScreen());
    std::shared_ptr<SignInViewController> page;
    ASSERT_TRUE(waitFor([&] {
        page = std::dynamic_pointer_cast<SignInViewController>(navigation->topViewController());
        return page && page->title() == "Authorize Folivo Scan";
    }));
    ASSERT_TRUE(page->webView()->followLink("Allow"));
    ASSERT_TRUE(waitFor([&] { return delegate->loginFailures > 0; }));
    EXPECT_EQ(delegate->logins, 0);
    // Writes are allowed again before the check, so the check reads storage that holds no token.
    keychain->failWrites(errSecSuccess);
    EXPECT_FALSE(engine->hasCredentials());
}

TEST_F(EvernoteEngineTest, ConnectingSortsNotebooksRemembersTheDefaultOnceAndKeepsTags) {
    signIn();
    ASSERT_FALSE(connect());
    std::vector<std::string> names;
    for (const auto& notebook : engine->availableEDAMNotebooks()) names.push_back(*notebook.name);
    // Notebooks are sorted by name without regard to case: Inbox comes after gamma, and Alpha
    // before beta.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma", "Inbox"}));
    // Tags keep the order the service returned, which is not alphabetical.
    EXPECT_EQ(engine->availableTags(), (std::vector<std::string>{"work", "tax", "Receipts"}));
    auto remembered = engine->defaults()->directoryForType(ExportUserDefaults::DefaultDirectory);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->displayTitle(), "Inbox");
    // The engine object of the remembered directory is the notebook's guid.
    EXPECT_EQ(remembered->engineObject().stringValue(), "nb-Inbox");

    // Another default later leaves the remembered choice; a tag failure keeps that connection's notebooks.
    setSwitch("evernote-default", "gamma");
    setSwitch("evernote-fail", "listTags:9");
    auto other = std::make_shared<EvernoteEngine>();
    // Replaces the fixture's engine so that connect() acts on the new one; this one has no
    // delegates.
    engine = other;
    auto failure = connect();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain(), "ExportErrorDomain");
    // Service code 9 is translated to type 1, as in the translation table.
    EXPECT_EQ(failure->code(), 1);
    EXPECT_EQ(failure->localizedDescription(), "Authentication token expired");
    // The notebooks listed before the failed tag request stay available, and the tags stay empty.
    EXPECT_EQ(engine->availableEDAMNotebooks().size(), 4u);
    EXPECT_TRUE(engine->availableTags().empty());
    // The service's new default is not taken up, because the default notebook is remembered only
    // once.
    EXPECT_EQ(engine->defaults()->directoryForType(ExportUserDefaults::DefaultDirectory)->displayTitle(), "Inbox");
}

TEST_F(EvernoteEngineTest, NotebooksAreTheFoldersAndANotebookFailureAsksForNoTags) {
    signIn();
    // Listing the root reports each notebook to the directory delegate as a folder, in the sorted
    // order.
    engine->loadContent(nullptr);
    ASSERT_TRUE(waitFor([&] { return delegate->listed; }));
    ASSERT_EQ(delegate->folders.size(), 4u);
    EXPECT_EQ(delegate->folders[0]->displayTitle(), "Alpha");
    EXPECT_TRUE(delegate->folders[0]->isDirectory());

    setSwitch("evernote-fail", "listNotebooks:12");
    auto failure = connect();
    ASSERT_TRUE(failure);
    // Service code 12 is translated to type 2.
    EXPECT_EQ(failure->code(), 2);
    const auto requests = recorded("requests.jsonl");
    ASSERT_GE(requests.size(), 2u);
    // The last request is listNotebooks and the one before it is the switch, so listTags never
    // followed the failure.
    EXPECT_EQ(requests[requests.size() - 2]["path"], "/_switch/evernote-fail") << "only listNotebooks after the switch, no listTags";
}

TEST_F(EvernoteEngineTest, TheNoteArrivesAsBuilt) {
    signIn();
    const std::string bytes = "%PDF-1.4 receipt\n";
    // Whole seconds taken before sending, to bound the note's creation time.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    send(job(bytes, "Receipt March",
             {{std::string(EvernotePluginOptionDescription), Value("Tax & receipts")},
              {std::string(EvernotePluginOptionTagNames), Value(Value::Array{Value("tax"), Value("work")})},
              {std::string(EvernotePluginOptionLatitude), Value(48.5)},
              {std::string(EvernotePluginOptionLongitude), Value(-2.25)}},
             "nb-beta"));
    ASSERT_TRUE(delegate->done) << (delegate->error ? delegate->error->localizedDescription() : "");
    const auto notes = recorded("evernote/notes.jsonl");
    ASSERT_EQ(notes.size(), 1u);
    const auto& note = notes[0];
    EXPECT_EQ(note["title"], "Receipt March");
    EXPECT_EQ(note["notebookGuid"], "nb-beta");
    EXPECT_EQ(note["tagNames"], nlohmann::json({"tax", "work"}));
    EXPECT_EQ(note["attributes"], nlohmann::json({{"latitude", 48.5}, {"longitude", -2.25}}));
    const long long created = note["created"];
    // The creation time is in milliseconds but holds whole seconds only.
    EXPECT_EQ(created % 1000, 0);
    EXPECT_GE(created / 1000, before);
    const auto& resource = note["resources"][0];
    EXPECT_EQ(note["resources"].size(), 1u);
    EXPECT_EQ(resource["mime"], "application/pdf");
    // The hash sent is the 16-byte digest itself. The fake service records the digest it computes
    // itself as bodyMD5, and the two must match.
    EXPECT_EQ(resource["bodyHashSize"], 16) << "the raw digest, not its hex";
    EXPECT_EQ(resource["bodyHash"], resource["bodyMD5"]);
    EXPECT_EQ(resource["size"], bytes.size());
    EXPECT_EQ(resource["bodyLength"], bytes.size());
    EXPECT_FALSE(resource["hasAttributes"]) << "no file name reaches the note";
    EXPECT_FALSE(resource["hasRecognition"]);
    // The content's hash is the hex form of that same digest, and the description is escaped.
    EXPECT_EQ(note["content"], std::string(kMD5Prefix) + "Tax &amp; receipts<br/><en-media type=\"application/pdf\" hash=\"" +
                                   resource["bodyMD5"].get<std::string>() + "\"/>          </en-note>");
}

TEST_F(EvernoteEngineTest, WithoutDestinationOrBothCoordinatesThoseFieldsStayUnset) {
    signIn();
    // Only the latitude is given and the notebook guid is empty.
    send(job("x", "Receipt", {{std::string(EvernotePluginOptionLatitude), Value(48.5)}}, std::string()));
    ASSERT_TRUE(delegate->done);
    const auto note = recorded("evernote/notes.jsonl").at(0);
    EXPECT_TRUE(note["notebookGuid"].is_null());
    // Attributes stay unset unless both coordinates are present, and the tags stay unset when none
    // are given.
    EXPECT_TRUE(note["attributes"].is_null());
    EXPECT_TRUE(note["tagNames"].is_null());
}

TEST_F(EvernoteEngineTest, FailuresReachTheRecordTranslated) {
    signIn();
    setSwitch("evernote-fail", "createNote:7");
    send(job("x", "Receipt"));
    ASSERT_TRUE(delegate->error);
    // The delegate receives the service's raw code, and translation turns it into type 4.
    EXPECT_EQ(delegate->error->code(), 7);
    EXPECT_EQ(engine->translateToUserError(*delegate->error).code(), 4);

    // An unreadable file fails the export; nothing is sent.
    auto broken = job("x", "Receipt");
    broken->exportable()->setRenamedFileToExport((dataRoot() / "missing.pdf").string());
    // Cleared so that the earlier failure cannot pass for this one.
    delegate->error.reset();
    send(broken);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->domain(), "NSCocoaErrorDomain");
    // No note is recorded, so the export stopped before anything reached the service.
    EXPECT_EQ(recorded("evernote/notes.jsonl").size(), 0u);

    // A service that is gone is the offline failure.
    server.stop();
    delegate->error.reset();
    send(job("x", "Receipt"));
    ASSERT_TRUE(delegate->error);
    // A refused connection gives the connector's transport code, which the translation table maps
    // to the offline message.
    EXPECT_EQ(delegate->error->code(), EvernoteTransportErrorCode);
}

TEST_F(EvernoteEngineTest, ConnectorsMadeOnSeveralThreadsAtOnceSetTheConnectionUpSafely) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            // 400 connectors are created across 8 threads, all reaching the shared session at the
            // same time.
            for (int j = 0; j < 50; ++j) std::make_shared<EvernoteEngine>();
        });
    for (auto& thread : threads) thread.join();
    // The shared session ends up with the fixture's base URL.
    EXPECT_EQ(EvernoteSession::sharedSession()->baseURL(), base());
}

TEST_F(EvernoteEngineTest, ASignInLackingASettingNamesIt) {
    for (const char* missing : {kEvernoteBaseURLSetting, kEvernoteConsumerKeySetting, kEvernoteConsumerSecretSetting}) {
        SCOPED_TRACE(missing);
        // All three settings are restored on every pass, so only the blanked one is missing.
        setSetting(kEvernoteBaseURLSetting, base());
        setSetting(kEvernoteConsumerKeySetting, "folivoa");
        setSetting(kEvernoteConsumerSecretSetting, "0123456789abcdef");
        setSetting(missing, "");
        // A connector takes the settings when it is made.
        auto connector = std::make_shared<EvernoteEngine>();
        auto told = std::make_shared<ReportedEnd>();
        connector->setLoginDelegate(told);
        connector->loginWithViewController(showScreen());
        ASSERT_TRUE(waitFor([&] { return told->loginFailures > 0; }));
        ASSERT_TRUE(told->loginError);
        // The settings form names the setting for an error of this domain.
        EXPECT_EQ(told->loginError->domain(), kServiceSettingsErrorDomain);
        EXPECT_EQ(told->loginError->code(), ServiceSettingsErrorMissing);
        // The message must name the missing setting in quotes.
        EXPECT_NE(told->loginError->localizedDescription().find(std::string("\"") + missing + "\" is missing"), std::string::npos)
            << told->loginError->localizedDescription();
    }
}

}  // namespace
