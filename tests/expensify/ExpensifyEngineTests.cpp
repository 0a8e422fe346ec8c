// The receipt connector: the sign-on value, the URLs, the sign-in page's callback, and sending to
// the fake partner interface, which decrypts every sign-on value with the test key.

#include <chrono>
#include <regex>

#include "NotesTestSupport.h"
#include "Logging/Logging.h"
#include "plugins/expensify/ExpensifyEngine.h"
#include "plugins/kit/ServiceSettings.h"
#include "support/CollectingSink.h"
#include "support/LocalHTTPServer.h"

namespace {

using folivo::test::ReportedEnd;

// Hex strings passed to the engine's key and IV settings and the partner password setting. The
// fake service is described as decrypting sign-on values with the same key.
constexpr const char* kKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
constexpr const char* kIV = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kPartnerPassword = "0123456789abcdef0123";

TEST(ExpensifyCrypto, MatchesTheStandardCBCAES256VectorAndPadsWithZeros) {
    // CBC-AES256.Encrypt, the first two blocks of the standard's example.
    const auto cipher = ExpensifyEngine::AES256EncryptZeroPaddingData(
        *ExpensifyEngine::dataWithHexString("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"),
        *ExpensifyEngine::dataWithHexString(kKey), *ExpensifyEngine::dataWithHexString(kIV));
    ASSERT_TRUE(cipher);
    EXPECT_EQ(ExpensifyEngine::hexStringWithData(*cipher), "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");

    // The output length rounds up to the next multiple of 16 bytes: 48→48, 49→64, 64→64, 1→16. No
    // extra block is added when the input is already a whole number of blocks.
    for (const auto& [in, out] : {std::pair{48u, 48u}, {49u, 64u}, {64u, 64u}, {1u, 16u}}) {
        const auto padded = ExpensifyEngine::AES256EncryptZeroPaddingData(NSData(in, 'a'), *ExpensifyEngine::dataWithHexString(kKey),
                                                                          *ExpensifyEngine::dataWithHexString(kIV));
        ASSERT_TRUE(padded);
        EXPECT_EQ(padded->size(), out) << in;
    }
    // Zero padding: 47 bytes and the same 47 with a zero byte encrypt alike.
    NSData shorter(47, 'b'), zeroed(shorter);
    zeroed.push_back(0);
    const NSData key = *ExpensifyEngine::dataWithHexString(kKey), iv = *ExpensifyEngine::dataWithHexString(kIV);
    EXPECT_EQ(ExpensifyEngine::AES256EncryptZeroPaddingData(shorter, key, iv), ExpensifyEngine::AES256EncryptZeroPaddingData(zeroed, key, iv));

    // Hex parsing accepts both letter cases. It returns nothing for a non-hex digit or an odd
    // number of digits.
    EXPECT_EQ(ExpensifyEngine::dataWithHexString("0aFf"), (NSData{0x0a, 0xff}));
    EXPECT_FALSE(ExpensifyEngine::dataWithHexString("0g"));
    EXPECT_FALSE(ExpensifyEngine::dataWithHexString("abc"));
}

// The outcome is true only for host localhost, path /done and callback=success anywhere in the
// query. The same address with callback=failure or no callback gives false. Any other host or
// path, or a change in letter case, gives nullopt: not the exit address.
TEST(ExpensifyLoginWebController, CatchesOnlyTheExitAddress) {
    const struct {
        const char* url;
        std::optional<bool> outcome;
    } cases[] = {
        {"http://localhost/done?callback=success", true},
        {"http://localhost/done?a=1&callback=success", true},
        {"http://localhost/done?callback=failure", false},
        {"http://localhost/done", false},
        {"http://localhost/other?callback=success", std::nullopt},
        {"http://example.com/done?callback=success", std::nullopt},
        {"http://LOCALHOST/done?callback=success", std::nullopt},
        {"http://localhost/Done?callback=success", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpensifyLoginWebController::callbackOutcome(*NSURL::URLWithString(c.url)), c.outcome) << c.url;
}

class ExpensifyEngineTest : public folivo::test::FakeServiceTest {
protected:
    // Points the engine's base URL at the fake service and fills the three other settings it
    // needs. The shared delegate takes both export and login reports, and the sink collects log
    // lines for the secret check.
    void SetUp() override {
        FakeServiceTest::SetUp();
        startService("expensify");
        setSetting(kExpensifyBaseURLSetting, base());
        setSetting(kExpensifyPartnerPasswordSetting, kPartnerPassword);
        setSetting(ExpensifyEngine::kKeySetting, kKey);
        setSetting(ExpensifyEngine::kIVSetting, kIV);
        engine = std::make_shared<ExpensifyEngine>();
        delegate = std::make_shared<ReportedEnd>();
        engine->setExportDelegate(delegate);
        engine->setLoginDelegate(delegate);
        Logging::addSink(sink);
    }
    // Logs are flushed before the sinks go, so no line is lost, and the fixed clock is removed so
    // later tests use real time.
    void TearDown() override {
        Logging::flush();
        Logging::removeAllSinks();
        ExpensifyEngine::setClockForTesting(nullptr);
        engine.reset();
        FakeServiceTest::TearDown();
    }

    // Waits until the sign-in page has finished loading with its title, follows the named link
    // ("Allow" or "Deny"), then waits for either a login or a login failure without checking
    // which.
    void signIn(const char* link = "Allow") {
        engine->loginWithViewController(showScreen());
        std::shared_ptr<ExpensifyLoginWebController> page;
        ASSERT_TRUE(waitFor([&] {
            page = std::dynamic_pointer_cast<ExpensifyLoginWebController>(navigation->topViewController());
            return page && !page->webView()->isLoading() && page->title() == "Sign in to Expensify";
        }));
        ASSERT_TRUE(page->webView()->followLink(link));
        ASSERT_TRUE(waitFor([&] { return delegate->logins + delegate->loginFailures > 0; }));
    }

    // Returns the raw, still percent-encoded value of the first name= after ? or &, or "<absent>"
    // when the name is missing. The name goes into the regex unescaped, so it must be a plain
    // word.
    std::string query(const std::string& url, const std::string& name) {
        std::smatch match;
        if (!std::regex_search(url, match, std::regex("[?&]" + name + "=([^&]*)"))) return "<absent>";
        return match[1];
    }

    std::shared_ptr<ExpensifyEngine> engine;
    std::shared_ptr<ReportedEnd> delegate;
    std::shared_ptr<folivo::test::CollectingSink> sink = std::make_shared<folivo::test::CollectingSink>();
};

TEST_F(ExpensifyEngineTest, TheSignOnObjectExpiresHalfAnHourAfterItIsMade) {
    // At 1700000000900 ms, the fraction is dropped to 1700000000 s, and 1700000000 + 1800 gives
    // the expires value 1700001800.
    ExpensifyEngine::setClockForTesting([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000900)); });
    EXPECT_EQ(engine->ssoDataJsonWithPartnerUserSecret("S"),
              std::string("{\"expires\":1700001800,\"partnerPassword\":\"") + kPartnerPassword + "\",\"partnerUserSecret\":\"S\"}");
    const std::string id = ExpensifyEngine::deviceIdentifier();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(ExpensifyEngine::deviceIdentifier(), id) << "made once per data root";
    // The user id is the clock's seconds minus 978307200, then the device identifier, then
    // "DurideReva". The secret is 36 uppercase hex digits and hyphens followed by the same
    // identifier.
    EXPECT_EQ(*engine->partnerUserId(), std::to_string(1700000000 - 978307200) + id + "DurideReva");
    EXPECT_TRUE(std::regex_match(*engine->partnerUserSecret(), std::regex("[0-9A-F-]{36}" + id)));
}

