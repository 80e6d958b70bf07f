/*
 * Keeps cookies in memory and turns them into what an HTTP request carries: a Cookie header line,
 * or the lines of FFmpeg's "cookies" option. Responses come in through keepResponseCookies, which
 * reads the options of an open connection and hands each new line to store. Requests go out
 * through cookieHeader, which picks and orders the matching cookies; boundCookies and
 * withCookieHeader only reshape its result. Both directions split URLs with parseUrl, so stored
 * and requested hosts are compared in the same lower-case form. The jar's methods take the time as
 * an argument, while the free functions read it from cookieClockNow.
 */
#include "engine/ffmpeg/cookie_jar.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "engine/ffmpeg/input_checks.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

struct RequestUrl {
    bool secure = false;
    std::string host;  // lower case
    std::string path;  // without query or fragment, "/" at least
};

// User info and port are not asked for, so cookies are shared between the ports of a host. On
// false, `out` is left untouched.
bool parseUrl(const std::string& url, RequestUrl* out) {
    char proto[16] = {}, host[256] = {}, path[4096] = {};
    av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, nullptr, path, sizeof path, url.c_str());
    const std::string scheme = lowerAscii(proto);
    if ((scheme != "http" && scheme != "https") || !host[0]) return false;
    out->secure = scheme == "https";
    out->host = lowerAscii(host);
    // av_url_split keeps an IPv6 literal's brackets.
    if (out->host.size() > 2 && out->host.front() == '[') out->host = out->host.substr(1, out->host.size() - 2);
    std::string p = path;
    p = p.substr(0, p.find_first_of("?#"));
    out->path = p.empty() || p[0] != '/' ? "/" : p;
    return true;
}

bool isIpAddress(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// RFC 6265 5.1.3.
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return !isIpAddress(host) && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 5.1.4.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    // Needs a non-empty cookiePath, which store ensures. "/docs" covers "/docs" and "/docs/a" but
    // not "/docsets"; the index is in range because a longer request path is all that is left by
    // then.
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Cuts at the last slash: "/a/b" gives "/a", "/a/" gives "/a", and "/a" gives "/".
std::string defaultPath(const std::string& requestPath) {
    const size_t slash = requestPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : requestPath.substr(0, slash);
}

// A name or value that would end the Cookie header or break its syntax.
bool printable(const std::string& s) {
    // Taking the bytes as unsigned lets UTF-8 through; as signed chars, bytes from 0x80 up would
    // be negative and fall below 0x20.
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f || c == ';'; });
}

}  // namespace

int64_t cookieClockNow() { return static_cast<int64_t>(std::time(nullptr)); }

