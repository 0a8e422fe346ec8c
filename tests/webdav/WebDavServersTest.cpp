// The WebDAV connector against real servers on 127.0.0.1: lighttpd's mod_webdav and apache2's
// mod_dav, each with a configuration of the test's own, Basic and Digest, plain and TLS.

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "Network/NSURLError.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "webdav/WebDavTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Fixed install paths; the start helpers skip the test when a server or module is not there.
const char* kLighttpd = "/usr/sbin/lighttpd";
const char* kApache = "/usr/sbin/apache2";
const char* kApacheModules = "/usr/lib/apache2/modules";

// MD5 through OpenSSL's EVP interface, written as two lowercase hex digits per byte, 32 characters
// for MD5's 16 bytes.
std::string webDavMd5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

class WebDavServersTest : public folivo::test::WebDavTest {
protected:
    void SetUp() override {
        WebDavTest::SetUp();
        // apache2 serves as an unprivileged user when started by root: its folders must be open to it.
        ::chmod(dir_.path().c_str(), 0755);
        www_ = dir_.path() / "www";
        // The folders are made as b, A, c, so the listing's order A, b, c shows the connector
        // sorts them.
        for (const char* folder : {"b", "A", "c"}) fs::create_directories(www_ / "dav" / folder);
        fs::create_directories(dir_.path() / "lock");
        std::ofstream(www_ / "dav" / "scan.pdf") << "%PDF-1.4";
        // One htdigest line: user, realm "files", and the MD5 of "user:realm:password". The realm
        // matches both server configs, and lighttpd uses this file for Basic as well as Digest.
        std::ofstream(dir_.path() / "htdigest") << "anna:files:" << webDavMd5Hex("anna:files:secret") << "\n";
        ::chmod(www_.c_str(), 0777);
        // Folders become 0777 and files 0666 so a server running as another user can write uploads
        // and replace them.
        for (const auto& entry : fs::recursive_directory_iterator(www_)) ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
        ::chmod((dir_.path() / "lock").c_str(), 0777);
        ::chmod((dir_.path() / "htdigest").c_str(), 0644);
        port_ = folivo::test::ServerProcess::freePort();
    }

    void makeCertificate(const fs::path& pem) {
        const fs::path key = dir_.path() / "key.pem";
        const fs::path certificate = dir_.path() / "certificate.pem";
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                                    certificate.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
        std::ofstream out(pem);
        out << std::ifstream(key).rdbuf() << std::ifstream(certificate).rdbuf();
    }

