#include "engine/ffmpeg/http_headers.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/version.h>
#include <libavutil/avstring.h>
}

#include "engine/ffmpeg/input_checks.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int64_t intEntry(const AVDictionary* options, const char* key, int64_t fallback) {
    const AVDictionaryEntry* e = av_dict_get(options, key, nullptr, 0);
    return e ? std::strtoll(e->value, nullptr, 10) : fallback;
}

// Bounded as FFmpeg's option is: 0 up.
long maxRedirects(const AVDictionary* options) {
    return static_cast<long>(std::clamp<int64_t>(intEntry(options, "max_redirects", kMaxFollowedRedirects), 0, 1000));
}

// A status line as the server said it, for logs and for a viewer: control
// bytes dropped, spaces trimmed, bounded.
std::string printableLine(const std::string& line) {
    constexpr size_t kMaxStatusLine = 80;
    std::string out;
    for (unsigned char c : line)
        if (c >= 0x20 && c != 0x7f && out.size() < kMaxStatusLine) out += static_cast<char>(c);
    return trimSpaces(out);
}

// What one transfer saw, for curl's callbacks.
struct Transfer {
    HeaderReply reply;
    bool following = false;  // curl follows redirects itself
    bool headersDone = false;

    // A redirect chain followed by curl starts each response with its status
    // line: only the last one's headers count.
    static size_t onHeader(char* data, size_t size, size_t count, void* opaque) {
        auto* t = static_cast<Transfer*>(opaque);
        const size_t n = size * count;
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            t->reply = {};
            t->headersDone = false;
            auto space = line.find(' ');
            if (space != std::string::npos) {
                t->reply.status = std::atoi(line.c_str() + space + 1);
                t->reply.statusLine = printableLine(line.substr(space + 1));
            }
            return n;
        }
        if (line.empty()) {
            t->headersDone = true;
            // The headers are all it needs: a server that then sends no body
            // does not hold it up (a redirect curl follows goes on).
            const bool redirect = t->reply.status >= 300 && t->reply.status < 400;
            return t->reply.status >= 200 && !(t->following && redirect) ? 0 : n;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) return n;
        const std::string name = lowerAscii(trimSpaces(line.substr(0, colon)));
        const std::string value = trimSpaces(line.substr(colon + 1));
        if (name == "etag") t->reply.etag = value;
        if (name == "last-modified") t->reply.lastModified = value;
        if (name == "set-cookie" && !value.empty()) t->reply.setCookies.push_back(value);
        if (name == "location") t->reply.location = value;
        return n;
    }
    // A body before the headers ended (HTTP/0.9-like) ends the transfer too.
    static size_t onBody(char*, size_t, size_t, void*) { return 0; }
};

// Runs the transfer, looking at the interrupt every few milliseconds:
// curl's own progress callback may wait a second between calls, and a
// shutdown must not.
CURLcode perform(CURL* easy, const AVIOInterruptCB& interrupt) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, easy);
    CURLcode rc = CURLE_OK;
    bool done = false;
    for (int running = 1; !done;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg == CURLMSG_DONE) {
                rc = m->data.result;
                done = true;
            }
        }
        if (done || !running) break;
        if (interrupt.callback && interrupt.callback(interrupt.opaque)) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return rc;
}

// A Location header's target, resolved against the URL that answered it.
std::string absoluteUrl(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    std::string out;
    char* text = nullptr;
    if (u && curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK)
        out = text;
    curl_free(text);
    curl_url_cleanup(u);
    return out;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The AVERROR FFmpeg's http gives a status; 0 for a status it plays.
int statusError(int status) {
    switch (status) {
        case 400: return AVERROR_HTTP_BAD_REQUEST;
        case 401: return AVERROR_HTTP_UNAUTHORIZED;
        case 403: return AVERROR_HTTP_FORBIDDEN;
        case 404: return AVERROR_HTTP_NOT_FOUND;
        case 416: return 0;  // an empty item has no byte 0: FFmpeg asks without a range
        default: break;
    }
    if (status >= 400 && status < 500) return AVERROR_HTTP_OTHER_4XX;
    return status >= 500 ? AVERROR_HTTP_SERVER_ERROR : 0;
}

bool isCertificateFailure(CURLcode rc) {
    return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_ISSUER_ERROR ||
           rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH || rc == CURLE_SSL_INVALIDCERTSTATUS;
}

// The AVERROR FFmpeg's own http would have ended with.
int averrorFor(CURLcode rc) {
    switch (rc) {
        case CURLE_ABORTED_BY_CALLBACK: return AVERROR_EXIT;
        case CURLE_OPERATION_TIMEDOUT: return AVERROR(ETIMEDOUT);
        case CURLE_COULDNT_CONNECT: return AVERROR(ECONNREFUSED);
        case CURLE_COULDNT_RESOLVE_HOST: return AVERROR(EHOSTUNREACH);
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return AVERROR(ECONNRESET);
        case CURLE_TOO_MANY_REDIRECTS: return kErrorTooManyRedirects;
        // curl also says out of memory for headers past its bound: that is
        // the server's fault, and EIO.
        default: return isCertificateFailure(rc) ? kErrorCertificateRefused : AVERROR(EIO);
    }
}

// The settings every request of the engine shares: protocols, time-out,
// certificates.
void applyCommon(CURL* curl, const AVDictionary* options, char* errors) {
    const int64_t timeoutUs = intEntry(options, "timeout", 0);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Signals belong to the host application, not to a library.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (timeoutUs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, timeoutUs / 1000)));
    applyTlsOptions(curl, options);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
}

}  // namespace

