/*
 * Starts an external server program for a test and waits until it accepts connections on a
 * loopback port. start() spawns it with stdin from /dev/null and stdout and stderr appended to a
 * log file. It then tries the port every 20 ms until a connect succeeds, the child exits, or the
 * timeout passes. pid_ holds the child between start and stop and is -1 when there is none. stop()
 * sends SIGTERM, then SIGKILL after 10 s, and the destructor calls it.
 */
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/LocalHTTPServer.h"

extern char** environ;

namespace folivo::test {

namespace {

// A successful connect means something listens; the socket is closed at once.
bool portAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

int ServerProcess::freePort() { return LocalHTTPServer::closedPort(); }

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::vector<std::string>& argv, int port, const std::string& logFile, std::string* error,
                          double timeoutSeconds) {
    // Any earlier child is stopped first, so one object runs at most one process.
    stop();
    // A missing or non-executable path fails before anything is spawned. posix_spawn does not
    // search PATH, so argv[0] must be a path.
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0) {
        if (error) *error = (argv.empty() ? std::string("nothing") : argv[0]) + " is not installed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The dup2 follows the open, so stderr goes to the same log file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    // The pointers point into argv's strings, which outlive the spawn call.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        if (error) *error = argv[0] + " could not start";
        return false;
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (portAnswers(port)) return true;
        int status = 0;
        // A child that exits early is reaped here, and pid_ is reset so stop() has nothing to
        // kill.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (error) *error = argv[0] + " ended before it listened; see " + logFile;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    if (error) *error = argv[0] + " did not listen on port " + std::to_string(port) + "; see " + logFile;
    return false;
}

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // waitpid gives 0 while the child still runs; being reaped or an error ends the wait.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

}  // namespace folivo::test
