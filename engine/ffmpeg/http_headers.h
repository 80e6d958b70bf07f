#pragma once
// One http(s) request by curl that reads a response's headers and stops at
// its first body byte: the engine's own look at what FFmpeg's http keeps to
// itself (validators, Set-Cookie, where a redirect points), and the reason a
// certificate was refused, which FFmpeg's tls reports only as EIO.
//
// The connection settings come from the same option dictionary FFmpeg's http
// gets: "headers" (checked lines), "timeout" (microseconds), "user_agent",
// "max_redirects", "tls_verify" (0: no certificate check) and "ca_file"
// (trusted in place of the system's store). Certificates are verified unless
// "tls_verify" is 0.
#include <curl/curl.h>

#include <string>
#include <vector>

#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/cookie_jar.h"

namespace kxe::ff {

// FFmpeg has no error for these: they are the engine's own, and
// errorFromAv() maps them to their codes.
constexpr int kErrorCertificateRefused = FFERRTAG('K', 'X', 'C', 'R');
constexpr int kErrorTooManyRedirects = FFERRTAG('K', 'X', 'R', 'D');
// Redirects followed before an item is given up, and the User-Agent: what
// FFmpeg's http does unless told otherwise.
constexpr int kMaxFollowedRedirects = 8;
inline constexpr const char* kUserAgent = "Lavf/" AV_STRINGIFY(LIBAVFORMAT_VERSION);

// The keys of an open's options that every http(s) request carries, FFmpeg's
// and the engine's own alike.
inline constexpr const char* kRequestOptionKeys[] = {"headers",  "timeout",    "user_agent",
                                                     "max_redirects", "tls_verify", "ca_file"};
// The User-Agent and the redirect limit, stated once for FFmpeg's http and
// the engine's own requests.
void setRequestIdentity(Dict& options);

struct HeaderReply {
    int averror = 0;      // 0: the server answered with a status line
    std::string why;      // for a failure, curl's account of it
    int status = 0;
    std::string statusLine;  // "503 Service Unavailable", printable, bounded
    std::string location;  // of a redirect, made absolute; "" otherwise
    std::vector<std::string> setCookies;  // each Set-Cookie value, in order
    std::string etag;
    std::string lastModified;
    // The server answered but not with HTTP (an ICY or a broken server):
    // FFmpeg's own http, which takes any line, is left to judge it.
    bool notHttp = false;
};

// A ranged GET (bytes 0-0) of `url`, following no redirect, with `cookie`
// ("a=1; b=2", "" for none) as its Cookie header.
HeaderReply fetchHeaders(const std::string& url, const std::string& cookie, const AVDictionary* options,
                         AVIOInterruptCB interrupt, bool followRedirects = false);

// The certificate settings of `options` on a curl handle.
void applyTlsOptions(CURL* curl, const AVDictionary* options);

// Why the https server at `url` is not trusted under `options` ("" when it
// is, or when it cannot be reached to tell). Only the TLS handshake is made:
// nothing of the request is sent.
std::string certificateRefusal(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt);

// Follows the redirects of `url` one request each (fetchHeaders), each with
// its own site's cookies from `jar`, keeping what each site sets: FFmpeg's
// http would hand one site's cookies to the next. A server that cannot be
// reached or trusted, or answers with an HTTP error, ends it with that
// error; any other odd reply is left to FFmpeg's http to judge.
struct Resolved {
    int averror = 0;
    // For a refused certificate, its message; for an HTTP error, the status
    // as the server said it (statusDetail).
    std::string why;
    std::string url;  // where the item is
    UpstreamValidators validators;  // known: it answered 200 or 206
};
Resolved resolveRedirects(const std::string& url, CookieJar& jar, const AVDictionary* options,
                          AVIOInterruptCB interrupt);

// "Server returned 503 Service Unavailable": a status line in the words
// FFmpeg's http uses for the statuses it names, so that every status reads
// alike in a failure's detail.
std::string statusDetail(const std::string& statusLine);

// After FFmpeg's http failed on `url` with an error that lumps statuses
// together (AVERROR_HTTP_SERVER_ERROR, AVERROR_HTTP_OTHER_4XX): the status
// the server answers, asked once more by the engine (statusDetail; "" when
// it now answers otherwise). Redirects are followed as resolveRedirects does.
bool lumpsStatuses(int averror);
std::string askFailedStatus(const std::string& url, CookieJar& jar, const AVDictionary* options,
                            AVIOInterruptCB interrupt);

// "the certificate of HOST was refused (REASON)".
std::string certificateMessage(const std::string& url, const std::string& reason);

}  // namespace kxe::ff
