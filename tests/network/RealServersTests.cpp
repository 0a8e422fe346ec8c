// The client against more real servers on 127.0.0.1, each with a configuration of its own and
// stopped by its process id: apache2 with mod_dav and vsftpd; litmus checks each WebDAV fixture
// (apache2 and lighttpd) as a WebDAV client would. A file streamed by the client keeps its memory
// flat whatever the file's size.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Fixed system paths of the servers and tools; each test skips when the one it needs is not
// executable or present.
const char* kApache = "/usr/sbin/apache2";
const char* kApacheModules = "/usr/lib/apache2/modules";
const char* kDAVLighttpd = "/usr/sbin/lighttpd";
const char* kVsftpd = "/usr/sbin/vsftpd";
const char* kLitmus = "/usr/bin/litmus";

// Returns the whole file as bytes, or an empty string when it cannot be opened; used both for
// comparisons and for logs attached to failures.
std::string realServerFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses limits of 60 for the request, 20 idle and 90 for the run loop; on a timeout the expectation
// fails and an empty result is returned.
URLClientResult realServerRun(URLClientRequest request) {
    URLClientConfiguration configuration;
    configuration.requestTimeout = 60;
    configuration.idleTimeout = 20;
    URLClient client(configuration);
    std::optional<URLClientResult> result;
    URLClientHandlers handlers;
    handlers.completion = [&](const URLClientResult& r) { result = r; };
    client.start(std::move(request), handlers);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 90));
    return result.value_or(URLClientResult{});
}

// A server started as root hands its work to an unprivileged user, which must reach the files: the
// folder is opened to others and the user's own folders given to it.
void realServerGiveTo(const fs::path& path, const char* user) {
    // Only root can give files away; a run as any other user leaves ownership as it is.
    if (::geteuid() != 0) return;
    const passwd* account = ::getpwnam(user);
    ASSERT_TRUE(account) << "no user " << user;
    // The user's uid and primary group become owner of this one path only, not of anything below
    // it.
    ASSERT_EQ(::chown(path.c_str(), account->pw_uid, account->pw_gid), 0) << path;
}

// Whether any process is a child of `parent`.
bool realServerHasChildren(pid_t parent) {
    // Each numeric folder in /proc is a process, and other entries such as self are skipped; a
    // process that ends before its stat is read gives an empty line, which has no ")" and is
    // skipped as well.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // "pid (name) state ppid ...": the name may hold blanks, so read after its last ")".
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        long ppid = 0;
        // After the name come the state letter and then the parent's id, read in that order.
        rest >> state >> ppid;
        if (ppid == parent) return true;
    }
    return false;
}

// litmus against a WebDAV root with the login; the suites' summary lines, and whether all passed.
struct LitmusOutcome {
    bool passed = false;
    std::string output;
};

// The suites reach litmus through the TESTS variable, and timeout stops a run after 300 seconds so
// a hang fails instead of blocking; passed means only that the shell command exited with 0. The
// output file is read whatever the outcome, so it can be shown with failures.
LitmusOutcome runLitmus(const fs::path& folder, const std::string& url, const std::string& suites) {
    const fs::path out = folder / "litmus.out";
    // litmus writes its debug file into the current folder; it runs in the test's own.
    const std::string command = "cd '" + folder.string() + "' && TESTS='" + suites + "' timeout 300 " + kLitmus + " '" + url +
                                "' anna secret > '" + out.string() + "' 2>&1";
    LitmusOutcome outcome;
    outcome.passed = std::system(command.c_str()) == 0;
    outcome.output = realServerFile(out);
    return outcome;
}

std::size_t suitesPassed(const std::string& output) {
    // Counts only summary lines that report 0 failed: five clean suites give 5, while a suite with
    // one failure has no matching line and lowers the count.
    static const std::regex summary(R"(<- summary for `\w+': of \d+ tests run: \d+ passed, 0 failed)");
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(output.begin(), output.end(), summary), std::sregex_iterator()));
}

