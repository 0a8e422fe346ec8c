#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Dispatch/RunLoopIdle.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "Network/URLTransfer.h"
#include "support/LocalHTTPServer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

namespace {

NSURLRequest requestFor(const std::string& url, const std::string& method = "GET") {
    NSURLRequest request(*NSURL::URLWithString(url));
    request.setHTTPMethod(method);
    return request;
}

URLClientConfiguration quickConfiguration() {
    URLClientConfiguration configuration;
    configuration.requestTimeout = 20;
    configuration.idleTimeout = 1;
    return configuration;
}

// Runs the main loop until the task's completion came; the result and every progress report.
struct Outcome {
    std::optional<URLClientResult> result;
    std::vector<double> progress;
};

Outcome run(URLClient& client, URLClientRequest request, URLClientHandlers handlers = {}) {
    auto outcome = std::make_shared<Outcome>();
    handlers.completion = [outcome](const URLClientResult& result) { outcome->result = result; };
    handlers.progress = [outcome](double fraction) { outcome->progress.push_back(fraction); };
    client.start(std::move(request), std::move(handlers));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome->result.has_value(); }, 30));
    return *outcome;
}

std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

TEST(URLClientTest, EachMethodReachesTheServerWithItsBody) {
    LocalHTTPServer server([](const HTTPRequestSeen& seen) { return HTTPAnswer{201, "text/plain", seen.method + " " + seen.body}; });
    URLClient client(quickConfiguration());
    const struct {
        const char* method;
        std::string body;
    } cases[] = {{"GET", ""}, {"HEAD", ""}, {"DELETE", ""}, {"POST", "a=1"}, {"PUT", "content"},
                 {"PROPFIND", "<propfind/>"}, {"MKCOL", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        NSURLRequest request = requestFor(server.baseURL() + "/item", c.method);
        request.setHTTPBody(NSData(c.body.begin(), c.body.end()));
        Outcome outcome = run(client, URLClientRequest(request));
        ASSERT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.result->error);
        EXPECT_EQ(outcome.result->response.statusCode, 201);
        const std::string expected = std::string(c.method) == "HEAD" ? "" : std::string(c.method) + " " + c.body;
        EXPECT_EQ(std::string(outcome.result->data.begin(), outcome.result->data.end()), expected);
        EXPECT_EQ(server.requests().back().method, c.method);
        EXPECT_EQ(server.requests().back().body, c.body);
    }
}

TEST(URLClientTest, AFileIsStreamedByteExactWithProgressToTheEnd) {
    folivo::test::TempDir dir;
    const fs::path file = dir.path() / "page.pdf";
    const std::string content = randomBytes(3 * 1024 * 1024 + 17);
    std::ofstream(file, std::ios::binary) << content;
    LocalHTTPServer server([](const HTTPRequestSeen&) { return HTTPAnswer{201, "text/plain", ""}; });
    URLClient client(quickConfiguration());
    for (const char* method : {"PUT", "POST"}) {
        SCOPED_TRACE(method);
        URLClientRequest request(requestFor(server.baseURL() + "/upload", method));
        request.bodyFile = file;
        Outcome outcome = run(client, request);
        ASSERT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.result->error);
        EXPECT_TRUE(server.requests().back().body == content);
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_EQ(outcome.progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    }
}