TEST_F(ExpensifyEngineTest, ReceiptAddressesKeepEveryValueInItsPlace) {
    const struct {
        std::string comment, merchant, date, amount, currency;
        std::string expectedComment, expectedTransaction;
    } cases[] = {
        {"Lunch", "", "2024-03-01", "-1234", "EUR", "Lunch", "<absent>"},
        {"Lunch", "Café", "2024-03-01", "-1234", "", "Lunch", "%7B%22merchant%22%3A%22Caf%C3%A9%22%7D"},
        {"Lunch", "Shop", "2024-03-01", "", "EUR", "Lunch", "%7B%22merchant%22%3A%22Shop%22%2C%22currency%22%3A%22EUR%22%7D"},
        {"Two words", "Shop", "2024-03-01", "-1234", "EUR", "Two%20words",
         "%7B%22merchant%22%3A%22Shop%22%2C%22currency%22%3A%22EUR%22%2C%22amount%22%3A%22-1234%22%2C%22created%22%3A%222024-03-01%22%7D"},
        {"Déjà vu", "", "", "", "", "D%C3%A9j%C3%A0%20vu", "<absent>"},
        {"Tax & more=1 #2 +3", "", "", "", "", "Tax%20%26%20more%3D1%20%232%20%2B3", "<absent>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        const auto url = engine->uploadReceiptUrlWithComment(c.comment, c.merchant, c.date, c.amount, c.currency);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->rfind(base() + "/api/v1/index.php?action=UploadReceipt&sso=", 0), 0u) << *url;
        EXPECT_EQ(query(*url, "partnerName"), "duridereva");
        EXPECT_EQ(query(*url, "comment"), c.expectedComment);
        EXPECT_EQ(query(*url, "transaction"), c.expectedTransaction);
        // The sso value is whole groups of 32 lowercase hex digits, that is, whole 16-byte
        // encrypted blocks.
        EXPECT_TRUE(std::regex_match(query(*url, "sso"), std::regex("([0-9a-f]{32})+")));
    }
    // exitTo is the address that callbackOutcome catches.
    const auto signIn = engine->authorizationUrlWithUserIdAndUserSecret("id1", "secret1");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(query(*signIn, "exitTo"), "http://localhost/done");
    EXPECT_EQ(query(*signIn, "partnerUserID"), "id1");

    // Without stored items each address carries a fresh secret (inside the encrypted value).
    EXPECT_NE(query(*engine->uploadReceiptUrlWithComment("a", "", "", "", ""), "sso"),
              query(*engine->uploadReceiptUrlWithComment("a", "", "", "", ""), "sso"));
}

TEST_F(ExpensifyEngineTest, SignsInSendsAReceiptAndSignsOutLeavingNoSecretInTheLog) {
    EXPECT_FALSE(engine->hasCredentials());
    signIn();
    ASSERT_EQ(delegate->logins, 1);
    ASSERT_TRUE(engine->hasCredentials());
    // The exit address came as the service's redirect, and was caught without being fetched.
    const auto requests = recorded("requests.jsonl");
    EXPECT_EQ(requests.back()["path"], "/signin/allow");
    // Both stored values are read here so the log can be searched for them after signing out.
    const std::string secret = *keychain->passwordForService("Expensify", "partnerUserSecret");
    const std::string id = *keychain->passwordForService("Expensify", "partnerUserId");

    engine->send(job("%PDF receipt", "Lunch & tip",
                     {{std::string(kExpensifyPluginOptionMerchant), Value("Café Rouge")},
                      {std::string(kExpensifyPluginOptionDate), Value("2024-03-01")},
                      {std::string(kExpensifyPluginOptionAmount), Value("-1234")},
                      {std::string(kExpensifyPluginOptionCurrencyCode), Value("EUR")}}));
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    ASSERT_TRUE(delegate->done) << delegate->error->localizedDescription();
    const auto receipts = recorded("expensify/receipts.jsonl");
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0]["comment"], "Lunch & tip");
    EXPECT_EQ(receipts[0]["transaction"],
              nlohmann::json({{"merchant", "Café Rouge"}, {"currency", "EUR"}, {"amount", "-1234"}, {"created", "2024-03-01"}}));
    EXPECT_EQ(receipts[0]["filename"], "Receipt scan.pdf");
    EXPECT_EQ(receipts[0]["contentType"], "application/pdf");
    // 12 is the length of "%PDF receipt". The five query parameters are action, sso, partnerName,
    // comment and transaction.
    EXPECT_EQ(receipts[0]["size"], 12);
    EXPECT_EQ(receipts[0]["query"].size(), 5u) << receipts[0]["query"].dump();

    engine->logout();
    EXPECT_EQ(delegate->logouts, 1);
    EXPECT_FALSE(engine->hasCredentials());
    Logging::flush();
    // No log line may contain the secret, the user id, any sso= value or the partner password.
    for (const auto& line : sink->lines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find(id), std::string::npos) << line;
        EXPECT_EQ(line.find("sso="), std::string::npos) << line;
        EXPECT_EQ(line.find(kPartnerPassword), std::string::npos) << line;
    }
}

