#pragma once
// The cookies one item's connections keep, by the rules browsers follow
// (RFC 6265): a cookie set without Domain goes back to the host that set it
// only; one with Domain to that domain and its subdomains, and only when the
// domain covers the host that set it; Path limits the paths, Secure keeps it
// to https (and it can only be set over https), Expires and Max-Age end it.
// FFmpeg's own store sends a cookie without Domain to any host, redirects
// included, so the engine keeps this one and hands FFmpeg the Cookie header
// for each request instead.
//
// Not thread-safe: owned by the thread that makes the item's connections.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ffmpeg/av.h"

namespace kxe::ff {

class CookieJar {
public:
    // Cookies kept at most; the oldest goes first.
    static constexpr size_t kMaxCookies = 64;

    // What one Set-Cookie header value of the response to `url` says.
    // A cookie that is malformed, or whose Domain does not cover the URL's
    // host, is ignored. `now` in seconds since the epoch.
    void store(const std::string& setCookie, const std::string& url, int64_t now);
    // The Cookie header value for a request to `url` ("" for none):
    // longer paths first, then the older cookie.
    std::string cookieHeader(const std::string& url, int64_t now) const;
    size_t size() const { return cookies_.size(); }

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // lower case, no leading dot
        std::string path;
        bool hostOnly = true;
        bool secure = false;
        int64_t expiry = INT64_MAX;  // seconds since the epoch
        uint64_t created = 0;        // order of creation
    };
    std::vector<Cookie> cookies_;
    uint64_t nextCreated_ = 0;
};

// Seconds since the epoch, for the jar.
int64_t cookieClockNow();

// Takes what the response on `io` (FFmpeg's http, opened for `requested`)
// set into `jar`, and returns where the AVIO ended up. FFmpeg reports the
// cookies of a whole redirect chain at once: when it followed a redirect,
// their sites are unknown and they are dropped. `given` is what the request
// was given as FFmpeg's "cookies" option (boundCookies): no news.
std::string keepResponseCookies(CookieJar& jar, AVIOContext* io, const std::string& requested,
                                const std::string& given = "");

// The jar's cookies for `url` as FFmpeg's http "cookies" option takes them
// (Set-Cookie lines), each with a Domain of the URL's host as FFmpeg names it
// and Path "/": FFmpeg then sends them only to a host whose name ends so,
// never to another site a redirect leads to, where a Cookie header would go.
// False when a cookie would not survive FFmpeg's parsing (a space in it):
// the Cookie header is left to carry them.
bool boundCookies(const CookieJar& jar, const std::string& url, std::string* lines);

// `headers` ("Name: value\r\n" lines) with `cookie` ("a=1; b=2") added:
// to the Cookie line the host gave, if any (one Cookie header per request),
// else as a line of its own.
std::string mergeCookieHeader(const std::string& headers, const std::string& cookie);
// Whether `headers` has a Cookie line. FFmpeg's http then sends nothing of
// its own store, not even what a redirecting response set on the way.
bool hasCookieHeader(const std::string& headers);
// The same with the jar's cookies for `url`.
std::string withCookieHeader(const std::string& headers, const CookieJar& jar, const std::string& url);

}  // namespace kxe::ff
