// The item's cookie jar: what a Set-Cookie keeps, and to which requests it
// goes back.
#include <gtest/gtest.h>

#include "engine/ffmpeg/cookie_jar.h"

using kxe::ff::CookieJar;

namespace {

// Unix time in seconds, handed to store() and cookieHeader() in place of the real clock so expiry
// gives the same result on every run. It has to lie after the 1970 date in the Expires rows, or
// those cookies would not count as expired.
constexpr int64_t kNow = 1'800'000'000;

// One store and one lookup. An empty `sent` means no cookie goes out, whether the jar refused it,
// dropped it or held it back from this request.
struct Case {
    const char* name;
    const char* setBy;      // the URL whose response set it
    const char* setCookie;  // the header's value
    const char* request;    // a later request
    const char* sent;       // its Cookie header
};

TEST(CookieJar, GoesBackOnlyWhereTheRulesSay) {
    const std::vector<Case> cases = {
        {"host-only, same host", "http://127.0.0.1:8080/a/item.mp4", "k=1; Path=/", "http://127.0.0.1:8080/b", "k=1"},
        {"host-only, another host", "http://127.0.0.1/a", "k=1; Path=/", "http://localhost/a", ""},
        {"host-only, a subdomain", "http://example.com/", "k=1", "http://cdn.example.com/", ""},
        {"Domain covers subdomains", "http://www.example.com/", "k=1; Domain=.example.com", "http://cdn.example.com/x", "k=1"},
        {"Domain not a suffix on a dot", "http://www.example.com/", "k=1; Domain=example.com", "http://badexample.com/", ""},
        {"Domain of another site ignored", "http://example.com/", "k=1; Domain=other.com", "http://other.com/", ""},
        {"Domain of a single label ignored", "http://a.example/", "k=1; Domain=example", "http://b.example/", ""},
        {"Domain on an IP address", "http://10.0.0.1/", "k=1; Domain=0.0.1", "http://1.0.0.1/", ""},
        {"default path is the folder", "http://h/media/v/item.mp4", "k=1", "http://h/media/v/seg.ts", "k=1"},
        {"default path, outside it", "http://h/media/v/item.mp4", "k=1", "http://h/media/other", ""},
        {"Path is a prefix on a slash", "http://h/", "k=1; Path=/media", "http://h/mediaX/a", ""},
        {"Path matches below it", "http://h/", "k=1; Path=/media", "http://h/media/a?q=1", "k=1"},
        {"Secure over https", "https://h/", "k=1; Secure; Path=/", "https://h/x", "k=1"},
        {"Secure not over http", "https://h/", "k=1; Secure; Path=/", "http://h/x", ""},
        {"Secure not set over http", "http://h/", "k=1; Secure; Path=/", "https://h/x", ""},
        {"Max-Age in the future", "http://h/", "k=1; Max-Age=60; Path=/", "http://h/", "k=1"},
        {"Max-Age 0 deletes", "http://h/", "k=1; Max-Age=0; Path=/", "http://h/", ""},
        {"Expires in the past", "http://h/", "k=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Path=/", "http://h/", ""},
        {"Max-Age wins over Expires", "http://h/", "k=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=60", "http://h/", "k=1"},
        {"no name", "http://h/", "=1; Path=/", "http://h/", ""},
        {"no equals sign", "http://h/", "k; Path=/", "http://h/", ""},
        {"a control character in the value", "http://h/", "k=a\x01" "b; Path=/", "http://h/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh jar for each row, since many rows share the name k and the host h and would
        // otherwise see each other's cookies.
        CookieJar jar;
        jar.store(c.setCookie, c.setBy, kNow);
        EXPECT_EQ(jar.cookieHeader(c.request, kNow), c.sent);
    }
}

TEST(CookieJar, ReplacesByNameDomainAndPathAndOrdersLongerPathsFirst) {
    CookieJar jar;
    jar.store("a=1; Path=/", "http://h/", kNow);
    jar.store("b=2; Path=/media", "http://h/", kNow);
    jar.store("a=3; Path=/", "http://h/", kNow);  // replaces a=1, keeps its place
    // Same path as a=3 but another host, so it must be absent from both headers below.
    jar.store("c=4; Path=/", "http://other/", kNow);
    // b=2 comes first although it was stored after a: its path /media is longer than /.
    EXPECT_EQ(jar.cookieHeader("http://h/media/x", kNow), "b=2; a=3");
    EXPECT_EQ(jar.cookieHeader("http://h/", kNow), "a=3");
    // Deletion finds its target by name, domain and path; the value "gone" plays no part.
    jar.store("a=gone; Max-Age=0; Path=/", "http://h/", kNow);
    EXPECT_EQ(jar.cookieHeader("http://h/", kNow), "");
    // A cookie with a lifetime ends with it.
    jar.store("d=5; Max-Age=10; Path=/", "http://h/", kNow);
    // The end is exclusive: with Max-Age=10 the cookie is still sent at second 9 and no longer at
    // second 10.
    EXPECT_EQ(jar.cookieHeader("http://h/", kNow + 9), "d=5");
    EXPECT_EQ(jar.cookieHeader("http://h/", kNow + 10), "");
}

// One Cookie header per request: the host's own, if it gave one, takes the
// jar's cookies after its own.
TEST(CookieJar, MergesIntoTheHostsCookieHeader) {
    using kxe::ff::mergeCookieHeader;
    EXPECT_EQ(mergeCookieHeader("Referer: r\r\n", "a=1"), "Referer: r\r\nCookie: a=1\r\n");
    EXPECT_EQ(mergeCookieHeader("", "a=1"), "Cookie: a=1\r\n");
    // The header name is matched without regard to case, written back as "Cookie", and the line
    // keeps its position ahead of Referer.
    EXPECT_EQ(mergeCookieHeader("cookie: h=0\r\nReferer: r\r\n", "a=1"), "Cookie: h=0; a=1\r\nReferer: r\r\n");
    // With nothing to add, the headers come back unchanged, without an empty Cookie line.
    EXPECT_EQ(mergeCookieHeader("Referer: r\r\n", ""), "Referer: r\r\n");
}

// For FFmpeg's own store each cookie is bound to the host as FFmpeg names
// it (with the port the URL gives); a cookie its parser would split is left
// to the Cookie header.
TEST(CookieJar, BindsItsCookiesToTheirHostForFFmpeg) {
    // `url` both sets the cookies and is the address they are bound for. `fits` is the expected
    // return value and `lines` the expected output, one cookie per line. Each is written with
    // path=/, even b=2, which was set with Path=/x. One cookie that does not fit empties the whole
    // output: a=1 is left out along with "s=one two".
    struct Row {
        const char* url;
        std::vector<const char*> set;
        bool fits;
        const char* lines;
    } rows[] = {
        {"http://h.test/x", {"a=1; Path=/", "b=2; Path=/x"}, true,
         "b=2; domain=h.test; path=/\na=1; domain=h.test; path=/\n"},
        {"https://h.test:8443/x", {"a=1"}, true, "a=1; domain=h.test:8443; path=/\n"},
        {"http://127.0.0.1:8080/x", {"a=1"}, true, "a=1; domain=127.0.0.1:8080; path=/\n"},
        {"http://h.test/x", {}, true, ""},
        {"http://h.test/x", {"a=1", "s=one two"}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        kxe::ff::CookieJar jar;
        // boundCookies() takes no time argument, so the cookies are stored by the real clock
        // rather than at kNow.
        for (const char* c : row.set) jar.store(c, row.url, kxe::ff::cookieClockNow());
        // A marker that must be overwritten: rows expecting "" would pass unnoticed if
        // boundCookies() left the string untouched.
        std::string lines = "unset";
        EXPECT_EQ(kxe::ff::boundCookies(jar, row.url, &lines), row.fits);
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(CookieJar, KeepsABoundedNumberDroppingTheOldest) {
    CookieJar jar;
    // Distinct names, so no cookie replaces another and the limit is exceeded by exactly five.
    for (size_t i = 0; i < CookieJar::kMaxCookies + 5; ++i)
        jar.store("n" + std::to_string(i) + "=v; Path=/", "http://h/", kNow);
    EXPECT_EQ(jar.size(), CookieJar::kMaxCookies);
    const std::string sent = jar.cookieHeader("http://h/", kNow);
    // "n0=v" cannot match inside a name such as n10, because there the 0 follows a 1 and not the
    // n.
    EXPECT_EQ(sent.find("n0=v"), std::string::npos);
    EXPECT_NE(sent.find("n" + std::to_string(CookieJar::kMaxCookies + 4) + "=v"), std::string::npos);
}

}  // namespace
