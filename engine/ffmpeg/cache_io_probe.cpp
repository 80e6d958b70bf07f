// The upstream's validators, asked for apart from FFmpeg's own requests:
// FFmpeg's http keeps a response's ETag and Last-Modified to itself.
#include <sys/stat.h>

#include <cstdio>

#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/http_headers.h"
#include "engine/ffmpeg/input_checks.h"

namespace kxe::ff {

namespace {

UpstreamValidators probeHttp(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt) {
    const HeaderReply reply = fetchHeaders(url, "", options, interrupt, true);
    if (reply.averror < 0 || reply.notHttp || (reply.status != 200 && reply.status != 206)) return {};
    UpstreamValidators v;
    v.known = true;
    v.etag = reply.etag;
    v.lastModified = reply.lastModified;
    return v;
}

// A local file: its inode (a replacing rename) and modification time (a
// rewrite in place).
UpstreamValidators probeFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    UpstreamValidators v;
    v.known = true;
    v.etag = "inode " + std::to_string(static_cast<unsigned long long>(st.st_ino));
    char when[48];
    std::snprintf(when, sizeof when, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec));
    v.lastModified = when;
    return v;
}

}  // namespace

UpstreamValidators probeValidators(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt) {
    const std::string head = lowerAscii(url.substr(0, 8));
    if (head.compare(0, 7, "http://") == 0 || head.compare(0, 8, "https://") == 0)
        return probeHttp(url, options, interrupt);
    if (head.compare(0, 5, "file:") == 0) return probeFile(url.substr(5));
    if (!url.empty() && url[0] == '/') return probeFile(url);
    return {};
}

}  // namespace kxe::ff