TEST_F(ExpensifyEngineTest, ARefusalInASuccessfulAnswerFailsTheExport) {
    signIn();
    // The switch makes the fake service refuse the receipt inside an otherwise successful answer.
    // The export fails with code 666, and its description is the switch's text decoded.
    setSwitch("expensify-refuse", "Receipt%20rejected");
    engine->send(job("x", "Lunch"));
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), 666);
    EXPECT_EQ(delegate->error->localizedDescription(), "Receipt rejected");
}

TEST_F(ExpensifyEngineTest, OnlyASuccessStatusWithAVerdictOf200TakesTheReceipt) {
    const struct {
        const char* name;
        folivo::test::HTTPAnswer answer;
        long code;  // of the failure
        // From these cases: a non-2xx status fails with that status as the code. A 2xx answer then
        // needs a JSON object whose responseCode equals 200 as a number; 200.0 counts, but the
        // string "200" does not. Without a numeric 200, a responseMessage becomes the description,
        // with code 0. An integral verdict that fits is a refusal with that code, as with 500 or
        // -200. Values too large or too big to be integral give the "no status code" failure
        // instead of wrapping.
        std::string description;  // of the failure; empty: the receipt was taken
    } cases[] = {
        {"verdict 200", {200, "application/json", "{\"responseCode\":200}"}, 0, ""},
        {"a redirect", {302, "application/json", "{\"responseCode\":200}", {{"Location", "/elsewhere"}}}, 302,
         "The receipt service answered with HTTP status 302."},
        {"a server error", {500, "application/json", "{\"responseCode\":200}"}, 500,
         "The receipt service answered with HTTP status 500."},
        {"an odd success status without a verdict", {299, "application/json", "{}"}, 0,
         "The receipt service's answer did not say whether it took the receipt."},
        {"no verdict", {200, "application/json", "{}"}, 0, "The receipt service's answer did not say whether it took the receipt."},
        {"a verdict in words", {200, "application/json", "{\"responseCode\":\"200\",\"responseMessage\":\"Queued\"}"}, 0, "Queued"},
        {"a refusal without words", {200, "application/json", "{\"responseCode\":500}"}, 500, "The receipt service refused the receipt."},
        {"not an object", {200, "text/html", "<html>Thanks</html>"}, 0, "The receipt service's answer could not be read."},
        // Verdicts are compared as the numbers they are: none of these becomes 200 or overflows.
        {"verdict 200 written as a fraction", {200, "application/json", "{\"responseCode\":200.0}"}, 0, ""},
        {"verdict 2^63", {200, "application/json", "{\"responseCode\":9223372036854775808,\"responseMessage\":\"Odd\"}"}, 0, "Odd"},
        {"verdict 2^63 without words", {200, "application/json", "{\"responseCode\":9223372036854775808}"}, 0,
         "The receipt service's answer gave a verdict that is no status code."},
        {"verdict 2^64 + 200", {200, "application/json", "{\"responseCode\":18446744073709551816}"}, 0,
         "The receipt service's answer gave a verdict that is no status code."},
        {"verdict 1e300", {200, "application/json", "{\"responseCode\":1e300}"}, 0,
         "The receipt service's answer gave a verdict that is no status code."},
        {"verdict 200.5", {200, "application/json", "{\"responseCode\":200.5,\"responseMessage\":\"Half\"}"}, 0, "Half"},
        {"verdict -200", {200, "application/json", "{\"responseCode\":-200}"}, -200, "The receipt service refused the receipt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a local server that gives every request the case's canned answer, and the
        // base URL is repointed to it. No sign-in happens here, so each address carries a freshly
        // made secret.
        folivo::test::LocalHTTPServer answerer([&](const folivo::test::HTTPRequestSeen&) { return c.answer; });
        setSetting(kExpensifyBaseURLSetting, answerer.baseURL());
        auto ends = std::make_shared<ReportedEnd>();
        // A new ReportedEnd per case, so one case's end cannot satisfy the next case's wait.
        engine->setExportDelegate(ends);
        engine->send(job("%PDF receipt", "Lunch"));
        ASSERT_TRUE(waitFor([&] { return ends->ended(); }));
        // Exactly one request per case: nothing is retried, and the 302's Location is not
        // followed.
        ASSERT_EQ(answerer.requests().size(), 1u);
        if (c.description.empty()) {
            EXPECT_TRUE(ends->done) << ends->error->localizedDescription();
            continue;
        }
        ASSERT_TRUE(ends->error);
        EXPECT_EQ(ends->error->domain(), "Expensify");
        EXPECT_EQ(ends->error->code(), c.code);
        EXPECT_EQ(ends->error->localizedDescription(), c.description);
    }
}

TEST_F(ExpensifyEngineTest, KeychainFailuresFailTheSignInAndTheSend) {
    // With keychain writes failing, the sign-in is reported as a failure, and neither half of the
    // id and secret pair is left stored.
    keychain->failWrites(errSecIO);
    signIn();
    EXPECT_EQ(delegate->logins, 0);
    EXPECT_EQ(delegate->loginFailures, 1);
    keychain->failWrites(errSecSuccess);
    EXPECT_EQ(keychain->count(), 0u) << "no half pair";

    delegate->loginFailures = 0;
    // Denying on the page is a failure with no error attached.
    signIn("Deny");
    EXPECT_EQ(delegate->loginFailures, 1);
    EXPECT_FALSE(delegate->loginError);

    // With reads failing, the engine reports no credentials, and the send fails with the keychain
    // status as its code before any receipt reaches the service.
    keychain->failReads(errSecInteractionNotAllowed);
    EXPECT_FALSE(engine->hasCredentials());
    engine->send(job("x", "Lunch"));
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), errSecInteractionNotAllowed);
    keychain->failReads(errSecSuccess);
    EXPECT_EQ(recorded("expensify/receipts.jsonl").size(), 0u);
}