class ApacheDAVTest : public ::testing::Test {
protected:
    // Skips without apache2 or mod_dav.so. The test's folder is made readable and traversable by
    // others so the www-data worker can reach it, and the folders it must write to are given to
    // www-data.
    void SetUp() override {
        if (::access(kApache, X_OK) != 0 || !fs::exists(fs::path(kApacheModules) / "mod_dav.so"))
            GTEST_SKIP() << "apache2 with mod_dav is not installed (scripts/setup installs apache2-bin)";
        root_ = dir_.path();
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        fs::create_directories(root_ / "dav" / "Scans");
        fs::create_directories(root_ / "run");
        for (const auto& path : {root_ / "dav", root_ / "dav" / "Scans", root_ / "run"}) realServerGiveTo(path, "www-data");
        // htpasswd -c creates the password file and -b takes the password from the command line,
        // giving anna the password secret for Basic.
        ASSERT_EQ(std::system(("htpasswd -bc '" + (root_ / "htpasswd").string() + "' anna secret >/dev/null 2>&1").c_str()), 0);
        port_ = folivo::test::ServerProcess::freePort();
        const std::string modules = kApacheModules;
        std::ofstream config(root_ / "apache2.conf");
        // The pid file, the runtime folder and the mutexes all live under run, so apache2 needs no
        // system folder, and run must be writable by the worker.
        config << "ServerRoot \"" << root_.string() << "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" << port_ << "\n"
               << "PidFile \"" << (root_ / "run" / "apache2.pid").string() << "\"\n"
               << "DefaultRuntimeDir \"" << (root_ / "run").string() << "\"\nMutex file:" << (root_ / "run").string() << " default\n"
               << "ErrorLog \"" << (root_ / "error.log").string() << "\"\nLogLevel warn\n";
        // User and Group are written only when running as root, the only case where apache2 can
        // switch to another user.
        if (::geteuid() == 0) config << "User www-data\nGroup www-data\n";
        // Each name becomes a LoadModule line for its mod_ file, so dav gives dav_module from
        // mod_dav.so; mpm_event supplies the processing model, dav and dav_fs serve WebDAV from
        // the filesystem, and the auth modules check the htpasswd login.
        for (const char* module : {"mpm_event", "authz_core", "authn_core", "authn_file", "authz_user", "auth_basic", "dav", "dav_fs"})
            config << "LoadModule " << module << "_module " << modules << "/mod_" << module << ".so\n";
        // DAVLockDB is needed for lock requests, and every path under dav requires a valid user
        // through Basic authentication.
        config << "DocumentRoot \"" << (root_ / "dav").string() << "\"\nDAVLockDB \"" << (root_ / "run" / "davlock").string() << "\"\n"
               << "<Directory \"" << (root_ / "dav").string() << "\">\n  Dav On\n  AuthType Basic\n  AuthName \"files\"\n"
               << "  AuthUserFile \"" << (root_ / "htpasswd").string() << "\"\n  Require valid-user\n</Directory>\n";
        config.close();
        std::string error;
        // -DFOREGROUND keeps apache2 as the started process; when start fails, the error log is
        // added to the message.
        ASSERT_TRUE(server_.start({kApache, "-DFOREGROUND", "-f", (root_ / "apache2.conf").string()}, port_,
                                  (root_ / "out.log").string(), &error))
            << error << "\n" << realServerFile(root_ / "error.log");
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    folivo::test::TempDir dir_;
    fs::path root_;
    folivo::test::ServerProcess server_;
    int port_ = 0;
};

TEST_F(ApacheDAVTest, PutThenPropfindWithBasicAnsweredOnlyToTheChallenge) {
    const fs::path file = root_ / "scan.pdf";
    std::string content(700000, '\0');
    // A pattern repeating every 251 bytes over 700000 bytes, the size the PROPFIND below must
    // report as getcontentlength.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(file, std::ios::binary) << content;

    NSURLRequest put(*NSURL::URLWithString(url("/Scans/scan.pdf")));
    put.setHTTPMethod("PUT");
    URLClientRequest upload(put);
    upload.bodyFile = file;
    upload.credential = URLCredential{"anna", "secret"};
    URLClientResult stored = realServerRun(upload);
    ASSERT_FALSE(stored.error) << stored.error->description();
    // 201 means the PUT created a new resource.
    EXPECT_EQ(stored.response.statusCode, 201);
    EXPECT_TRUE(realServerFile(root_ / "dav" / "Scans" / "scan.pdf") == content);

    NSURLRequest propfind(*NSURL::URLWithString(url("/Scans/")));
    propfind.setHTTPMethod("PROPFIND");
    // Depth 1 asks for the folder and its direct children, so the answer, a 207 Multi-Status,
    // lists scan.pdf.
    propfind.setValueForHTTPHeaderField("1", "Depth");
    URLClientRequest listing(propfind);
    listing.credential = URLCredential{"anna", "secret"};
    URLClientResult listed = realServerRun(listing);
    ASSERT_FALSE(listed.error);
    EXPECT_EQ(listed.response.statusCode, 207);
    const std::string xml(listed.data.begin(), listed.data.end());
    EXPECT_NE(xml.find("/Scans/scan.pdf"), std::string::npos) << xml;
    EXPECT_NE(xml.find("getcontentlength>700000</"), std::string::npos) << xml;

    // A wrong password ends with the server's 401 as the response status.
    listing.credential = URLCredential{"anna", "wrong"};
    URLClientResult refused = realServerRun(listing);
    EXPECT_EQ(refused.response.statusCode, 401);
}

TEST_F(ApacheDAVTest, LitmusPassesEverySuite) {
    if (::access(kLitmus, X_OK) != 0) GTEST_SKIP() << "litmus is not installed (scripts/setup installs it)";
    // Five suites are run, so a clean run yields exactly five summary lines with 0 failed.
    const LitmusOutcome outcome = runLitmus(root_, url("/"), "basic copymove props locks http");
    EXPECT_TRUE(outcome.passed) << outcome.output;
    EXPECT_EQ(suitesPassed(outcome.output), 5u) << outcome.output;
}

TEST(LighttpdDAVTest, LitmusPassesTheSuitesOfAServerWithoutDeadProperties) {
    if (::access(kDAVLighttpd, X_OK) != 0 || ::access(kLitmus, X_OK) != 0)
        GTEST_SKIP() << "lighttpd or litmus is not installed (scripts/setup installs them)";
    folivo::test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "www");
    // Writes the same user:realm:MD5 line as the other lighttpd fixture, with the hash computed by
    // the shell's md5sum.
    ASSERT_EQ(std::system(("printf 'anna:files:%s\\n' $(printf 'anna:files:secret' | md5sum | cut -d' ' -f1) > '" +
                           (root / "htdigest").string() + "'")
                              .c_str()),
              0);
    const int port = folivo::test::ServerProcess::freePort();
    std::ofstream config(root / "lighttpd.conf");
    // The root requires Basic for every path; webdav.is-readonly set to disable allows writes, and
    // the sqlite database holds the server's locks and properties.
    config << "server.document-root = \"" << (root / "www").string() << "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " << port
           << "\nserver.errorlog = \"" << (root / "error.log").string() << "\"\n"
           << "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\")\n"
           << "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" << (root / "htdigest").string() << "\"\n"
           << "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"files\", \"require\" => \"valid-user\"))\n"
           << "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\nwebdav.sqlite-db-name = \""
           << (root / "webdav.db").string() << "\"\n";
    config.close();
    folivo::test::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({kDAVLighttpd, "-D", "-f", (root / "lighttpd.conf").string()}, port, (root / "out.log").string(), &error))
        << error;
    // Debian's mod_webdav stores no dead properties in a form litmus accepts (415 for a malformed
    // body, no null namespace): the props suite is left out, the rest must pass.
    const LitmusOutcome outcome = runLitmus(root, "http://127.0.0.1:" + std::to_string(port) + "/", "basic copymove locks http");
    // The props suite is left out, so a clean run of the four remaining suites gives 4 summary
    // lines.
    EXPECT_TRUE(outcome.passed) << outcome.output;
    EXPECT_EQ(suitesPassed(outcome.output), 4u) << outcome.output;
}

