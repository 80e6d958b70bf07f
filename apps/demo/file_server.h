#pragma once
// A tiny HTTP/1.1 file server on the loopback interface, for the demo's
// network items: GET and HEAD of the files below one folder, with byte
// ranges (the engine seeks with them). One thread, one connection at a
// time, closed after each answer.
//
// A path under "/slow/" names the same file as without that prefix, but its
// first bytes come only after slowStartSeconds: a slow network, so that a
// cover has time to show before the first picture.
//
// A path under "/flaky/" is a server in trouble: the first answer comes at
// flakyBytesPerSecond and is cut after flakyCutBytes, then every request is
// answered 503 for flakyOutageMilliseconds; after that the file is served
// as usual.
//
// A path under "/live/" names a file of the live folder instead (the live
// stream's playlist and segments), when one is set.
//
// Only 127.0.0.1 is bound. A path is decoded once and refused when it holds
// "..", a backslash, a NUL or a hidden component, so nothing outside the
// folder is ever opened; symbolic links are not followed out of it either.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kxdemo {

class FileServer {
public:
    static constexpr int slowStartMilliseconds = 1500;
    static constexpr int64_t flakyBytesPerSecond = 200000;
    static constexpr int64_t flakyCutBytes = 300000;
    static constexpr int flakyOutageMilliseconds = 6000;

    explicit FileServer(std::string root);
    ~FileServer();  // stops the thread
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // The folder "/live/" serves; before start().
    void setLiveFolder(std::string folder) { liveRoot_ = std::move(folder); }
    // Binds an ephemeral port and starts serving; false with the reason.
    bool start(std::string* error = nullptr);
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:PORT/" + path.
    std::string url(const std::string& path) const;

    // The file a request path names below root, or "" when it is refused
    // (exposed for tests).
    static std::string resolve(const std::string& root, const std::string& requestPath);

private:
    void serve();
    void answer(int client);
    // Waits `ms` unless the server stops meanwhile; false when it stops.
    bool pause(int ms);

    std::string root_;
    std::string liveRoot_;
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    // The server thread's: when the flaky answer was cut (0: not yet).
    int64_t flakyCutAtMs_ = 0;
};

}  // namespace kxdemo
