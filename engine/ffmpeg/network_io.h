#pragma once
// The AVIO under an uncached http(s) item (not a playlist): FFmpeg's http
// underneath, with the engine's own rules for where an item ends and how it
// resumes.
//
// - A body of unknown length ends where the server has nothing more: when
//   its connection closes, a range from there is asked for; a 416 (or a
//   server that ignores ranges) is its end, more bytes mean the close was a
//   cut, resumed as any other.
// - A connection lost before the item's known length is resumed at the
//   position reached, with back-off; the back-off only starts over after a
//   connection has delivered kSteadyBytes past where the resumes last gave
//   up, so a server that drops every connection early gets a handful of
//   requests, never a storm, however often the demuxer seeks back.
// - A server that ignores Range (answers 200 with the whole body) is still
//   seekable: the body is read from its start up to the target.
// - Redirects are followed by the engine before FFmpeg connects (FFmpeg's
//   http would hand one site's cookies to the next), and each connection
//   carries the cookies its site set (CookieJar), never another site's:
//   they are bound to the site's host, so that a redirect FFmpeg follows
//   later (the item moved mid-play) does not take them along.
// - Certificates are verified as the options say ("tls_verify", "ca_file");
//   a refused one fails the open with kErrorCertificateRefused before any
//   request header is sent.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/cookie_jar.h"

namespace kxe::ff {

class NetworkIo {
public:
    // Consecutive failed connections before a read gives up.
    static constexpr int kMaxReconnects = 5;
    // A connection that delivers this much resets the back-off.
    static constexpr int64_t kSteadyBytes = 64 * 1024;
    // A forward seek shorter than this reads through instead of reconnecting.
    static constexpr int64_t kReadThroughBytes = 256 * 1024;

    // Opens `url` with `options` (copied for every connection) under
    // `interrupt`. `reconnect` false: a lost connection ends the reads.
    // On failure returns null and sets *averror, and *why when there is
    // more to say than the AVERROR does (a refused certificate's reason, the
    // status line of an HTTP error).
    static std::unique_ptr<NetworkIo> open(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt,
                                           bool reconnect, int* averror, std::string* why = nullptr);
    ~NetworkIo();
    NetworkIo(const NetworkIo&) = delete;
    NetworkIo& operator=(const NetworkIo&) = delete;

    // The AVIOContext to set as the demuxer's pb (AVFMT_FLAG_CUSTOM_IO).
    AVIOContext* avio() const { return avio_.get(); }
    // Every byte received, including those read through to a target.
    int64_t bytesReceived() const { return received_.load(); }
    // The item's length, -1 when the server does not say.
    int64_t size() const { return size_; }
    bool rangesIgnored() const { return rangesIgnored_; }
    // The failure that ended the reads (0: none), and the status the server
    // answered when FFmpeg lumps it with others ("Server returned 503
    // Service Unavailable"; "" otherwise).
    int lastFailure() const { return failure_; }
    const std::string& failureDetail() const { return statusWhy_; }
    // Whether the server answered with an HTTP status line. FFmpeg takes
    // any line for one; only an ICY server (which says so in its headers)
    // is let off.
    bool answeredHttp() const;
    // Whether the body is a playlist (by its type or its first line); call
    // before anything else reads.
    bool servesPlaylist();
    // Where the item is after the redirects, and what its server said of
    // it (known: it answered 200 or 206), from the first request.
    const std::string& location() const { return target_; }
    const UpstreamValidators& validators() const { return validators_; }

private:
    // reconnect(): the body without a length ends where the last one closed.
    static constexpr int kNothingFollows = 1;
    NetworkIo() = default;
    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seekPacket(void* opaque, int64_t offset, int whence);
    int read(uint8_t* buf, int size);
    int readOnce(uint8_t* buf, int size);
    int64_t seek(int64_t offset, int whence);
    int connect(int64_t pos);
    int connectUnsized(int64_t pos);
    int resolve(std::string* why);
    void keepCookies(const std::string& given);
    void dropConnection();
    int reconnect();
    int lostConnection() const;
    int discard(int64_t bytes);
    bool sleepUnlessInterrupted(int64_t micros) const;

    // Read thread only, like everything below but received_.
    std::string url_;
    std::string target_;   // url_ after its redirects; "" until resolved
    std::string headers_;  // the caller's request headers
    Dict options_;         // without "cookies"
    CookieJar jar_;
    UpstreamValidators validators_;
    AVIOInterruptCB interrupt_{};
    bool reconnect_ = true;
    CustomIoPtr avio_;
    OpenedIoPtr conn_;        // null after a lost connection, until resumed
    int64_t pos_ = 0;         // of the next byte read
    int64_t size_ = -1;
    int64_t connBytes_ = 0;   // delivered by the current connection
    int failures_ = 0;        // consecutive connections that ended early
    int64_t gaveUpAt_ = -1;   // where they last made the reads give up
    int lastError_ = 0;
    int failure_ = 0;
    std::string statusWhy_;  // of the last connection refused with a lumped status
    bool rangesIgnored_ = false;
    bool ended_ = false;      // a body without a length, found to end at pos_
    std::atomic<int64_t> received_{0};
};

}  // namespace kxe::ff
