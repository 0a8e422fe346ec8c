// The client against lighttpd on 127.0.0.1: HTTP authentication and server trust as a real server
// speaks them. Each test runs its own server with its own configuration and certificate.

#include <openssl/md5.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char* kLighttpd = "/usr/sbin/lighttpd";

// Returns the 32 lowercase hex digits of the MD5 of text; each snprintf writes two digits plus a
// terminator that the next pair overwrites, so only the last terminator remains and closes the
// buffer of 2 * 16 + 1.
std::string md5Hex(const std::string& text) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    char hex[2 * MD5_DIGEST_LENGTH + 1];
    for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

class LighttpdTest : public ::testing::Test {
protected:
    // Skips without an executable lighttpd; otherwise writes one file per area, basic and digest
    // behind a login and open.txt open to all, plus an htdigest line
    // user:realm:MD5(user:realm:password) for anna in realm files, the realm the configuration
    // requires for both areas. The server itself is started by each test, since the trust test
    // needs a certificate first.
    void SetUp() override {
        if (::access(kLighttpd, X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
        fs::create_directories(dir_.path() / "www" / "basic");
        fs::create_directories(dir_.path() / "www" / "digest");
        std::ofstream(dir_.path() / "www" / "basic" / "file.txt") << "basic content";
        std::ofstream(dir_.path() / "www" / "digest" / "file.txt") << "digest content";
        std::ofstream(dir_.path() / "www" / "open.txt") << "open content";
        std::ofstream(dir_.path() / "htdigest") << "anna:files:" << md5Hex("anna:files:secret") << "\n";
        port_ = folivo::test::ServerProcess::freePort();
    }

    // A certificate for 127.0.0.1 made here; its PEM (key and certificate) in `pem`, the
    // certificate alone in `certificate`.
    void makeCertificate(const fs::path& pem, const fs::path& certificate) {
        // key.pem is overwritten on every call, so a second call gives the server a new key, not
        // just a new certificate.
        const fs::path key = dir_.path() / "key.pem";
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                                    certificate.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
        std::ofstream out(pem);
        // The key and the certificate are concatenated into one PEM, the single file that
        // ssl.pemfile points at.
        out << std::ifstream(key).rdbuf() << std::ifstream(certificate).rdbuf();
    }

    // Writes a fresh configuration on each call: both areas authenticate against the same htdigest
    // file, /basic/ with Basic and /digest/ with Digest; mod_openssl and the ssl lines are added
    // only when a PEM is given, and the same port then serves HTTPS instead of HTTP.
    void startServer(const std::optional<fs::path>& pem = std::nullopt) {
        const fs::path config = dir_.path() / "lighttpd.conf";
        std::ofstream out(config);
        out << "server.document-root = \"" << (dir_.path() / "www").string() << "\"\n"
            << "server.bind = \"127.0.0.1\"\nserver.port = " << port_ << "\n"
            << "server.errorlog = \"" << (dir_.path() / "error.log").string() << "\"\n"
            << "server.modules = (\"mod_auth\", \"mod_authn_file\"" << (pem ? ", \"mod_openssl\"" : "") << ")\n"
            << "mimetype.assign = (\".txt\" => \"text/plain\")\n"
            << "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" << (dir_.path() / "htdigest").string() << "\"\n"
            << "auth.require = (\"/basic/\" => (\"method\" => \"basic\", \"realm\" => \"files\", \"require\" => \"valid-user\"),\n"
            << "                \"/digest/\" => (\"method\" => \"digest\", \"realm\" => \"files\", \"require\" => \"valid-user\"))\n";
        if (pem) out << "ssl.engine = \"enable\"\nssl.pemfile = \"" << pem->string() << "\"\n";
        out.close();
        std::string error;
        // -D keeps lighttpd in the foreground, so the started process is the server itself.
        ASSERT_TRUE(server_.start({kLighttpd, "-D", "-f", config.string()}, port_, (dir_.path() / "out.log").string(), &error))
            << error;
    }

    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // handlers is taken by value, so completion can be replaced while the caller's challenge
    // handler is kept; the run loop is spun for up to 30 until completion fires.
    URLClientResult get(URLClient& client, const std::string& address, URLClientHandlers handlers = {}) {
        std::optional<URLClientResult> result;
        handlers.completion = [&](const URLClientResult& r) { result = r; };
        client.start(URLClientRequest(NSURLRequest(*NSURL::URLWithString(address))), handlers);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 30));
        return result.value_or(URLClientResult{});
    }

    static URLClientConfiguration configuration() {
        URLClientConfiguration configuration;
        configuration.requestTimeout = 20;
        configuration.idleTimeout = 10;
        return configuration;
    }

    folivo::test::TempDir dir_;
    folivo::test::ServerProcess server_;
    int port_ = 0;
};