TEST(URLClientTest, MultipartPartsCarryTheirOwnHeaders) {
    folivo::test::TempDir dir;
    const fs::path file = dir.path() / "receipt.jpg";
    std::ofstream(file, std::ios::binary) << "JPEGDATA";
    LocalHTTPServer server([](const HTTPRequestSeen&) { return HTTPAnswer{200, "text/plain", "ok"}; });
    URLClient client(quickConfiguration());
    URLClientRequest request(requestFor(server.baseURL() + "/receipt", "POST"));
    URLMultipartPart json{"requestJobDescription", std::nullopt, "application/json", {}, NSData{'{', '}'}, std::nullopt};
    URLMultipartPart picture{"file", "receipt.jpg", "image/jpeg", {{"X-Part", "second"}}, {}, file};
    request.multipart = {json, picture};
    Outcome outcome = run(client, request);
    ASSERT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.result->error);
    const HTTPRequestSeen seen = server.requests().back();
    const std::string type = seen.headers.at("content-type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
    const std::string boundary = "--" + type.substr(type.find('=') + 1);
    const std::string expected =
        boundary + "\r\nContent-Disposition: form-data; name=\"requestJobDescription\"\r\nContent-Type: application/json\r\n\r\n{}\r\n" +
        boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"receipt.jpg\"\r\nContent-Type: image/jpeg\r\nX-Part: second\r\n\r\nJPEGDATA\r\n" +
        boundary + "--\r\n";
    EXPECT_EQ(seen.body, expected);
}

TEST(URLClientTest, AHeaderThatANulWouldCutOrALineBreakWouldSplitFailsTheRequestUnsent) {
    LocalHTTPServer server([](const HTTPRequestSeen&) { return HTTPAnswer{200, "text/plain", "ok"}; });
    URLClient client(quickConfiguration());
    const struct {
        const char* name;
        std::string field;
        std::string value;
        bool inPart;
    } cases[] = {
        {"a NUL in a value", "Authorization", std::string("Bearer \0secret", 14), false},
        {"a CR LF and a field of its own", "Authorization", "Bearer a\r\nX-Injected: 1", false},
        {"a lone LF", "X-Note", "a\nb", false},
        {"a lone CR", "X-Note", "a\rb", false},
        {"a line break in the name", "X-Note\r\nX-Injected", "1", false},
        {"a part's header", "X-Part", "a\r\nX-Injected: 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        URLClientRequest request(requestFor(server.baseURL() + "/upload", "POST"));
        if (c.inPart)
            request.multipart = {URLMultipartPart{"file", std::nullopt, "text/plain", {{c.field, c.value}}, NSData{'x'}, std::nullopt}};
        else
            request.request.setValueForHTTPHeaderField(c.value, c.field);
        Outcome outcome = run(client, request);
        ASSERT_TRUE(outcome.result && outcome.result->error);
        EXPECT_EQ(outcome.result->error->code(), NSURLErrorBadURL);
        if (!c.inPart) {
            const auto loaded = URLTransfer::perform(request.request, URLTransfer::Options{});
            ASSERT_TRUE(loaded.error);
            EXPECT_EQ(loaded.error->code(), NSURLErrorBadURL);
        }
    }
    EXPECT_TRUE(server.requests().empty()) << "no request went out cut short, split or without its field";
}

TEST(URLClientTest, FailuresGetTheirCodes) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    LocalHTTPServer server([&](const HTTPRequestSeen& seen) {
        if (seen.target == "/stall") {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        }
        HTTPAnswer answer{200, "text/plain", std::string(4000, 'x')};
        answer.cutShort = seen.target == "/cut";
        return answer;
    });
    URLClient client(quickConfiguration());
    const struct {
        std::string url;
        long code;
    } cases[] = {
        {server.baseURL() + "/stall", NSURLErrorTimedOut},
        {server.baseURL() + "/cut", NSURLErrorNetworkConnectionLost},
        {"http://127.0.0.1:" + std::to_string(LocalHTTPServer::closedPort()) + "/", NSURLErrorCannotConnectToHost},
        {"gopher://127.0.0.1/", NSURLErrorUnsupportedURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = NSURL::URLWithString(c.url);
        ASSERT_TRUE(url);
        URLClientRequest request{NSURLRequest(*url)};
        Outcome outcome = run(client, request);
        ASSERT_TRUE(outcome.result && outcome.result->error);
        EXPECT_EQ(outcome.result->error->domain(), NSURLErrorDomain);
        EXPECT_EQ(outcome.result->error->code(), c.code);
        if (c.url.ends_with("/stall")) {
            std::lock_guard lock(mutex);
            release = true;
            released.notify_all();
        }
    }
}

TEST(URLClientTest, AnAnswerOverItsCapFails) {
    LocalHTTPServer server([](const HTTPRequestSeen&) { return HTTPAnswer{200, "text/plain", std::string(10000, 'x')}; });
    URLClient client(quickConfiguration());
    URLClientRequest request(requestFor(server.baseURL() + "/big"));
    request.maximumBytes = 1000;
    Outcome outcome = run(client, request);
    ASSERT_TRUE(outcome.result && outcome.result->error);
    EXPECT_EQ(outcome.result->error->code(), NSURLErrorDataLengthExceedsMaximum);
}

TEST(URLClientTest, RedirectsAreFollowedOnlyOnRequest) {
    LocalHTTPServer elsewhere([](const HTTPRequestSeen&) { return HTTPAnswer{200, "text/plain", "there"}; });
    LocalHTTPServer server([&](const HTTPRequestSeen&) {
        HTTPAnswer answer{302, "text/plain", ""};
        answer.headers = {{"Location", "http://localhost:" + std::to_string(elsewhere.port()) + "/next"}};
        return answer;
    });
    URLClient client(quickConfiguration());
    Outcome kept = run(client, URLClientRequest(requestFor(server.baseURL() + "/")));
    ASSERT_TRUE(kept.result);
    EXPECT_EQ(kept.result->response.statusCode, 302);
    EXPECT_TRUE(elsewhere.requests().empty());

    // A credential in the address is for its own host: the other host never sees it.
    URLClientRequest follow(requestFor("http://anna:secret@127.0.0.1:" + std::to_string(server.port()) + "/"));
    follow.followRedirects = true;
    Outcome followed = run(client, follow);
    ASSERT_TRUE(followed.result);
    EXPECT_EQ(followed.result->response.statusCode, 200);
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].headers.count("authorization"));
    for (const auto& seen : server.requests()) EXPECT_FALSE(seen.headers.count("authorization"));
}

