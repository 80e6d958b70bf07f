/*
 * Sorts out inputs that should not, or could not, be opened, and puts an ErrorCode to the reason.
 * Local paths are judged from their file type alone, apart from character devices, which are
 * opened briefly and polled. Network addresses are judged by connecting anew: one function sends a
 * small HTTP request and follows its redirects, the other merely tries the TCP connection. The
 * string helpers serve both sides, since the scheme decides whether an address is a path and
 * whether a redirect is relative. No state is kept between calls.
 */
#include "engine/ffmpeg/input_checks.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {
#include <libavutil/time.h>
}

#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/input.h"

namespace kxe::ff {

namespace {

// FFmpeg's http gives up after this many redirects.
constexpr int kMaxRedirects = 8;

}  // namespace

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "http" for "http://x", "" for a plain path.
std::string schemeOf(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
        ++i;
    // A scheme needs at least two characters before the colon, so "C:/a.mp3" stops at i = 1 and
    // counts as a path, as does "a/b:c", where the slash ends the scan.
    if (i < 2 || i >= url.size() || url[i] != ':') return "";  // "C:" style and bare paths
    return lowerAscii(url.substr(0, i));
}

std::string trimSpaces(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}


std::string localPathOf(const std::string& url) {
    std::string scheme = schemeOf(url);
    if (scheme.empty()) return url;
    if (scheme != "file") return "";
    return url.substr(5);  // FFmpeg's file protocol takes the rest as the path
}

LocalCheck checkLocalInput(const std::string& path) {
    struct stat st {};
    // stat follows links, so the type tested below is the target's. Failures other than a loop,
    // such as a missing file, raise no objection here.
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP) return {ErrorCode::IoSymlinkLoop, path + ": too many levels of symbolic links (a symlink loop)"};
        return {};
    }
    switch (st.st_mode & S_IFMT) {
        case S_IFREG:
        case S_IFBLK: return {};
        case S_IFDIR: return {ErrorCode::IoIsDirectory, path + " is a folder, not a media file"};
        case S_IFIFO: return {ErrorCode::IoNamedPipe, path + " is a named pipe (FIFO); it is not opened, as it could block"};
        case S_IFSOCK: return {ErrorCode::IoSocketFile, path + " is a socket, not a media file"};
        case S_IFCHR: {
            // O_NONBLOCK keeps the open from waiting on the device, and the zero time-out makes
            // poll answer at once. POLLHUP counts as ready because a read then returns instead of
            // blocking.
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return {};  // the open says why
            pollfd p{fd, POLLIN, 0};
            bool ready = poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP));
            close(fd);
            if (ready) return {};
            return {ErrorCode::IoDeviceNotReadable, path + " is a device with nothing to read"};
        }
        default: return {ErrorCode::IoDeviceNotReadable, path + " is not a file the engine can read"};
    }
}

