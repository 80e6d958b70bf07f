#pragma once
// What the FFmpeg engine's tests share: sample paths, a file that is no
// media, and a loopback server that takes connections and never answers.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace kxe::test {

// KX_SAMPLES_DIR, else the default folder under KX_SOURCE_DIR (the test
// environment may carry only the first of its variables).
inline std::string samplePath(const std::string& name) {
    if (const char* dir = std::getenv("KX_SAMPLES_DIR")) return std::string(dir) + "/" + name;
    const char* src = std::getenv("KX_SOURCE_DIR");
    return std::string(src ? src : ".") + "/build/samples/" + name;
}

// A file of bytes no demuxer takes (no text either: FFmpeg renders text).
inline std::string notMediaPath() {
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kx_not_media_" +
                       std::to_string(::getpid()) + ".bin";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) & 0xff));
    return path;
}

// Listens on 127.0.0.1 and never accepts: a connection completes in the
// kernel's backlog and the request is never answered.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) return;
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stalled.mp4"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// tools/fault_server.py serving the samples folder, for the engine's
// network paths. port() is 0 when it could not start.
class FaultServer {
public:
    FaultServer() {
        const char* src = std::getenv("KX_SOURCE_DIR");
        std::string script = std::string(src ? src : ".") + "/tools/fault_server.py";
        std::string root = samplePath("");
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("python3", "python3", script.c_str(), root.c_str(), "--lifetime", "120", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char ch;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
    }
    ~FaultServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Engine tests run on the real clock, with the null audio sink.
inline void useRealClock() {
    ::setenv("KX_AUDIO", "null", 0);
    kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());
}

}  // namespace kxe::test
