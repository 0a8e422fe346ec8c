// The OAuth 2 sign-in against the fake service: state, the code grant, refresh and rotation.

#include "KitTestSupport.h"

#include <cmath>

#include "Logging/Logging.h"
#include "plugins/kit/OAuth2.h"
#include "support/CollectingSink.h"
#include "support/LocalHTTPServer.h"

namespace {

class OAuth2Test : public FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        Logging::addSink(sink_);
    }
    void TearDown() override {
        Logging::flush();
        // Nothing secret reaches a log line, whatever the test did.
        for (const std::string secret : {"fake-access", "fake-refresh", "fake-code", "client-secret-1"})
            EXPECT_FALSE(sink_->contains(secret)) << secret;
        Logging::removeAllSinks();
        FakeServiceTest::TearDown();
    }

    OAuth2Configuration configuration(bool fragment = false) const {
        OAuth2Configuration c;
        c.authorizeURL = base() + "/oauth/authorize";
        c.tokenURL = base() + "/oauth/token";
        c.clientId = "client-1";
        c.clientSecret = "client-secret-1";
        c.redirectURI = base() + "/callback";
        c.scope = "files";
        c.tokenInFragment = fragment;
        c.keychainService = "Box";
        c.keychainAccount = "tokens";
        return c;
    }
    std::unique_ptr<OAuth2Session> session(bool fragment = false) {
        return std::make_unique<OAuth2Session>(configuration(fragment), client_, keychain_);
    }
    static std::string stateOf(const NSURL& url) {
        const std::string& text = url.absoluteString();
        const auto at = text.find("state=");
        return at == std::string::npos ? "" : text.substr(at + 6, text.find('&', at) - at - 6);
    }
    // Hands the redirect to the session and waits for its end.
    static std::optional<NSError> complete(OAuth2Session& session, const std::string& redirect) {
        bool done = false;
        std::optional<NSError> error;
        session.completeWithRedirect(*NSURL::URLWithString(redirect), [&](std::optional<NSError> e) {
            EXPECT_TRUE(isMainThread());
            error = e;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return error;
    }
    static std::optional<NSError> refresh(OAuth2Session& session) {
        bool done = false;
        std::optional<NSError> error;
        session.refresh([&](std::optional<NSError> e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return error;
    }
    void signIn(OAuth2Session& s) {
        const NSURL start = s.authorizationURL();
        ASSERT_FALSE(complete(s, configuration().redirectURI + "?code=fake-code-box&state=" + stateOf(start)));
    }

    std::shared_ptr<URLClient> client_ = std::make_shared<URLClient>();
    std::shared_ptr<MemoryKeychainStore> keychain_ = std::make_shared<MemoryKeychainStore>();
    std::shared_ptr<folivo::test::CollectingSink> sink_ = std::make_shared<folivo::test::CollectingSink>();
};

TEST_F(OAuth2Test, TheAuthorizationAddressCarriesTheClientAndAFreshState) {
    auto s = session();
    const NSURL first = s->authorizationURL();
    const NSURL second = s->authorizationURL();
    const std::string& text = first.absoluteString();
    EXPECT_EQ(text.rfind(base() + "/oauth/authorize?", 0), 0u) << text;
    for (const std::string& part : std::vector<std::string>{"response_type=code", "client_id=client-1", "scope=files",
                                                            "redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port_) + "%2Fcallback"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.find("client-secret-1"), std::string::npos);
    EXPECT_GE(stateOf(first).size(), 20u);
    EXPECT_NE(stateOf(first), stateOf(second));
    EXPECT_TRUE(s->handlesRedirect(*NSURL::URLWithString(base() + "/callback?code=x")));
    EXPECT_FALSE(s->handlesRedirect(*NSURL::URLWithString(base() + "/callbackery?code=x")));
    EXPECT_FALSE(s->handlesRedirect(*NSURL::URLWithString(base() + "/oauth/allow?redirect_uri=x")));
}

TEST_F(OAuth2Test, TheCodeGrantStoresTheTokensAndTheStateIsGoodOnce) {
    auto s = session();
    const NSURL start = s->authorizationURL();
    const std::string redirect = configuration().redirectURI + "?code=fake-code-box&state=" + stateOf(start);
    ASSERT_FALSE(complete(*s, redirect));

    auto tokens = s->tokens();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken, "fake-access-box");
    EXPECT_EQ(tokens->refreshToken, "fake-refresh-box");
    EXPECT_EQ(tokens->tokenType, "bearer");
    ASSERT_TRUE(tokens->expiry);
    EXPECT_FALSE(tokens->isExpired());
    // Another session on the same store sees the sign-in.
    EXPECT_EQ(session()->tokens()->accessToken, "fake-access-box");

    // The token request carried the grant and the client, in the body.
    const auto paths = requestedPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], "/oauth/token");
    const std::string body = bodyOf(1);
    for (const std::string part : {"grant_type=authorization_code", "code=fake-code-box", "client_id=client-1", "redirect_uri="})
        EXPECT_NE(body.find(part), std::string::npos) << part;

    // The same answer again is refused: its state was spent.
    auto replay = complete(*s, redirect);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->code(), OAuth2ErrorStateMismatch);
    EXPECT_EQ(countOf("/oauth/token"), 1u);
}

TEST_F(OAuth2Test, AWrongMissingOrStaleStateIsRefusedWithoutAGrant) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& latest, const std::string& earlier)> query;
    };
    const Case cases[] = {
        {"wrong", [](const std::string&, const std::string&) { return "code=fake-code-box&state=forged"; }},
        {"missing", [](const std::string&, const std::string&) { return "code=fake-code-box"; }},
        {"empty", [](const std::string&, const std::string&) { return "code=fake-code-box&state="; }},
        {"stale", [](const std::string&, const std::string& earlier) { return "code=fake-code-box&state=" + earlier; }},
        {"longer", [](const std::string& latest, const std::string&) { return "code=fake-code-box&state=" + latest + "x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = session();
        const std::string earlier = stateOf(s->authorizationURL());
        const std::string latest = stateOf(s->authorizationURL());
        auto error = complete(*s, configuration().redirectURI + "?" + c.query(latest, earlier));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), OAuth2ErrorDomain);
        EXPECT_EQ(error->code(), OAuth2ErrorStateMismatch);
        EXPECT_EQ(error->localizedDescription().find("fake-code"), std::string::npos);
        EXPECT_FALSE(s->tokens());
    }
    EXPECT_EQ(countOf("/oauth/token"), 0u) << "no code was exchanged";
    EXPECT_EQ(keychain_->count(), 0u);
}