// Each pass makes one request on a fresh connection and either returns a code or replaces `url`
// with the redirect's target. `headers` must be empty or complete lines ending in CRLF, because
// the request adds only the blank line that ends the block.
ErrorCode diagnoseHttp(std::string url, const std::string& headers, const AVIOInterruptCB* cb, int64_t timeoutUs,
                       const AVDictionary* tls) {
    // Hop 0 is the original address, so up to nine requests are made: the first and eight
    // redirects.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        char proto[16], auth[256], host[256], path[4096];
        int port = -1;
        av_url_split(proto, sizeof proto, auth, sizeof auth, host, sizeof host, &port, path, sizeof path, url.c_str());
        std::string scheme = lowerAscii(proto);
        if ((scheme != "http" && scheme != "https") || !host[0]) return ErrorCode::IoUnspecified;
        if (port < 0) port = scheme == "https" ? 443 : 80;
        std::string target = std::string(scheme == "https" ? "tls" : "tcp") + "://" + host + ":" + std::to_string(port);
        Dict opts;
        if (timeoutUs > 0) opts.set("timeout", timeoutUs);
        // Only the certificate settings are copied from the caller's dictionary, so a TLS
        // connection here is checked under the same ones.
        for (const char* key : {"tls_verify", "ca_file"})
            if (const AVDictionaryEntry* e = av_dict_get(tls, key, nullptr, 0)) opts.set(key, e->value);
        AVIOContext* raw = nullptr;
        int err = avio_open2(&raw, target.c_str(), AVIO_FLAG_READ_WRITE, cb, opts.addr());
        OpenedIoPtr io(raw);
        if (err < 0) {
            ErrorCode code = errorFromAv(err);
            // A connection failure with no more exact code is reported as unreachable.
            return code == ErrorCode::IoUnspecified ? ErrorCode::IoNetworkUnreachable : code;
        }
        std::string hostHeader = std::string(host) + ((scheme == "http" && port == 80) || (scheme == "https" && port == 443) ? "" : ":" + std::to_string(port));
        // Asks for a single byte, since only the status line and headers matter.
        std::string request = "GET " + std::string(path[0] ? path : "/") + " HTTP/1.1\r\nHost: " + hostHeader +
                              "\r\nRange: bytes=0-0\r\nConnection: close\r\n" + headers + "\r\n";
        avio_write(io.get(), reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
        avio_flush(io.get());
        std::string reply;
        unsigned char buf[1024];
        // Stops at the blank line after the headers. The size is tested before each read, so a
        // reply can end up to 1023 bytes past 16384.
        while (reply.find("\r\n\r\n") == std::string::npos && reply.size() < 16384) {
            int n = avio_read_partial(io.get(), buf, sizeof buf);
            if (n <= 0) break;
            reply.append(reinterpret_cast<char*>(buf), n);
        }
        io.reset();
        // Closed before a byte: dropped. Anything but a status line: the
        // server is broken.
        if (reply.empty()) return ErrorCode::IoNetworkUnreachable;
        int status = 0;
        // "HTTP/1.1 404 Not Found" yields 404: %*s skips the version.
        if (std::sscanf(reply.c_str(), "HTTP/%*s %d", &status) != 1 || status < 100) return ErrorCode::IoHttpServerError;
        if (status >= 400 && status < 500) return ErrorCode::IoHttpClientError;
        if (status >= 500) return ErrorCode::IoHttpServerError;
        // A success status explains no failure, so the cause stays unspecified.
        if (status < 300 || status >= 400) return ErrorCode::IoUnspecified;
        std::string location;
        // Header names ignore case, so the search runs on a lowered copy. Offsets match in both
        // strings, and the value is cut from the original to keep its case. The leading CRLF stops
        // "Content-Location:" from matching.
        std::string lowerReply = lowerAscii(reply);
        auto at = lowerReply.find("\r\nlocation:");
        if (at == std::string::npos) return ErrorCode::IoUnspecified;
        auto end = reply.find("\r\n", at + 2);
        location = trimSpaces(reply.substr(at + 11, end - at - 11));
        if (location.empty()) return ErrorCode::IoUnspecified;
        if (schemeOf(location).empty()) {
            std::string base = std::string(scheme) + "://" + (auth[0] ? std::string(auth) + "@" : "") + hostHeader;
            if (location[0] == '/') {
                location = base + location;
            } else {
                std::string dir = path;
                // The query goes first, as it may hold slashes: with path "/a/b.mp3?q=/c", a
                // Location of "d.mp3" resolves to "/a/d.mp3" on the same host and port.
                dir = dir.substr(0, dir.find_first_of("?#"));
                dir = dir.substr(0, dir.find_last_of('/') + 1);
                location = base + (dir.empty() ? "/" : dir) + location;
            }
        }
        url = location;
    }
    return ErrorCode::IoTooManyRedirects;
}

// True only when the attempt fails with an error that maps to IoNetworkUnreachable; a connection
// that opens, or an address that is not http(s), gives false. `budgetUs` is in microseconds.
bool refusesConnections(const std::string& url, std::function<bool()> cancelled, int64_t budgetUs) {
    char proto[16], host[256], path[16];
    int port = -1;
    av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, path, sizeof path, url.c_str());
    std::string scheme = lowerAscii(proto);
    if ((scheme != "http" && scheme != "https") || !host[0]) return false;
    if (port < 0) port = scheme == "https" ? 443 : 80;
    struct Budget {
        int64_t deadline;
        std::function<bool()> cancelled;
        // FFmpeg polls this while blocked, and nonzero aborts the connection. `budget` is declared
        // before `io`, so it outlives the connection that points to it.
        static int check(void* p) {
            auto* b = static_cast<Budget*>(p);
            return (b->cancelled && b->cancelled()) || av_gettime_relative() > b->deadline;
        }
    } budget{av_gettime_relative() + budgetUs, std::move(cancelled)};
    AVIOInterruptCB cb{&Budget::check, &budget};
    AVIOContext* raw = nullptr;
    // Plain TCP even for https: no TLS handshake takes place, so a certificate cannot affect the
    // answer.
    std::string target = "tcp://" + std::string(host) + ":" + std::to_string(port);
    int err = avio_open2(&raw, target.c_str(), AVIO_FLAG_READ_WRITE, &cb, nullptr);
    OpenedIoPtr io(raw);
    return err < 0 && errorFromAv(err) == ErrorCode::IoNetworkUnreachable;
}


}  // namespace kxe::ff
