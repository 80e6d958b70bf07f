#pragma once
// Starts tools/fault_server.py on a loopback port for one test and stops it
// at the end. The server also exits on its own when this process dies.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kxtest {

class FaultServer {
public:
    // Serves `root`; lifetime in seconds; on `port` (0: a free one).
    explicit FaultServer(const std::string& root, int lifetime = 120, int port = 0) {
        const char* src = std::getenv("KX_SOURCE_DIR");
        std::string script = std::string(src ? src : ".") + "/tools/fault_server.py";
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string life = std::to_string(lifetime), portText = std::to_string(port);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("python3", "python3", script.c_str(), root.c_str(), "--lifetime", life.c_str(), "--port",
                   portText.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        // The first line is the port.
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(fds[0]);
        port_ = std::atoi(line.c_str());
    }
    ~FaultServer() { stop(); }
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + (path.empty() || path[0] != '/' ? "/" : "") + path;
    }
    // Ends the server; its port then refuses connections.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace kxtest
