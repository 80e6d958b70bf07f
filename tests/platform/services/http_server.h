/*
 * Listens on a loopback port from construction and answers from a background thread until
 * destruction joins it. The test's thread registers answers with set() while serve() looks them
 * up, so the map is shared under a mutex; the stop flag and the request count are atomics. Each
 * connection carries one request and is closed after its answer, and a path with no answer gets a
 * 404.
 */
#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 for the loader tests: fixed answers by
// path, one connection at a time, counting the requests; an answer may
// leave out its Content-Length.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxtest {

class LoopbackServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        // Goes into the head as it stands, so each header in it must end with its own "\r\n".
        std::string extraHeaders;
        bool sendLength = true;  // false: the body just runs to the close
    };

    LoopbackServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 has the kernel pick a free port; getsockname reads it back for url().
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // An idle thread notices the flag within one 50 ms poll; the socket is closed only after
        // the join, so it is never polled once closed.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    void set(const std::string& path, Answer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[path] = std::move(answer);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_.load(); }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[2048];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            // Counted before the answer goes out, so a client holding its answer finds itself
            // counted.
            ++requests_;
            // Skips "GET " and stops at the next space: "GET /a?b=1 HTTP/1.1" gives "/a?b=1",
            // query included.
            std::string path = req.substr(4, req.find(' ', 4) - 4);
            Answer a{404, "not found", ""};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (answers_.count(path)) a = answers_[path];
            }
            std::string head = "HTTP/1.0 " + std::to_string(a.status) + " X\r\n" +
                               (a.sendLength ? "Content-Length: " + std::to_string(a.body.size()) + "\r\n" : "") +
                               a.extraHeaders + "Connection: close\r\n\r\n";
            std::string out = head + a.body;
            ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::thread thread_;
};

}  // namespace kxtest