TEST_F(OAuth2Test, ADeniedSignInAndABadCodeStoreNothing) {
    auto s = session();
    auto denied = complete(*s, configuration().redirectURI + "?error=access_denied&state=" + stateOf(s->authorizationURL()));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->code(), OAuth2ErrorAccessDenied);
    EXPECT_EQ(denied->localizedDescription(), "The sign-in was denied.");

    auto refused = complete(*s, configuration().redirectURI + "?code=not-a-code&state=" + stateOf(s->authorizationURL()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), OAuth2ErrorTokenRefused);
    EXPECT_EQ(refused->localizedDescription(), "The service refused the sign-in (status 400, invalid_grant).");
    EXPECT_EQ(refused->localizedDescription().find("not-a-code"), std::string::npos);
    EXPECT_FALSE(s->tokens());
}

TEST_F(OAuth2Test, TheImplicitGrantTakesTheTokenFromTheFragment) {
    auto s = session(/*fragment=*/true);
    const NSURL start = s->authorizationURL();
    EXPECT_NE(start.absoluteString().find("response_type=token"), std::string::npos);
    ASSERT_FALSE(complete(*s, configuration().redirectURI + "#access_token=fake-access-frag&token_type=bearer&expires_in=60&uid=7&state=" +
                                  stateOf(start)));
    auto tokens = s->tokens();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken, "fake-access-frag");
    EXPECT_TRUE(tokens->refreshToken.empty());
    EXPECT_EQ(tokens->extra.value("uid", ""), "7");
    EXPECT_EQ(countOf("/oauth/token"), 0u);
}

TEST_F(OAuth2Test, AnAccessTokenNoHeaderCouldCarryFailsTheSignInAndTheRenewalAndTheEarlierOneStays) {
    // What may follow "Bearer ": letters, digits and "-._~+/", then "="s.
    struct Case {
        const char* name;
        std::string token;
    };
    const Case refused[] = {
        {"a NUL", std::string("\0", 1)},
        {"a NUL before the token", std::string("\0secret", 7)},
        {"a blank", " "},
        {"a blank inside", "abc def"},
        {"a line break and a field of its own", "abc\r\nX-Injected: 1"},
        {"a line feed at the end", "abc\n"},
        {"padding alone", "=="},
        {"padding inside", "ab=c"},
        {"a letter beyond ASCII", "t\xc3\xb6ken"},
    };
    auto s = session();
    signIn(*s);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        setJSONSwitch("oauth-access-token", c.token);
        const auto grant = complete(*s, configuration().redirectURI + "?code=fake-code-box&state=" + stateOf(s->authorizationURL()));
        const auto renewal = refresh(*s);
        for (const auto& error : {grant, renewal}) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), OAuth2ErrorBadResponse);
            EXPECT_EQ(error->localizedDescription(), "The service answered the sign-in with something unexpected.");
        }
        auto kept = session()->tokens();
        ASSERT_TRUE(kept) << "the earlier sign-in is still stored";
        EXPECT_EQ(kept->accessToken, "fake-access-box");
        EXPECT_EQ(kept->refreshToken, "fake-refresh-box");
    }

    // The same from the fragment of the implicit grant.
    auto implicit = session(/*fragment=*/true);
    for (const std::string escaped : {"%00secret", "%20", "abc%0D%0AX-Injected%3A%201"}) {
        SCOPED_TRACE(escaped);
        const auto error = complete(*implicit, configuration().redirectURI + "#access_token=" + escaped + "&token_type=bearer&state=" +
                                                   stateOf(implicit->authorizationURL()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), "The service answered the sign-in with something unexpected.");
        EXPECT_EQ(implicit->tokens()->accessToken, "fake-access-box");
    }

    // Every character the syntax allows is taken.
    setJSONSwitch("oauth-access-token", "AZaz09-._~+/==");
    ASSERT_FALSE(refresh(*s));
    EXPECT_EQ(session()->tokens()->accessToken, "AZaz09-._~+/==");
}

