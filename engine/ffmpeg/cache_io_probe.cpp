// The upstream's validators, asked for apart from FFmpeg's own requests:
// FFmpeg's http keeps a response's ETag and Last-Modified to itself.
#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/version.h>
#include <libavutil/avstring.h>
}

#include "engine/ffmpeg/cache_io.h"

namespace kxe::ff {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

struct Probe {
    AVIOInterruptCB interrupt;
    int status = 0;
    bool bodyStarted = false;
    UpstreamValidators found;

    // Every response of a redirect chain starts with its status line: only
    // the last one's headers count.
    static size_t onHeader(char* data, size_t size, size_t count, void* opaque) {
        auto* p = static_cast<Probe*>(opaque);
        const size_t n = size * count;
        std::string line(data, n);
        if (line.compare(0, 5, "HTTP/") == 0) {
            p->found = {};
            p->status = 0;
            auto space = line.find(' ');
            if (space != std::string::npos) p->status = std::atoi(line.c_str() + space + 1);
            return n;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) return n;
        const std::string name = lower(trim(line.substr(0, colon)));
        if (name == "etag") p->found.etag = trim(line.substr(colon + 1));
        if (name == "last-modified") p->found.lastModified = trim(line.substr(colon + 1));
        return n;
    }
    // The headers are all it needs: the first body byte ends the transfer,
    // so a server that ignores the range does not send the whole item.
    static size_t onBody(char*, size_t, size_t, void* opaque) {
        static_cast<Probe*>(opaque)->bodyStarted = true;
        return 0;
    }
    static int onProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* p = static_cast<Probe*>(opaque);
        return p->interrupt.callback && p->interrupt.callback(p->interrupt.opaque) ? 1 : 0;
    }
};

int64_t intOption(const AVDictionary* options, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(options, key, nullptr, 0);
    return e ? std::strtoll(e->value, nullptr, 10) : 0;
}

UpstreamValidators probeHttp(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return {};
    Probe probe;
    probe.interrupt = interrupt;
    curl_slist* headers = nullptr;
    // The same request headers as FFmpeg's requests ("Name: value\r\n" lines,
    // checked for line breaks when the option was built).
    if (const AVDictionaryEntry* e = av_dict_get(options, "headers", nullptr, 0)) {
        std::string all = e->value;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find("\r\n", at);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(at, end - at);
            if (!line.empty()) headers = curl_slist_append(headers, line.c_str());
            at = end + 2;
        }
    }
    const int64_t timeoutUs = intOption(options, "timeout");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(curl, CURLOPT_RANGE, "0-0");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Lavf/" AV_STRINGIFY(LIBAVFORMAT_VERSION));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Signals belong to the host application, not to a library.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (timeoutUs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, timeoutUs / 1000)));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Probe::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &probe);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Probe::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &probe);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Probe::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &probe);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    const bool answered = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && probe.bodyStarted);
    if (!answered || (probe.status != 200 && probe.status != 206)) return {};
    probe.found.known = true;
    return probe.found;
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
    const std::string head = lower(url.substr(0, 8));
    if (head.compare(0, 7, "http://") == 0 || head.compare(0, 8, "https://") == 0)
        return probeHttp(url, options, interrupt);
    if (head.compare(0, 5, "file:") == 0) return probeFile(url.substr(5));
    if (!url.empty() && url[0] == '/') return probeFile(url);
    return {};
}

}  // namespace kxe::ff
