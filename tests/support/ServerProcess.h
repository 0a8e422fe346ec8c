#pragma once
// A server program run by a test on 127.0.0.1 with a configuration of its own: started in the
// foreground, awaited until its port answers, and stopped by its process id when the object goes
// (the end of the test, also after a failed assertion), never by its name.

#include <string>
#include <sys/types.h>
#include <vector>

namespace folivo::test {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts `argv` (argv[0] a full path) with its output in `logFile` and waits up to
    // `timeoutSeconds` for 127.0.0.1:`port` to take connections. False, with the reason in `error`,
    // when it could not start or never listened (it is then stopped).
    bool start(const std::vector<std::string>& argv, int port, const std::string& logFile, std::string* error,
               double timeoutSeconds = 30);
    // SIGTERM, then SIGKILL when it has not ended within a few seconds; waits for it.
    void stop();
    bool isRunning() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // A port on 127.0.0.1 that was free a moment ago.
    static int freePort();

private:
    pid_t pid_ = -1;
};

}  // namespace folivo::test