TEST_F(OAuth2Test, AnExpiryIsKeptOnlyForAFiniteLifetimeFromASecondToACentury) {
    struct Case {
        const char* expiresIn;  // JSON text
        std::optional<long long> seconds;
    };
    const Case cases[] = {
        {"3600", 3600},
        {"\"3600\"", 3600},
        {"59.9", 59},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"9.3e18", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"-5", std::nullopt},
        {"3153600000", std::nullopt},
        {"\"1e3\"", std::nullopt},
        // A token said to expire at once is used until the service refuses it, as one without an expiry.
        {"0", std::nullopt},
        {"\"0\"", std::nullopt},
        {"0.5", std::nullopt},
        {"1", 1},
    };
    auto s = session();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        setSwitch("oauth-expires-in", NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(c.expiresIn, NSURLCharacterSet::URLUnreserved));
        signIn(*s);
        const auto tokens = s->tokens();
        ASSERT_TRUE(tokens);
        ASSERT_EQ(tokens->expiry.has_value(), c.seconds.has_value());
        if (!c.seconds) continue;
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(*tokens->expiry - std::chrono::system_clock::now()).count();
        EXPECT_LE(left, *c.seconds);
        EXPECT_GE(left, *c.seconds - 60);
    }
    // No JSON text is NaN or infinite, but a value made any other way meets the same rule.
    for (const double notFinite : {std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_FALSE(OAuth2Tokens::lifetimeOf(nlohmann::json(notFinite)));
}

TEST_F(OAuth2Test, RefreshKeepsOrRotatesTheRefreshToken) {
    auto s = session();
    signIn(*s);

    ASSERT_FALSE(refresh(*s));
    EXPECT_EQ(s->tokens()->accessToken, "fake-access-box-1");
    EXPECT_EQ(s->tokens()->refreshToken, "fake-refresh-box") << "a service that does not rotate keeps its token";
    EXPECT_NE(bodyOf(2).find("grant_type=refresh_token"), std::string::npos);

    setSwitch("oauth-rotate", "1");
    ASSERT_FALSE(refresh(*s));
    EXPECT_EQ(s->tokens()->accessToken, "fake-access-box-2");
    EXPECT_EQ(s->tokens()->refreshToken, "fake-refresh-box-2");
    // The rotated token was stored: the next refresh spends it, and the spent one is dead.
    ASSERT_FALSE(refresh(*s));
    EXPECT_EQ(s->tokens()->refreshToken, "fake-refresh-box-3");
}

TEST_F(OAuth2Test, RefreshesAskedTogetherSpendTheRefreshTokenOnce) {
    setSwitch("oauth-rotate", "1");
    auto s = session();
    signIn(*s);
    int ended = 0;
    std::vector<std::optional<NSError>> errors;
    for (int i = 0; i < 3; ++i)
        s->refresh([&](std::optional<NSError> e) {
            errors.push_back(e);
            ++ended;
        });
    ASSERT_TRUE(waitFor([&] { return ended == 3; }));
    for (const auto& e : errors) EXPECT_FALSE(e);
    EXPECT_EQ(countOf("/oauth/token"), 2u) << "the grant and one refresh";
    EXPECT_EQ(s->tokens()->refreshToken, "fake-refresh-box-1");
}

TEST_F(OAuth2Test, ARotatedTokenThatCannotBeStoredIsNotUsed) {
    setSwitch("oauth-rotate", "1");
    auto s = session();
    signIn(*s);
    keychain_->failWrites(errSecIO);
    auto error = refresh(*s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), OAuth2ErrorStorage);
    keychain_->failWrites(errSecSuccess);
    EXPECT_EQ(s->tokens()->accessToken, "fake-access-box") << "the new access token is not used unstored";
}

