#include "apps/demo/file_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/foundation/text.h"

namespace kxdemo {

namespace {

constexpr size_t kMaxRequest = 16 * 1024;

std::string contentType(const std::string& path) {
    auto ends = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (ends(".m3u8")) return "application/vnd.apple.mpegurl";
    if (ends(".ts")) return "video/mp2t";
    if (ends(".mp4")) return "video/mp4";
    if (ends(".m4a")) return "audio/mp4";
    if (ends(".png")) return "image/png";
    if (ends(".jpg")) return "image/jpeg";
    return "application/octet-stream";
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void sendStatus(int fd, int code, const char* text) {
    std::string body = std::to_string(code) + " " + text + "\n";
    std::string head = "HTTP/1.1 " + std::to_string(code) + " " + text +
                       "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    sendAll(fd, (head + body).data(), head.size() + body.size());
}

// "bytes=A-B", "bytes=A-" or "bytes=-N" over a file of `size` bytes; false
// when the range cannot be met.
bool parseRange(const std::string& value, int64_t size, int64_t& first, int64_t& last) {
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) return false;
    const std::string bounds = value.substr(6);
    const size_t dash = bounds.find('-');
    if (dash == std::string::npos) return false;
    auto number = [](const std::string& s, int64_t& out) {
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18) return false;
        out = std::strtoll(s.c_str(), nullptr, 10);
        return true;
    };
    const std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
    if (a.empty()) {
        int64_t n = 0;
        if (!number(b, n) || n == 0) return false;
        first = std::max<int64_t>(0, size - n);
        last = size - 1;
    } else {
        if (!number(a, first)) return false;
        last = size - 1;
        if (!b.empty() && (!number(b, last) || last < first)) return false;
        last = std::min(last, size - 1);
    }
    return first < size;
}

}  // namespace

FileServer::FileServer(std::string root) : root_(std::move(root)) {}

FileServer::~FileServer() { stop(); }

std::string FileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string FileServer::resolve(const std::string& root, const std::string& requestPath) {
    std::string path = requestPath.substr(0, requestPath.find_first_of("?#"));
    if (path.empty() || path[0] != '/') return "";
    path = kxp::percentDecoded(path);
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return "";
    std::stringstream parts(path.substr(1));
    std::string part;
    while (std::getline(parts, part, '/')) {
        // "..", "." and hidden files (the sample maker's stamps) stay private.
        if (part.empty() || part[0] == '.') return "";
    }
    if (path.back() == '/') return "";
    // The real file must still lie inside the real root (no link out of it).
    char realRoot[PATH_MAX], realFile[PATH_MAX];
    const std::string joined = root + path;
    if (!::realpath(root.c_str(), realRoot) || !::realpath(joined.c_str(), realFile)) return "";
    const std::string r = realRoot, f = realFile;
    if (f.size() <= r.size() + 1 || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/') return "";
    return f;
}

bool FileServer::start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why + ": " + std::strerror(errno);
        stop();
        return false;
    };
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return fail("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind 127.0.0.1");
    if (::listen(listener_, 16) != 0) return fail("listen");
    socklen_t len = sizeof addr;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("getsockname");
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) return fail("pipe");
    thread_ = std::thread([this] { serve(); });
    return true;
}

void FileServer::stop() {
    if (thread_.joinable()) {
        char b = 1;
        (void)!::write(wakePipe_[1], &b, 1);
        thread_.join();
    }
    for (int* fd : {&listener_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void FileServer::serve() {
    std::mutex mutex;
    std::set<int> clients;
    std::vector<std::thread> workers;
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // A reader that stops reading does not hold a worker for ever.
        timeval t{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        {
            std::lock_guard<std::mutex> lock(mutex);
            clients.insert(client);
        }
        workers.emplace_back([this, client, &mutex, &clients] {
            answer(client);
            std::lock_guard<std::mutex> lock(mutex);
            clients.erase(client);
            ::close(client);
        });
    }
    {
        // Connections still open end now; their workers see the error.
        std::lock_guard<std::mutex> lock(mutex);
        for (int c : clients) ::shutdown(c, SHUT_RDWR);
    }
    for (auto& w : workers) w.join();
}

void FileServer::answer(int client) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
        if (request.size() > kMaxRequest) return sendStatus(client, 431, "Request Header Fields Too Large");
    }
    std::istringstream lines(request);
    std::string method, target, version;
    lines >> method >> target >> version;
    if (method != "GET" && method != "HEAD") return sendStatus(client, 405, "Method Not Allowed");
    std::string range, line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line != "\r") {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name == "range") {
            range = line.substr(colon + 1);
            range.erase(0, range.find_first_not_of(' '));
            range.erase(range.find_last_not_of("\r ") + 1);
        }
    }
    const bool slow = target.rfind("/slow/", 0) == 0;
    if (slow) target.erase(0, 5);
    const bool flaky = target.rfind("/flaky/", 0) == 0;
    if (flaky) target.erase(0, 6);
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
    if (flaky && flakyCutAtMs_ > 0 && nowMs - flakyCutAtMs_ < flakyOutageMilliseconds)
        return sendStatus(client, 503, "Service Unavailable");
    const bool live = !liveRoot_.empty() && target.rfind("/live/", 0) == 0;
    if (live) target.erase(0, 5);
    const std::string path = resolve(live ? liveRoot_ : root_, target);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return sendStatus(client, 404, "Not Found");
    const int64_t size = st.st_size;
    int64_t first = 0, last = size - 1;
    std::string status = "200 OK";
    if (!range.empty()) {
        if (!parseRange(range, size, first, last)) {
            std::string head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(client, head.data(), head.size());
            return;
        }
        status = "206 Partial Content";
    }
    if (slow && first == 0 && !pause(slowStartMilliseconds)) return;
    // The first answer of a flaky path: slow, and cut.
    const bool cut = flaky && flakyCutAtMs_ == 0 && method == "GET" && range != "bytes=0-0";
    const int64_t length = size == 0 ? 0 : last - first + 1;
    std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType(path) +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n";
    if (!range.empty())
        head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!sendAll(client, head.data(), head.size()) || method == "HEAD") return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    int64_t left = cut ? std::min(length, flakyCutBytes) : length;
    while (left > 0) {
        ssize_t n = ::pread(fd, buf, static_cast<size_t>(std::min<int64_t>(left, sizeof buf)), first);
        if (n <= 0 || !sendAll(client, buf, static_cast<size_t>(n))) break;
        first += n;
        left -= n;
        if (cut && !pause(static_cast<int>(n * 1000 / flakyBytesPerSecond))) break;
    }
    ::close(fd);
    if (cut) {
        flakyCutAtMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    }
}

bool FileServer::pause(int ms) {
    // The stop signal ends the wait early.
    pollfd wake{wakePipe_[0], POLLIN, 0};
    return ::poll(&wake, 1, ms) == 0;
}

}  // namespace kxdemo