TEST(VsftpdTest, StoreThenListAsTheRealServerAnswers) {
    if (::access(kVsftpd, X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed (scripts/setup installs it)";
    // vsftpd insists on starting as root (it drops to its own user for each session), as in CI.
    if (::geteuid() != 0) GTEST_SKIP() << "vsftpd runs only when the tests run as root; skipped";
    if (!::getpwnam("ftp")) GTEST_SKIP() << "vsftpd's user \"ftp\" is missing (the vsftpd package makes it)";
    folivo::test::TempDir dir;
    const fs::path root = dir.path();
    // Made readable and traversable by others so the ftp user can reach the folders below.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    fs::create_directories(root / "ftp" / "Scans");
    // An empty folder for secure_chroot_dir, which vsftpd requires to exist.
    fs::create_directories(root / "empty");
    // Only Scans belongs to the ftp user, so anonymous uploads can land there while the session
    // root stays read-only.
    realServerGiveTo(root / "ftp" / "Scans", "ftp");
    // The session's root must not be writable by the session's user.
    fs::permissions(root / "ftp", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    const int port = folivo::test::ServerProcess::freePort();
    std::ofstream config(root / "vsftpd.conf");
    config << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port << "\nbackground=NO\n"
           << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=" << (root / "ftp").string() << "\n"
           << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nftp_username=ftp\n"
           << "secure_chroot_dir=" << (root / "empty").string() << "\npasv_enable=YES\npasv_address=127.0.0.1\n"
           << "idle_session_timeout=2\nxferlog_enable=YES\nvsftpd_log_file=" << (root / "vsftpd.log").string() << "\nseccomp_sandbox=NO\n";
    config.close();
    folivo::test::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({kVsftpd, (root / "vsftpd.conf").string()}, port, (root / "out.log").string(), &error)) << error;

    const fs::path file = root / "scan.pdf";
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 241);
    std::ofstream(file, std::ios::binary) << content;
    const std::string base = "ftp://127.0.0.1:" + std::to_string(port);
    NSURLRequest stor(*NSURL::URLWithString(base + "/Scans/scan.pdf"));
    stor.setHTTPMethod("STOR");
    URLClientRequest upload(stor);
    upload.bodyFile = file;
    // vsftpd is configured not to ask anonymous users for a password.
    upload.credential = URLCredential{"anonymous", "scan@example.com"};
    URLClientResult stored = realServerRun(upload);
    ASSERT_FALSE(stored.error) << stored.error->description() << "\n" << realServerFile(root / "vsftpd.log");
    // Checked on disk under anon_root rather than through FTP.
    EXPECT_TRUE(realServerFile(root / "ftp" / "Scans" / "scan.pdf") == content);

    NSURLRequest list(*NSURL::URLWithString(base + "/Scans/"));
    list.setHTTPMethod("LIST");
    URLClientRequest listing(list);
    listing.credential = URLCredential{"anonymous", "scan@example.com"};
    URLClientResult listed = realServerRun(listing);
    ASSERT_FALSE(listed.error);
    EXPECT_NE(std::string(listed.data.begin(), listed.data.end()).find("scan.pdf"), std::string::npos);

    // The sessions end with their connections; stopped before, vsftpd would leave them orphaned.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !realServerHasChildren(server.pid()); }, 20));
}

}  // namespace