TEST(URLClientTest, BasicCredentialsGoOnlyInAnswerToTheChallenge) {
    LocalHTTPServer server([](const HTTPRequestSeen& seen) {
        if (!seen.headers.count("authorization")) {
            HTTPAnswer answer{401, "text/plain", "who?"};
            answer.headers = {{"WWW-Authenticate", "Basic realm=\"files\""}};
            return answer;
        }
        return HTTPAnswer{seen.headers.at("authorization") == "Basic YW5uYTpzZWNyZXQ=" ? 201 : 403, "text/plain", seen.body};
    });
    folivo::test::TempDir dir;
    std::ofstream(dir.path() / "doc.pdf") << "PDF";
    URLClient client(quickConfiguration());
    URLClientRequest request(requestFor(server.baseURL() + "/doc.pdf", "PUT"));
    request.bodyFile = dir.path() / "doc.pdf";
    std::vector<URLAuthenticationChallenge> asked;
    URLClientHandlers handlers;
    handlers.challenge = [&](const URLAuthenticationChallenge& challenge, URLChallengeReply reply) {
        asked.push_back(challenge);
        reply(URLChallengeDisposition::UseCredential, URLCredential{"anna", "secret"});
    };
    Outcome outcome = run(client, request, handlers);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->response.statusCode, 201);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].protectionSpace.authenticationMethod, NSURLAuthenticationMethodHTTPBasic);
    EXPECT_EQ(asked[0].protectionSpace.realm, "files");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].headers.count("authorization"));
    EXPECT_EQ(seen[1].body, "PDF");  // the upload is sent again from the start

    // Cancelled: the task ends with its own code, and nothing more is sent.
    handlers.challenge = [](const URLAuthenticationChallenge&, URLChallengeReply reply) {
        reply(URLChallengeDisposition::CancelAuthenticationChallenge, std::nullopt);
    };
    Outcome cancelled = run(client, request, handlers);
    ASSERT_TRUE(cancelled.result && cancelled.result->error);
    EXPECT_EQ(cancelled.result->error->code(), NSURLErrorUserCancelledAuthentication);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(URLClientTest, ATransferIsTheAppsWorkUntilItEndsButNotWhileItsCallerIsAsked) {
    std::mutex mutex;
    std::condition_variable answerNow;
    bool answer = false;
    LocalHTTPServer server([&](const HTTPRequestSeen& seen) {
        if (seen.target == "/held") {
            std::unique_lock lock(mutex);
            answerNow.wait(lock, [&] { return answer; });
            return HTTPAnswer{200, "text/plain", "done"};
        }
        HTTPAnswer challenge{401, "text/plain", "who?"};
        challenge.headers = {{"WWW-Authenticate", "Basic realm=\"files\""}};
        return challenge;
    });
    URLClient client(quickConfiguration());
    std::optional<URLClientResult> result;
    URLClientHandlers handlers;
    handlers.completion = [&](const URLClientResult& r) { result = r; };
    client.start(URLClientRequest(requestFor(server.baseURL() + "/held")), handlers);
    const bool reached = RunLoop::main().runUntil([&] { return !server.requests().empty(); }, 30);
    const bool quietWhileSending = dispatch_idle::backgroundIsQuiet();
    {
        std::lock_guard lock(mutex);
        answer = true;
    }
    answerNow.notify_all();
    ASSERT_TRUE(reached);
    EXPECT_FALSE(quietWhileSending) << "a transfer under way is work to wait for";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 30));
    EXPECT_TRUE(RunLoop::main().runUntil([] { return dispatch_idle::backgroundIsQuiet(); }, 30)) << "an ended transfer is no work";

    // A challenge may wait for a person: meanwhile the transfer holds nobody up.
    result.reset();
    std::optional<URLChallengeReply> pending;
    handlers.challenge = [&](const URLAuthenticationChallenge&, URLChallengeReply reply) { pending = reply; };
    client.start(URLClientRequest(requestFor(server.baseURL() + "/asked")), handlers);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pending.has_value(); }, 30));
    EXPECT_TRUE(dispatch_idle::backgroundIsQuiet()) << "waiting for the caller's answer is not work under way";
    (*pending)(URLChallengeDisposition::CancelAuthenticationChallenge, std::nullopt);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 30));
    EXPECT_TRUE(RunLoop::main().runUntil([] { return dispatch_idle::backgroundIsQuiet(); }, 30));
}