void CookieJar::store(const std::string& setCookie, const std::string& url, int64_t now) {
    RequestUrl request;
    if (!parseUrl(url, &request)) return;
    const size_t semi = setCookie.find(';');
    const std::string pair = setCookie.substr(0, semi);
    // Only the first "=" separates, so "a=b=c" is the name "a" with the value "b=c".
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) return;
    Cookie c;
    c.name = trimSpaces(pair.substr(0, eq));
    c.value = trimSpaces(pair.substr(eq + 1));
    if (c.name.empty() || !printable(c.name) || !printable(c.value)) return;

    bool hasMaxAge = false;
    std::string domain;
    // `at` stays on the semicolon before the attribute being read. A repeated attribute overrides
    // the earlier one, except that Expires never replaces a valid Max-Age, whichever comes first.
    for (size_t at = semi; at != std::string::npos && at < setCookie.size();) {
        const size_t next = setCookie.find(';', at + 1);
        const std::string av = setCookie.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        const size_t aeq = av.find('=');
        const std::string key = lowerAscii(trimSpaces(av.substr(0, aeq)));
        const std::string val = aeq == std::string::npos ? "" : trimSpaces(av.substr(aeq + 1));
        if (key == "max-age" && !val.empty()) {
            char* end = nullptr;
            const long long seconds = std::strtoll(val.c_str(), &end, 10);
            if (end && *end == '\0') {
                hasMaxAge = true;
                // Comparing with INT64_MAX - now avoids overflow in the sum. With now at 1000,
                // "3600" gives 4600, while zero or less gives INT64_MIN, which is expired at any
                // time.
                c.expiry = seconds <= 0 ? INT64_MIN : (seconds > INT64_MAX - now ? INT64_MAX : now + seconds);
            }
        } else if (key == "expires" && !hasMaxAge) {
            const time_t when = curl_getdate(val.c_str(), nullptr);
            // -1 is curl_getdate's failure value; an unreadable date leaves the expiry as it was,
            // by default INT64_MAX.
            if (when != -1) c.expiry = static_cast<int64_t>(when);
        } else if (key == "domain" && !val.empty()) {
            domain = lowerAscii(val[0] == '.' ? val.substr(1) : val);
        } else if (key == "path") {
            if (!val.empty() && val[0] == '/') c.path = val;
        } else if (key == "secure") {
            c.secure = true;
        }
    }
    if (c.path.empty()) c.path = defaultPath(request.path);
    // A Secure cookie only comes from a secure origin.
    if (c.secure && !request.secure) return;
    if (!domain.empty() && domain != request.host) {
        // A single label ("com", "localhost") is no registrable domain.
        if (domain.find('.') == std::string::npos || !domainMatches(request.host, domain)) return;
        c.hostOnly = false;
        c.domain = domain;
    } else {
        c.domain = request.host;
    }

    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& k) {
        return k.name == c.name && k.domain == c.domain && k.path == c.path && k.hostOnly == c.hostOnly;
    });
    // A replacement inherits the creation number, so updating a cookie changes neither its place
    // in the header nor its turn for eviction. It has to be read before the erase invalidates the
    // iterator.
    c.created = same != cookies_.end() ? same->created : nextCreated_++;
    // Erasing comes before the expiry test, so an expired cookie removes its stored namesake
    // without being added itself.
    if (same != cookies_.end()) cookies_.erase(same);
    if (c.expiry <= now) return;  // an expiry in the past deletes it
    cookies_.push_back(std::move(c));
    // Each call adds one cookie at most, so removing one is enough to get back to the limit.
    if (cookies_.size() > kMaxCookies) {
        auto oldest = std::min_element(cookies_.begin(), cookies_.end(),
                                       [](const Cookie& a, const Cookie& b) { return a.created < b.created; });
        cookies_.erase(oldest);
    }
}

std::string CookieJar::cookieHeader(const std::string& url, int64_t now) const {
    RequestUrl request;
    if (!parseUrl(url, &request)) return "";
    std::vector<const Cookie*> sent;
    for (const Cookie& c : cookies_) {
        // Expired cookies are only skipped, as this method is const; they stay in the jar and
        // count in size() until replaced or evicted.
        if (c.expiry <= now) continue;
        if (c.hostOnly ? request.host != c.domain : !domainMatches(request.host, c.domain)) continue;
        if (!pathMatches(request.path, c.path)) continue;
        if (c.secure && !request.secure) continue;
        sent.push_back(&c);
    }
    // Creation numbers are unique within the jar, so the order is fully determined although
    // std::sort is not stable.
    std::sort(sent.begin(), sent.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() != b->path.size() ? a->path.size() > b->path.size() : a->created < b->created;
    });
    std::string header;
    for (const Cookie* c : sent) header += (header.empty() ? "" : "; ") + c->name + "=" + c->value;
    return header;
}

namespace {

// The Set-Cookie lines of `all` ("\n" after each) that are not in `given`.
std::string newLines(const std::string& all, const std::string& given) {
    if (given.empty()) return all;
    std::string out;
    for (size_t from = 0; from < all.size();) {
        size_t end = all.find('\n', from);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(from, end - from);
        // The newlines around both strings make only whole lines match: "a=1" is not found in a
        // given "a=12".
        if (!line.empty() && ("\n" + given + "\n").find("\n" + line + "\n") == std::string::npos) out += line + "\n";
        from = end + 1;
    }
    return out;
}

}  // namespace

