// A 100 MB export file sent to lighttpd's WebDAV (Basic over http, so the client meets a challenge
// first) and to pyftpdlib (a login), both on 127.0.0.1, by the connectors' clients and by `curl -T`
// to the same servers. Each figure is bytes per second of real time; "peak_rss_growth_MB" is how far
// the process's resident set rose above where it stood before the upload (the clients stream the
// file, so it does not grow with it).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Dispatch/Dispatch.h"
#include "bench/support/MemoryPeak.h"
#include "plugins/ftp/FTPClient.h"
#include "plugins/webdav/WebDavClient.h"
#include "support/ServerProcess.h"

namespace fs = std::filesystem;

namespace {

// 100 × 1024 × 1024 = 104,857,600 bytes, a whole number of the 1 MiB blocks written below, so the
// file on disk is exactly the size that reportThroughput counts for each upload.
constexpr std::size_t kFileBytes = 100 * 1024 * 1024;
constexpr const char* kLogin = "anna";
constexpr const char* kPassword = "secret";

// Holds the temporary tree, the test file and both server processes for the whole run; built once,
// on the first call to servers(), so the first benchmark also pays for writing the file and
// starting the servers.
struct UploadServers {
    fs::path root = fs::temp_directory_path() / ("bench-upload-" + std::to_string(::getpid()));
    fs::path file = root / "export.pdf";
    folivo::test::ServerProcess lighttpd;
    folivo::test::ServerProcess ftp;
    int webDavPort = 0;
    int ftpPort = 0;
    // Filled by ServerProcess::start when a server does not come up; the benchmarks show it when
    // they skip.
    std::string error;

    UploadServers() {
        fs::create_directories(root / "www" / "dav");
        fs::create_directories(root / "ftp");
        {
            std::ofstream out(file, std::ios::binary);
            std::string block(1 << 20, '\0');
            // Each byte is i·31 mod 251, so values run 0..250 and vary along the block; for
            // example, i = 9 gives 279 % 251 = 28.
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 % 251);
            // 104,857,600 / 1,048,576 = 100 blocks.
            for (std::size_t i = 0; i < kFileBytes / block.size(); ++i) out << block;
        }
        std::ofstream(root / "htpasswd") << kLogin << ":" << kPassword << "\n";
        webDavPort = folivo::test::ServerProcess::freePort();
        const fs::path config = root / "lighttpd.conf";
        // The config turns mod_webdav on and makes it writable so that PUT is accepted, and
        // applies Basic auth from the plain user file to every path under "/".
        std::ofstream(config) << "server.document-root = \"" << (root / "www").string() << "\"\n"
                              << "server.bind = \"127.0.0.1\"\nserver.port = " << webDavPort << "\n"
                              << "server.errorlog = \"" << (root / "error.log").string() << "\"\n"
                              << "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\")\n"
                              << "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n"
                              << "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"" << (root / "htpasswd").string() << "\"\n"
                              << "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"files\", \"require\" => \"valid-user\"))\n";
        // When lighttpd fails, FTP is never started, so ready() stays false and every benchmark
        // skips with the message left in error.
        if (!lighttpd.start({"/usr/sbin/lighttpd", "-D", "-f", config.string()}, webDavPort, (root / "lighttpd.log").string(), &error))
            return;
        ftpPort = folivo::test::ServerProcess::freePort();
        // pyftpdlib's -u/-P set the single login, -d its home directory and -w gives it write
        // permission, without which STOR would be refused.
        ftp.start({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(ftpPort), "-d", (root / "ftp").string(),
                   "-u", kLogin, "-P", kPassword, "-w"},
                  ftpPort, (root / "ftp.log").string(), &error);
    }
    // Runs at program exit, when the static in servers() is destroyed: both servers are stopped
    // before their directory is removed, and the error_code keeps removal failures from throwing.
    ~UploadServers() {
        lighttpd.stop();
        ftp.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    bool ready() const { return lighttpd.isRunning() && ftp.isRunning(); }
    std::string webDavAddress() const { return "http://127.0.0.1:" + std::to_string(webDavPort) + "/dav"; }
    std::string ftpAddress() const { return "ftp://127.0.0.1:" + std::to_string(ftpPort); }
};

UploadServers& servers() {
    static UploadServers shared;
    return shared;
}

// Every callback sets ended, so the wait in the benchmark returns on any outcome; failure is set
// only on the error paths and, when not empty, makes the benchmark skip.
struct WebDavBenchDelegate : WebDavClientDelegate {
    bool ended = false;
    std::string failure;
    void webDavClientDidListPath(WebDavClient&, const std::string&, const WebDavMultistatus&) override { ended = true; }
    void webDavClientCouldNotReadListing(WebDavClient&, const std::string&) override { ended = true; }
    void webDavClientRequestFailedWithStatusCode(WebDavClient&, bool, long status) override {
        ended = true;
        failure = "status " + std::to_string(status);
    }
    void webDavClientListingFailedWithError(WebDavClient&, const NSError& error) override {
        ended = true;
        failure = error.description();
    }
    void webDavClientDidUploadFile(WebDavClient&, const std::string&) override { ended = true; }
    void webDavClientCouldNotReadUploadAnswer(WebDavClient&, const std::string&) override {
        ended = true;
        failure = "the answer could not be read";
    }
    void webDavClientUploadFailedWithError(WebDavClient&, const NSError& error) override {
        ended = true;
        failure = error.description();
    }
};

struct FTPBenchDelegate : FTPClientDelegate {
    bool ended = false;
    std::string failure;
    void ftpClientDidListDirectory(FTPClient&, const std::vector<FTPListingEntry>&, const std::string&, const std::string&) override {
        ended = true;
    }
    void ftpClientDidUploadFile(FTPClient&) override { ended = true; }
    void ftpClientRequestFailed(FTPClient&, bool, const NSError& error) override {
        ended = true;
        failure = error.description();
    }
};

// SetBytesProcessed is divided by the measured time, which is real time here, to give bytes per
// second; with 3 iterations it counts 314,572,800 bytes.
void reportThroughput(benchmark::State& state, long peakGrowthKilobytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakGrowthKilobytes) / 1024.0;
}

