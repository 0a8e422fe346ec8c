// The server's Bonjour announcement, resolved by an independent multicast DNS client. The multicast
// traffic stays inside a network namespace of the test's own (only its loopback interface, made
// multicast-capable), so nothing is announced on the machine's real network: the test runs itself
// again inside `unshare -rn` and is skipped where the system refuses such namespaces.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HTTPServer/HTTPServer.h"
#include "httpserver/HTTPClient.h"

namespace {

constexpr const char* kInsideNamespace = "FOLIVO_TEST_IN_NET_NAMESPACE";

struct Run {
    int status = -1;
    std::string output;
};

Run run(const std::string& command) {
    Run result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Resolves NAME._http._tcp.local. on the loopback interface; prints "PORT ADDRESS HOST".
constexpr const char* kResolver = R"PY(
import socket, sys
from zeroconf import IPVersion, Zeroconf
zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
try:
    info = zc.get_service_info("_http._tcp.local.", sys.argv[1] + "._http._tcp.local.", timeout=15000)
    if info is None:
        print("unresolved")
        sys.exit(1)
    print(info.port, ",".join(socket.inet_ntoa(a) for a in info.addresses), info.server)
finally:
    zc.close()
)PY";

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted.push_back(c);
    }
    return quoted + "'";
}

}  // namespace

TEST(BonjourAnnouncement, ResolvedByAnotherClientWithTheServersPort) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    if (!std::getenv(kInsideNamespace)) {
        if (run("/usr/bin/python3 -c 'import zeroconf'").status != 0) {
            GTEST_SKIP() << "python3-zeroconf is not installed for /usr/bin/python3";
        }
        // Debian keeps ip in /usr/sbin, outside an ordinary user's PATH.
        if (run("PATH=$PATH:/usr/sbin:/sbin command -v ip").status != 0) GTEST_SKIP() << "ip (iproute2) is not installed";
        const auto probe = run("unshare -rn true");
        if (probe.status != 0) {
            GTEST_SKIP() << "this system refuses network namespaces to this user (" << probe.output
                         << "); the announcement is not checked";
        }
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::string inside = "PATH=$PATH:/usr/sbin:/sbin && ip link set lo up && ip link set lo multicast on && "
                                   "ip route add 224.0.0.0/4 dev lo && exec " +
                                   shellQuoted(self.string()) + " --gtest_filter=" + filter;
        const auto child = run(std::string(kInsideNamespace) + "=1 timeout 120 unshare -rn sh -c " + shellQuoted(inside));
        EXPECT_EQ(child.status, 0) << child.output;
        return;
    }

    HTTPServer::Options options;
    options.listenAddress = "127.0.0.1";
    options.bonjourType = "_http._tcp.";
    options.bonjourName = "Folivo Test Device";
    HTTPServer server(options);
    server.setHandler([](const HTTPRequest&, const std::shared_ptr<HTTPResponder>& responder) {
        responder->respond(HTTPResponse::withBody(200, "hello", "text/plain"));
    });
    ASSERT_TRUE(server.start());
    ASSERT_EQ(server.bonjourName(), "Folivo Test Device") << "no responder took the announcement";

    const auto resolved = run("/usr/bin/python3 -c " + shellQuoted(kResolver) + " " + shellQuoted(server.bonjourName()));
    ASSERT_EQ(resolved.status, 0) << resolved.output;
    unsigned port = 0;
    char address[64] = {}, host[256] = {};
    ASSERT_EQ(std::sscanf(resolved.output.c_str(), "%u %63s %255s", &port, address, host), 3) << resolved.output;
    EXPECT_EQ(port, server.port());
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_STREQ(host, "Folivo-Test-Device.local.");
    // What was found is the server itself.
    EXPECT_EQ(folivo::test::rawGet(static_cast<int>(port), "/").body, "hello");

    // Stopping withdraws the name with the server.
    server.stop();
    EXPECT_EQ(server.bonjourName(), "");
    server.stop();
}