    // lighttpd serving www/ with WebDAV, behind `method` ("basic" or "digest"), over TLS with `pem`.
    void startLighttpd(const std::string& method, const std::optional<fs::path>& pem = std::nullopt) {
        if (::access(kLighttpd, X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
        if (!fs::exists("/usr/lib/lighttpd/mod_webdav.so")) GTEST_SKIP() << "lighttpd-mod-webdav is not installed";
        const fs::path config = dir_.path() / "lighttpd.conf";
        std::ofstream out(config);
        out << "server.document-root = \"" << www_.string() << "\"\n"
            << "server.bind = \"127.0.0.1\"\nserver.port = " << port_ << "\n"
            << "server.errorlog = \"" << (dir_.path() / "error.log").string() << "\"\n"
            << "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\"" << (pem ? ", \"mod_openssl\"" : "") << ")\n"
            << "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n"
            << "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" << (dir_.path() / "htdigest").string() << "\"\n"
            << "auth.require = (\"/\" => (\"method\" => \"" << method << "\", \"realm\" => \"files\", \"require\" => \"valid-user\"))\n";
        // TLS is switched on only when a PEM is given, on the same port.
        if (pem) out << "ssl.engine = \"enable\"\nssl.pemfile = \"" << pem->string() << "\"\n";
        out.close();
        std::string error;
        // -D keeps lighttpd in the foreground, so the started process is the server itself.
        ASSERT_TRUE(server_.start({kLighttpd, "-D", "-f", config.string()}, port_, (dir_.path() / "out.log").string(), &error)) << error;
    }

    // apache2 serving www/ with mod_dav behind Digest or Basic.
    void startApache(const std::string& method) {
        if (::access(kApache, X_OK) != 0 || !fs::exists(fs::path(kApacheModules) / "mod_dav_fs.so"))
            GTEST_SKIP() << "apache2 with mod_dav is not installed (scripts/setup installs apache2-bin)";
        const fs::path config = dir_.path() / "httpd.conf";
        const std::string modules = kApacheModules;
        std::ofstream out(config);
        out << "ServerRoot \"" << dir_.path().string() << "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" << port_ << "\n"
            << "User nobody\nGroup nogroup\n"
            << "PidFile \"" << (dir_.path() / "httpd.pid").string() << "\"\n"
            << "ErrorLog \"" << (dir_.path() / "error.log").string() << "\"\n";
        // The MPM, the auth modules for both Basic and Digest, and the DAV modules are loaded from
        // the fixed module folder.
        for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_digest", "auth_basic", "dav", "dav_fs"})
            out << "LoadModule " << module << "_module " << modules << "/mod_" << module << ".so\n";
        out << "DAVLockDB \"" << (dir_.path() / "lock" / "DAVLock").string() << "\"\n"
            << "DocumentRoot \"" << www_.string() << "\"\n"
            << "<Directory \"" << www_.string() << "\">\n  Dav On\n"
            << (method == "digest" ? "  AuthType Digest\n  AuthDigestProvider file\n" : "  AuthType Basic\n  AuthBasicProvider file\n")
            << "  AuthName \"files\"\n  AuthUserFile \"" << (dir_.path() / (method == "digest" ? "htdigest" : "htpasswd")).string() << "\"\n"
            << "  Require valid-user\n</Directory>\n";
        out.close();
        // Basic reads an htpasswd file made here by the htpasswd tool; Digest reads the htdigest
        // file written in SetUp.
        if (method != "digest") {
            const std::string command = "htpasswd -cb '" + (dir_.path() / "htpasswd").string() + "' anna secret >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << "htpasswd (apache2-utils) could not make the password file";
            ::chmod((dir_.path() / "htpasswd").c_str(), 0644);
        }
        std::string error;
        // -X runs apache2 as a single foreground process.
        ASSERT_TRUE(server_.start({kApache, "-X", "-f", config.string()}, port_, (dir_.path() / "out.log").string(), &error)) << error;
    }

    // The address ends in "/dav" with no trailing slash.
    std::string address(const std::string& scheme = "http") const { return scheme + "://127.0.0.1:" + std::to_string(port_) + "/dav"; }

    // Lists the root, uploads into A with a name beyond ASCII, and checks the wrong password's end.
    void listUploadAndRefuse() {
        auto engine = signIn(address());
        auto events = list(engine, nullptr);
        ASSERT_TRUE(events->failures.empty()) << events->failures[0].description();
        // scan.pdf is a file, so it is not among the titles.
        EXPECT_EQ(events->titles(), (std::vector<std::string>{"A", "b", "c"}));
        // After sorting, the first entry is folder A.
        const auto folderA = events->contents[0][0];

        const auto file = makeFile("scan.pdf", 300000);
        // The name holds non-ASCII letters, spaces and '#'; on disk it arrives decoded, with
        // ".pdf" added.
        auto ends = upload(engine, file, "Überweisung März #2", folderA->engineObject().asString());
        ASSERT_TRUE(ends->failures.empty()) << ends->failures[0].description();
        EXPECT_EQ(ends->done, 1);
        const fs::path arrived = www_ / "dav" / "A" / "Überweisung März #2.pdf";
        ASSERT_TRUE(fs::exists(arrived));
        EXPECT_TRUE(contentOf(arrived) == contentOf(file)) << "the upload arrives byte for byte";
        // Sent again, the file is replaced.
        ends = upload(engine, file, "Überweisung März #2", folderA->engineObject().asString());
        EXPECT_EQ(ends->done, 1);

        // With a wrong password, both the listing and the upload end with 401, and no file is
        // created.
        auto refused = signIn(address(), "anna", "wrong");
        events = list(refused, nullptr);
        ASSERT_EQ(events->failures.size(), 1u);
        EXPECT_EQ(events->failures[0].domain(), "WebDAV client error");
        EXPECT_EQ(events->failures[0].code(), 401);
        ends = upload(refused, file, "refused", "/dav/A/");
        ASSERT_EQ(ends->failures.size(), 1u);
        EXPECT_EQ(ends->failures[0].code(), 401);
        EXPECT_FALSE(fs::exists(www_ / "dav" / "A" / "refused.pdf"));
    }

    folivo::test::TempDir dir_;
    folivo::test::ServerProcess server_;
    fs::path www_;
    int port_ = 0;
};

TEST_F(WebDavServersTest, LighttpdWithBasic) {
    startLighttpd("basic");
    listUploadAndRefuse();
}

TEST_F(WebDavServersTest, LighttpdWithDigest) {
    startLighttpd("digest");
    listUploadAndRefuse();
}

TEST_F(WebDavServersTest, ApacheWithDigest) {
    startApache("digest");
    listUploadAndRefuse();
}

TEST_F(WebDavServersTest, ApacheWithBasic) {
    startApache("basic");
    listUploadAndRefuse();
}

TEST_F(WebDavServersTest, ASelfSignedCertificateNeedsTheSwitchAndOnlyTheFirstOneIsTaken) {
    const fs::path pem = dir_.path() / "server.pem";
    makeCertificate(pem);
    startLighttpd("basic", pem);

    auto engine = signIn(address("https"));
    // With the switch off, the self-signed certificate ends the listing as untrusted.
    engine->setIsSelfSignedCertificate(false);
    auto events = list(engine, nullptr);
    ASSERT_EQ(events->failures.size(), 1u);
    EXPECT_EQ(events->failures[0].code(), NSURLErrorServerCertificateUntrusted);

    // Switched on: the listing goes ahead, and so does an upload that must also sign in.
    engine = signIn(address("https"));
    engine->setIsSelfSignedCertificate(true);
    events = list(engine, nullptr);
    ASSERT_TRUE(events->failures.empty()) << events->failures[0].description();
    EXPECT_EQ(events->titles(), (std::vector<std::string>{"A", "b", "c"}));
    const auto file = makeFile("scan.pdf", 5000);
    // A new engine with no call to setIsSelfSignedCertificate also uploads over TLS after the
    // switched-on listing.
    auto ends = upload(signIn(address("https")), file, "secure", "/dav/b/");
    ASSERT_TRUE(ends->failures.empty()) << ends->failures[0].description();
    EXPECT_TRUE(contentOf(www_ / "dav" / "b" / "secure.pdf") == contentOf(file));

    // The same server with another certificate is refused, saying why.
    server_.stop();
    // Restarting with a new certificate on the same port makes it a different certificate for the
    // same server.
    makeCertificate(pem);
    startLighttpd("basic", pem);
    events = list(signIn(address("https")), nullptr);
    ASSERT_EQ(events->failures.size(), 1u);
    EXPECT_EQ(events->failures[0].code(), NSURLErrorServerCertificateUntrusted);
    // It names what the signed-in form offers: clearing the login, then a new sign-in with the switch on.
    EXPECT_EQ(events->failures[0].localizedDescription(),
              "The server's certificate is not the one accepted before. To accept the new one, tap \"Clear login\" in the "
              "WebDAV settings, then sign in again with \"Self-signed certificate\" on.");
    ends = upload(signIn(address("https")), file, "refused", "/dav/b/");
    ASSERT_EQ(ends->failures.size(), 1u);
    EXPECT_EQ(ends->failures[0].code(), NSURLErrorServerCertificateUntrusted);

    // Clearing the login and signing in again, the switch still on, takes the new one.
    engine->logout();
    events = list(signIn(address("https")), nullptr);
    EXPECT_TRUE(events->failures.empty()) << events->failures[0].description();

    // So does switching off and on, the other road to forget the certificate taken before.
    server_.stop();
    makeCertificate(pem);
    startLighttpd("basic", pem);
    // A third certificate is first refused, then taken after the switch is turned off and on
    // again.
    ASSERT_EQ(list(signIn(address("https")), nullptr)->failures.size(), 1u);
    engine->setIsSelfSignedCertificate(false);
    engine->setIsSelfSignedCertificate(true);
    events = list(signIn(address("https")), nullptr);
    EXPECT_TRUE(events->failures.empty()) << events->failures[0].description();
}

}  // namespace