void BM_WebDavClientPut(benchmark::State& state) {
    auto& shared = servers();
    if (!shared.ready()) return state.SkipWithError(("servers did not start: " + shared.error).c_str());
    long growth = 0;
    for (auto _ : state) {
        auto client = std::make_shared<WebDavClient>(shared.webDavAddress(), kLogin, kPassword, false);
        auto delegate = std::make_shared<WebDavBenchDelegate>();
        client->setDelegate(delegate);
        // Read before the reset: clear_refs then restarts VmHWM from the current resident set, and
        // the difference is the rise during this upload alone. For example, before = 50,000 KB and
        // peak = 58,192 KB give 8,192 KB, reported as 8 MB.
        const long before = bench::residentKilobytes();
        bench::resetPeakResident();
        client->uploadFile(shared.file, "client.pdf", "/");
        // The clients report on the main queue, so the main run loop must turn until the delegate
        // sees an end.
        RunLoop::main().runUntil([&] { return delegate->ended; }, 600);
        // Keeps the largest rise over all iterations, not the last one.
        growth = std::max(growth, bench::peakResidentKilobytes() - before);
        // Returning leaves the loop early and skips reportThroughput, so a failed run reports no
        // throughput.
        if (!delegate->failure.empty()) return state.SkipWithError(delegate->failure.c_str());
    }
    reportThroughput(state, growth);
}

void BM_FTPClientStor(benchmark::State& state) {
    auto& shared = servers();
    if (!shared.ready()) return state.SkipWithError(("servers did not start: " + shared.error).c_str());
    long growth = 0;
    for (auto _ : state) {
        auto client = std::make_shared<FTPClient>(shared.ftpAddress(), kLogin, kPassword);
        auto delegate = std::make_shared<FTPBenchDelegate>();
        client->setDelegate(delegate);
        const long before = bench::residentKilobytes();
        bench::resetPeakResident();
        client->uploadFile(shared.file, "client.pdf", "/");
        RunLoop::main().runUntil([&] { return delegate->ended; }, 600);
        growth = std::max(growth, bench::peakResidentKilobytes() - before);
        if (!delegate->failure.empty()) return state.SkipWithError(delegate->failure.c_str());
    }
    reportThroughput(state, growth);
}

// curl's own command line, for the figure to compare with: the same file, server and login.
void runCurl(benchmark::State& state, const std::vector<std::string>& arguments) {
    // A fresh curl process for each iteration; its start-up falls inside the timed real time, as
    // it would on a command line.
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<char*> argv;
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            // Only stdout is sent away, so the server's reply body does not mix with the benchmark
            // table; -sS still lets curl print its errors on stderr.
            std::freopen("/dev/null", "w", stdout);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("curl failed");
    }
    // Growth is 0 because the upload runs in the child process, whose memory is not measured here.
    reportThroughput(state, 0);
}

void BM_CurlPutWebDav(benchmark::State& state) {
    auto& shared = servers();
    if (!shared.ready()) return state.SkipWithError(("servers did not start: " + shared.error).c_str());
    // -f makes curl exit with a non-zero status on an HTTP error status, so a refused PUT shows as
    // a skip and not as a fast upload.
    runCurl(state, {"/usr/bin/curl", "-sS", "-f", "-u", std::string(kLogin) + ":" + kPassword, "-T", shared.file.string(),
                    shared.webDavAddress() + "/curl.pdf"});
}

void BM_CurlStorFTP(benchmark::State& state) {
    auto& shared = servers();
    if (!shared.ready()) return state.SkipWithError(("servers did not start: " + shared.error).c_str());
    runCurl(state, {"/usr/bin/curl", "-sS", "-u", std::string(kLogin) + ":" + kPassword, "-T", shared.file.string(),
                    shared.ftpAddress() + "/curl.pdf"});
}

// Three fixed iterations instead of letting the library choose a count, since each iteration moves
// 100 MB; each client is followed by curl against the same server.
BENCHMARK(BM_WebDavClientPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlPutWebDav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FTPClientStor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlStorFTP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // This thread runs the main queue, where the clients report.
    dispatch_get_main_queue();
    // Initialize removes the library's own flags from argv before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