TEST_F(LighttpdTest, BasicAndDigestAreAnsweredWhenAsked) {
    startServer();
    URLClient client(configuration());
    for (const char* kind : {"basic", "digest"}) {
        SCOPED_TRACE(kind);
        int asked = 0;
        URLClientHandlers handlers;
        // The first answer gives the right password and any retry the wrong one, so a single call
        // together with the 200 shows the credential was accepted on its first use.
        handlers.challenge = [&](const URLAuthenticationChallenge& challenge, URLChallengeReply reply) {
            ++asked;
            EXPECT_EQ(challenge.protectionSpace.authenticationMethod,
                      std::string(kind) == "basic" ? NSURLAuthenticationMethodHTTPBasic : NSURLAuthenticationMethodHTTPDigest);
            reply(URLChallengeDisposition::UseCredential,
                  URLCredential{"anna", challenge.previousFailureCount == 0 ? "secret" : "wrong"});
        };
        URLClientResult result = get(client, url("http", std::string("/") + kind + "/file.txt"), handlers);
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.response.statusCode, 200);
        EXPECT_EQ(std::string(result.data.begin(), result.data.end()), std::string(kind) + " content");
        EXPECT_EQ(asked, 1);

        // A wrong password is asked about again, and refusing ends with the server's 401.
        int rounds = 0;
        // The first round sends a wrong password; the server challenges again with
        // previousFailureCount above 0, PerformDefaultHandling then gives up, and the result is
        // the 401 response itself with no client error, after exactly two rounds.
        handlers.challenge = [&](const URLAuthenticationChallenge& challenge, URLChallengeReply reply) {
            ++rounds;
            if (challenge.previousFailureCount > 0) return reply(URLChallengeDisposition::PerformDefaultHandling, std::nullopt);
            reply(URLChallengeDisposition::UseCredential, URLCredential{"anna", "wrong"});
        };
        result = get(client, url("http", std::string("/") + kind + "/file.txt"), handlers);
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.response.statusCode, 401);
        EXPECT_EQ(rounds, 2);
    }
}

TEST_F(LighttpdTest, ASelfSignedCertificateIsRefusedUnlessAcceptedThenOnlyItsKey) {
    const fs::path pem = dir_.path() / "server.pem";
    const fs::path certificate = dir_.path() / "server.crt";
    makeCertificate(pem, certificate);
    startServer(pem);

    URLClient client(configuration());
    // Without a challenge handler the self-signed certificate fails verification and nothing
    // accepts it.
    URLClientResult refused = get(client, url("https", "/open.txt"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), NSURLErrorServerCertificateUntrusted);

    std::vector<URLAuthenticationChallenge> asked;
    URLClientHandlers handlers;
    // Replying UseCredential with no credential to the server-trust challenge accepts the
    // certificate, and the client then records its key pin for host and port.
    handlers.challenge = [&](const URLAuthenticationChallenge& challenge, URLChallengeReply reply) {
        asked.push_back(challenge);
        reply(URLChallengeDisposition::UseCredential, std::nullopt);
    };
    URLClientResult accepted = get(client, url("https", "/open.txt"), handlers);
    EXPECT_FALSE(accepted.error) << accepted.error->description();
    EXPECT_EQ(std::string(accepted.data.begin(), accepted.data.end()), "open content");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].protectionSpace.authenticationMethod, NSURLAuthenticationMethodServerTrust);
    const std::string pin = asked[0].protectionSpace.serverPublicKeyPin;
    EXPECT_EQ(pin.rfind("sha256//", 0), 0u);
    EXPECT_EQ(client.pinnedPublicKeys().at("127.0.0.1:" + std::to_string(port_)), pin);

    // The same server with another certificate: the pinned key no longer matches, and nobody is asked.
    server_.stop();
    // A second call generates a new key, so the restarted server presents a key that differs from
    // the stored pin.
    makeCertificate(pem, certificate);
    startServer(pem);
    asked.clear();
    URLClientResult other = get(client, url("https", "/open.txt"), handlers);
    ASSERT_TRUE(other.error);
    EXPECT_EQ(other.error->code(), NSURLErrorServerCertificateUntrusted);
    EXPECT_TRUE(asked.empty());

    // A CA file that holds the certificate makes it trusted by verification itself.
    URLClientConfiguration withCA = configuration();
    withCA.caFile = certificate.string();
    // A new client starts with no pins and trusts the server only because the certificate is in
    // its CA file.
    URLClient trusting(withCA);
    URLClientResult verified = get(trusting, url("https", "/open.txt"));
    EXPECT_FALSE(verified.error) << verified.error->description();
    EXPECT_EQ(verified.response.statusCode, 200);
}

}  // namespace