void setRequestIdentity(Dict& options) {
    options.set("user_agent", std::string(kUserAgent));
    options.set("max_redirects", int64_t{kMaxFollowedRedirects});
}

void applyTlsOptions(CURL* curl, const AVDictionary* options) {
    const bool verify = intEntry(options, "tls_verify", 1) != 0;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    // In place of the system's store, as FFmpeg's tls takes it: not the
    // system's certificate folder as well.
    if (const AVDictionaryEntry* e = av_dict_get(options, "ca_file", nullptr, 0); e && e->value[0]) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, e->value);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
}

HeaderReply fetchHeaders(const std::string& url, const std::string& cookie, const AVDictionary* options,
                         AVIOInterruptCB interrupt, bool followRedirects) {
    initCurl();
    CURL* curl = curl_easy_init();
    HeaderReply failed;
    failed.averror = AVERROR(ENOMEM);
    if (!curl) return failed;
    Transfer t;
    t.following = followRedirects;
    char errors[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // The same request headers as FFmpeg's requests ("Name: value\r\n" lines,
    // checked for line breaks when the option was built), one Cookie line.
    const AVDictionaryEntry* given = av_dict_get(options, "headers", nullptr, 0);
    const std::string all = mergeCookieHeader(given ? given->value : "", cookie);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        if (!line.empty()) headers = curl_slist_append(headers, line.c_str());
        at = end + 2;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    applyCommon(curl, options, errors);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(maxRedirects(options)));
    curl_easy_setopt(curl, CURLOPT_RANGE, "0-0");
    const AVDictionaryEntry* agent = av_dict_get(options, "user_agent", nullptr, 0);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent ? agent->value : kUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    const CURLcode rc = perform(curl, interrupt);
    curl_easy_cleanup(curl);
    t.reply.location = t.reply.location.empty() || followRedirects ? "" : absoluteUrl(url, t.reply.location);
    curl_slist_free_all(headers);

    HeaderReply reply = std::move(t.reply);
    // A reply whose headers all came is an answer, however its body ended.
    const bool answered = rc == CURLE_OK || (t.headersDone && reply.status > 0);
    if (answered) return reply;
    reply = {};
    if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_WEIRD_SERVER_REPLY) {
        reply.notHttp = true;
        return reply;
    }
    reply.averror = averrorFor(rc);
    reply.why = errors[0] ? errors : curl_easy_strerror(rc);
    return reply;
}

std::string certificateRefusal(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt) {
    if (lowerAscii(url.substr(0, 8)) != "https://") return "";
    initCurl();
    CURL* curl = curl_easy_init();
    if (!curl) return "";
    char errors[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    applyCommon(curl, options, errors);
    // The handshake and no more.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode rc = perform(curl, interrupt);
    curl_easy_cleanup(curl);
    if (!isCertificateFailure(rc)) return "";
    return errors[0] ? errors : curl_easy_strerror(rc);
}

Resolved resolveRedirects(const std::string& url, CookieJar& jar, const AVDictionary* options,
                          AVIOInterruptCB interrupt) {
    Resolved r;
    r.url = url;
    for (int hop = 0;; ++hop) {
        const HeaderReply reply = fetchHeaders(r.url, jar.cookieHeader(r.url, cookieClockNow()), options, interrupt);
        if (reply.averror == kErrorCertificateRefused) r.why = certificateMessage(r.url, reply.why);
        if (reply.averror == kErrorCertificateRefused || reply.averror == AVERROR_EXIT ||
            reply.averror == AVERROR(ETIMEDOUT) || reply.averror == AVERROR(ECONNREFUSED) ||
            reply.averror == AVERROR(EHOSTUNREACH) || reply.averror == AVERROR(ENOMEM)) {
            r.averror = reply.averror;
            return r;
        }
        if (reply.averror < 0 || reply.notHttp) return r;
        for (const std::string& cookie : reply.setCookies) jar.store(cookie, r.url, cookieClockNow());
        if (isRedirect(reply.status) && !reply.location.empty()) {
            const std::string scheme = lowerAscii(reply.location.substr(0, reply.location.find(':')));
            if (hop >= maxRedirects(options)) {
                r.averror = kErrorTooManyRedirects;
            } else if (scheme != "http" && scheme != "https") {
                kxp::NSLog("engine: refused a redirect from %s to %s", r.url.c_str(), reply.location.c_str());
                r.averror = AVERROR(EPERM);
            }
            if (r.averror < 0) return r;
            r.url = reply.location;
            continue;
        }
        r.averror = statusError(reply.status);
        if (r.averror < 0) r.why = statusDetail(reply.statusLine);
        if (reply.status == 200 || reply.status == 206) r.validators = {true, reply.etag, reply.lastModified};
        return r;
    }
}

std::string statusDetail(const std::string& statusLine) { return "Server returned " + statusLine; }

bool lumpsStatuses(int averror) { return averror == AVERROR_HTTP_SERVER_ERROR || averror == AVERROR_HTTP_OTHER_4XX; }

std::string askFailedStatus(const std::string& url, CookieJar& jar, const AVDictionary* options,
                            AVIOInterruptCB interrupt) {
    const Resolved r = resolveRedirects(url, jar, options, interrupt);
    return lumpsStatuses(r.averror) ? r.why : "";
}

std::string certificateMessage(const std::string& url, const std::string& reason) {
    char host[256] = {};
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, nullptr, nullptr, 0, url.c_str());
    return std::string("the certificate of ") + host + " was refused (" + reason + ")";
}

}  // namespace kxe::ff