std::string keepResponseCookies(CookieJar& jar, AVIOContext* io, const std::string& requested,
                                const std::string& given) {
    // av_opt_get allocates the strings it returns, so they are copied and then freed here. A
    // pointer still null after a failed lookup means the requested URL, or no cookies.
    uint8_t* location = nullptr;
    uint8_t* cookies = nullptr;
    av_opt_get(io, "location", AV_OPT_SEARCH_CHILDREN, &location);
    av_opt_get(io, "cookies", AV_OPT_SEARCH_CHILDREN, &cookies);
    const std::string at = location ? reinterpret_cast<const char*>(location) : requested;
    const std::string set = newLines(cookies ? reinterpret_cast<const char*>(cookies) : "", given);
    av_free(location);
    av_free(cookies);
    if (at != requested) {
        if (!set.empty()) kxp::NSLog("engine: %s moved to %s; the cookies on the way are not kept", requested.c_str(), at.c_str());
        return at;
    }
    // Only reached when the address did not change, so every line belongs to the host of `at`.
    for (size_t from = 0; from < set.size();) {
        size_t end = set.find('\n', from);
        if (end == std::string::npos) end = set.size();
        if (end > from) jar.store(set.substr(from, end - from), at, cookieClockNow());
        from = end + 1;
    }
    return at;
}

namespace {

// Where the Cookie line of `headers` starts, npos for none.
size_t cookieLineAt(const std::string& headers) {
    // Compares only at line starts, so "Set-Cookie:" or a value containing "cookie:" is not taken
    // for the header.
    for (size_t at = 0; at < headers.size();) {
        size_t end = headers.find("\r\n", at);
        if (end == std::string::npos) end = headers.size();
        if (lowerAscii(headers.substr(at, 7)) == "cookie:") return at;
        at = end + 2;
    }
    return std::string::npos;
}

}  // namespace

bool hasCookieHeader(const std::string& headers) { return cookieLineAt(headers) != std::string::npos; }

std::string mergeCookieHeader(const std::string& headers, const std::string& cookie) {
    if (cookie.empty()) return headers;
    const size_t at = cookieLineAt(headers);
    // Relies on `headers` being empty or ending in "\r\n"; otherwise the new text would run on
    // from the last line.
    if (at == std::string::npos) return headers + "Cookie: " + cookie + "\r\n";
    size_t end = headers.find("\r\n", at);
    if (end == std::string::npos) end = headers.size();
    const std::string given = trimSpaces(headers.substr(at + 7, end - at - 7));
    // The tail starts at the old line's own "\r\n", so none is added: "Cookie: a=1\r\n" with "b=2"
    // becomes "Cookie: a=1; b=2\r\n".
    return headers.substr(0, at) + "Cookie: " + (given.empty() ? "" : given + "; ") + cookie + headers.substr(end);
}

bool boundCookies(const CookieJar& jar, const std::string& url, std::string* lines) {
    // Cleared first and filled only at the end, so a false return never leaves a partial list.
    // True with empty lines means the jar has nothing for this URL.
    lines->clear();
    const std::string header = jar.cookieHeader(url, cookieClockNow());
    if (header.empty()) return true;
    // The host as FFmpeg's http compares it: with the port when the URL
    // names one, an IPv6 address in brackets.
    char host[256] = {};
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, nullptr, 0, url.c_str());
    // A colon inside the host means an IPv6 address: "::1" with port 8080 becomes "[::1]:8080".
    std::string domain = std::strchr(host, ':') ? "[" + std::string(host) + "]" : std::string(host);
    if (port >= 0) domain += ":" + std::to_string(port);
    std::string out;
    for (size_t from = 0; from < header.size();) {
        // Splitting at "; " recovers the pairs cookieHeader joined, since store refuses names and
        // values containing a semicolon.
        size_t end = header.find("; ", from);
        if (end == std::string::npos) end = header.size();
        const std::string pair = header.substr(from, end - from);
        // FFmpeg splits a cookie at spaces and takes a line without "=" for none.
        if (pair.find_first_of(" \t") != std::string::npos || pair.find('=') == std::string::npos) return false;
        // The jar has already matched the real path for this URL, so "/" loses nothing for this
        // request.
        out += pair + "; domain=" + domain + "; path=/\n";
        from = end + 2;
    }
    *lines = out;
    return true;
}

std::string withCookieHeader(const std::string& headers, const CookieJar& jar, const std::string& url) {
    return mergeCookieHeader(headers, jar.cookieHeader(url, cookieClockNow()));
}

}  // namespace kxe::ff