TEST_F(ExpensifyEngineTest, ASignInLackingASettingNamesIt) {
    const struct {
        const char* setting;
        std::string value;
        long code;
    } cases[] = {
        {kExpensifyBaseURLSetting, "", ServiceSettingsErrorMissing},
        {kExpensifyPartnerPasswordSetting, "", ServiceSettingsErrorMissing},
        {ExpensifyEngine::kKeySetting, "", ServiceSettingsErrorMissing},
        {ExpensifyEngine::kKeySetting, "abcd", ServiceSettingsErrorRefused},
        {ExpensifyEngine::kIVSetting, "", ServiceSettingsErrorMissing},
        {ExpensifyEngine::kIVSetting, std::string(32, 'z'), ServiceSettingsErrorRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = " + c.value);
        // All four settings are restored on each pass, so only the one under test is wrong.
        setSetting(kExpensifyBaseURLSetting, base());
        setSetting(kExpensifyPartnerPasswordSetting, kPartnerPassword);
        setSetting(ExpensifyEngine::kKeySetting, kKey);
        setSetting(ExpensifyEngine::kIVSetting, kIV);
        setSetting(c.setting, c.value);
        delegate->loginFailures = 0;
        delegate->loginError.reset();
        // Each pass makes a new screen, which replaces the previous window and navigation
        // controller.
        engine->loginWithViewController(showScreen());
        ASSERT_TRUE(waitFor([&] { return delegate->loginFailures > 0; }));
        ASSERT_TRUE(delegate->loginError);
        // The settings form names the setting for an error of this domain.
        EXPECT_EQ(delegate->loginError->domain(), kServiceSettingsErrorDomain);
        EXPECT_EQ(delegate->loginError->code(), c.code);
        EXPECT_NE(delegate->loginError->localizedDescription().find(std::string("\"") + c.setting + "\""), std::string::npos)
            << delegate->loginError->localizedDescription();
    }
    // No case reaches a successful sign-in.
    EXPECT_EQ(delegate->logins, 0);
}

}  // namespace