TEST(URLClientTest, ATaskCancelledInItsOwnHandlerEndsOnce) {
    LocalHTTPServer server([](const HTTPRequestSeen&) { return HTTPAnswer{200, "text/plain", std::string(200000, 'x')}; });
    URLClient client(quickConfiguration());
    std::shared_ptr<URLClientTask> task;
    int completions = 0;
    std::optional<NSError> error;
    URLClientHandlers handlers;
    handlers.progress = [&](double) { task->cancel(); };
    handlers.completion = [&](const URLClientResult& result) {
        ++completions;
        error = result.error;
        task->cancel();
    };
    task = client.start(URLClientRequest(requestFor(server.baseURL() + "/")), handlers);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return completions > 0; }, 30));
    RunLoop::main().runFor(0.2);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(task->isFinished());
}

TEST(URLClientTest, ErrorsKeepNoSecretOfTheAddress) {
    URLClient client(quickConfiguration());
    const std::string url = "http://anna:secret@127.0.0.1:" + std::to_string(LocalHTTPServer::closedPort()) +
                            "/cb?code=abc123&state=xyz#access_token=tok";
    Outcome outcome = run(client, URLClientRequest(requestFor(url)));
    ASSERT_TRUE(outcome.result && outcome.result->error);
    const std::string text = outcome.result->error->description();
    for (const char* secret : {"secret", "abc123", "xyz", "tok", "anna"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_NE(text.find("code=&state="), std::string::npos) << text;
}

}  // namespace