TEST_F(OAuth2Test, RefreshWithoutASignInAndSignOut) {
    auto s = session();
    auto error = refresh(*s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), OAuth2ErrorNotSignedIn);
    EXPECT_EQ(countOf("/oauth/token"), 0u);

    signIn(*s);
    EXPECT_TRUE(s->signOut());
    EXPECT_FALSE(s->tokens());
    EXPECT_TRUE(s->signOut()) << "nothing left is no failure";
    keychain_->failDeletes(errSecIO);
    EXPECT_FALSE(s->signOut());
}

TEST_F(OAuth2Test, ASignOutEndsTheRefreshUnderWayAndItsAnswerIsNeverStored) {
    auto s = session();
    signIn(*s);
    std::vector<std::optional<NSError>> heard;
    s->refresh([&](std::optional<NSError> e) { heard.push_back(e); });
    // Signed out before the token answer can come: the answer is dropped when it does.
    EXPECT_TRUE(s->signOut());
    ASSERT_TRUE(waitFor([&] {
        Logging::flush();
        return sink_->contains("came after the sign-out was dropped");
    }));
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_TRUE(heard[0]);
    EXPECT_EQ(heard[0]->code(), OAuth2ErrorNotSignedIn);
    EXPECT_FALSE(s->tokens());
    EXPECT_EQ(keychain_->count(), 0u);
    EXPECT_EQ(countOf("/oauth/token"), 2u) << "the refresh was sent";

    // The same for a code grant whose answer comes after the sign-out.
    const NSURL start = s->authorizationURL();
    bool done = false;
    std::optional<NSError> grant;
    s->completeWithRedirect(*NSURL::URLWithString(configuration().redirectURI + "?code=fake-code-box&state=" + stateOf(start)),
                            [&](std::optional<NSError> e) {
                                grant = e;
                                done = true;
                            });
    EXPECT_TRUE(s->signOut());
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->code(), OAuth2ErrorNotSignedIn);
    EXPECT_EQ(keychain_->count(), 0u);

    // A refresh asked after the sign-out is no longer held by the ended one.
    auto error = refresh(*s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), OAuth2ErrorNotSignedIn);
}

TEST_F(OAuth2Test, ATokenAnswerNestedBeyondTheBoundFailsTheSignInAndTheRefresh) {
    // 60 KB, under the size cap of a token answer, of 30,000 nested arrays.
    const std::string deep = R"({"access_token":"deep-access","token_type":"bearer","x":)" + std::string(30000, '[') +
                             std::string(30000, ']') + "}";
    folivo::test::LocalHTTPServer tokenAddress([&](const folivo::test::HTTPRequestSeen&) {
        return folivo::test::HTTPAnswer{200, "application/json", deep};
    });
    auto c = configuration();
    c.tokenURL = tokenAddress.baseURL() + "/oauth/token";
    OAuth2Session s(c, client_, keychain_);

    const NSURL start = s.authorizationURL();
    auto error = complete(s, c.redirectURI + "?code=fake-code-box&state=" + stateOf(start));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), OAuth2ErrorBadResponse);
    EXPECT_FALSE(s.tokens());

    ASSERT_TRUE(keychain_->setPasswordForService(R"({"access_token":"old-access","refresh_token":"old-refresh"})", c.keychainService,
                                                 c.keychainAccount, nullptr));
    error = refresh(s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), OAuth2ErrorBadResponse);
    EXPECT_EQ(s.tokens()->accessToken, "old-access") << "the stored sign-in is kept";
    EXPECT_EQ(tokenAddress.requests().size(), 2u);
}

TEST_F(OAuth2Test, WhatASignInStoresReadsBackOrTheSignInFailsKeepingTheEarlierOne) {
    // Within the bound as an answer, one level deeper once kept with the tokens.
    auto s = session();
    signIn(*s);
    setSwitch("oauth-extra-depth", "63");

    auto error = complete(*s, configuration().redirectURI + "?code=fake-code-box&state=" + stateOf(s->authorizationURL()));
    ASSERT_TRUE(error) << "a sign-in that cannot be read back is not reported as done";
    EXPECT_EQ(error->code(), OAuth2ErrorBadResponse);
    error = refresh(*s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), OAuth2ErrorBadResponse);
    auto kept = session()->tokens();
    ASSERT_TRUE(kept) << "the earlier sign-in is still stored and readable";
    EXPECT_EQ(kept->accessToken, "fake-access-box");
    EXPECT_EQ(kept->refreshToken, "fake-refresh-box");

    // A member one level shallower is kept with the tokens and reads back.
    setSwitch("oauth-extra-depth", "62");
    ASSERT_FALSE(refresh(*s));
    auto renewed = session()->tokens();
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->accessToken.rfind("fake-access-box-", 0), 0u);
    EXPECT_TRUE(renewed->extra.contains("x"));
}

}  // namespace
