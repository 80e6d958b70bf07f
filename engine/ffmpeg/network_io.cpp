#include "engine/ffmpeg/network_io.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "engine/ffmpeg/http_headers.h"
#include "engine/ffmpeg/input_checks.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

constexpr int kBufferSize = 64 * 1024;
// The back-off before the second failed connection's retry; it doubles.
constexpr int64_t kFirstBackoffUs = 50 * 1000;
constexpr int64_t kMaxBackoffUs = 1000 * 1000;

bool interrupted(const AVIOInterruptCB& cb) { return cb.callback && cb.callback(cb.opaque); }

bool isHttpStatusError(int err) {
    switch (err) {
        case AVERROR_HTTP_BAD_REQUEST:
        case AVERROR_HTTP_UNAUTHORIZED:
        case AVERROR_HTTP_FORBIDDEN:
        case AVERROR_HTTP_NOT_FOUND:
        case AVERROR_HTTP_OTHER_4XX:
        case AVERROR_HTTP_SERVER_ERROR: return true;
        default: return false;
    }
}

}  // namespace

std::unique_ptr<NetworkIo> NetworkIo::open(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt,
                                           bool reconnect, int* averror, std::string* why) {
    std::unique_ptr<NetworkIo> io(new NetworkIo());
    io->url_ = url;
    av_dict_copy(io->options_.addr(), options, 0);
    if (const AVDictionaryEntry* e = av_dict_get(options, "headers", nullptr, 0)) io->headers_ = e->value;
    av_dict_set(io->options_.addr(), "cookies", nullptr, 0);
    io->interrupt_ = interrupt;
    io->reconnect_ = reconnect;
    std::string reason;
    int err = io->resolve(&reason);
    if (err >= 0) err = io->connect(0);
    if (err < 0) {
        *averror = err;
        if (why) *why = reason.empty() ? io->statusWhy_ : reason;
        return nullptr;
    }
    io->size_ = avio_size(io->conn_.get());
    if (io->size_ < 0) io->size_ = -1;  // 0: an empty body, said so by its length
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) {
        *averror = AVERROR(ENOMEM);
        return nullptr;
    }
    io->avio_.reset(avio_alloc_context(buffer, kBufferSize, 0, io.get(), &NetworkIo::readPacket, nullptr,
                                       &NetworkIo::seekPacket));
    if (!io->avio_) {
        av_free(buffer);
        *averror = AVERROR(ENOMEM);
        return nullptr;
    }
    // Without a length, going back would mean a new body that may differ.
    io->avio_->seekable = io->size_ > 0 ? AVIO_SEEKABLE_NORMAL : 0;
    return io;
}

NetworkIo::~NetworkIo() = default;

bool NetworkIo::answeredHttp() const {
    uint8_t* version = nullptr;
    uint8_t* icy = nullptr;
    av_opt_get(conn_.get(), "http_version", AV_OPT_SEARCH_CHILDREN, &version);
    av_opt_get(conn_.get(), "icy_metadata_headers", AV_OPT_SEARCH_CHILDREN, &icy);
    bool ok = (version && std::isdigit(version[0])) || (icy && icy[0]);
    av_free(version);
    av_free(icy);
    return ok;
}

bool NetworkIo::servesPlaylist() {
    uint8_t* mime = nullptr;
    av_opt_get(conn_.get(), "mime_type", AV_OPT_SEARCH_CHILDREN, &mime);
    bool playlist = mime && av_stristr(reinterpret_cast<char*>(mime), "mpegurl");
    av_free(mime);
    if (playlist) return true;
    // The first bytes stay in the AVIO's buffer: seeking back re-reads them.
    static constexpr char kTag[] = "#EXTM3U";
    char head[sizeof kTag - 1] = {};
    int n = avio_read(avio_.get(), reinterpret_cast<unsigned char*>(head), sizeof head);
    avio_seek(avio_.get(), 0, SEEK_SET);
    return n == static_cast<int>(sizeof head) && std::memcmp(head, kTag, sizeof head) == 0;
}

int NetworkIo::readPacket(void* opaque, uint8_t* buf, int size) { return static_cast<NetworkIo*>(opaque)->read(buf, size); }

int64_t NetworkIo::seekPacket(void* opaque, int64_t offset, int whence) {
    return static_cast<NetworkIo*>(opaque)->seek(offset, whence);
}

int NetworkIo::resolve(std::string* why) {
    Resolved r = resolveRedirects(url_, jar_, options_.get(), interrupt_);
    *why = r.why;
    if (r.averror < 0) return r.averror;
    target_ = r.url;
    validators_ = r.validators;
    return 0;
}

// A redirect FFmpeg followed after all (the server moved the item since
// resolve()) is where the next connections go.
void NetworkIo::keepCookies(const std::string& given) {
    target_ = keepResponseCookies(jar_, conn_.get(), target_, given);
}


// A connection whose body starts at `pos`. A server that answers a range
// request with the whole body makes FFmpeg fail the open (EPERM): from then
// on every connection starts at 0 and reads through to `pos`.
int NetworkIo::connect(int64_t pos) {
    dropConnection();
    connBytes_ = 0;
    for (;;) {
        Dict opts;
        av_dict_copy(opts.addr(), options_.get(), 0);
        if (pos > 0 && !rangesIgnored_) opts.set("offset", pos);
        // The jar's cookies for this site go in FFmpeg's own store, bound
        // to its host: should the item start redirecting elsewhere (a
        // reconnect mid-play), FFmpeg follows without them. A Cookie line
        // would go to every hop; it carries them only beside the host's own
        // Cookie header (FFmpeg then leaves its store unsent) or for a
        // cookie its store cannot hold.
        std::string given;
        std::string headers = headers_;
        if (hasCookieHeader(headers_) || !boundCookies(jar_, target_, &given)) {
            given.clear();
            headers = withCookieHeader(headers_, jar_, target_);
        }
        // Without any, an empty Cookie line keeps FFmpeg from passing on one
        // that a redirecting response set on the way.
        if (given.empty() && !hasCookieHeader(headers)) headers += "Cookie: \r\n";
        av_dict_set(opts.addr(), "cookies", given.empty() ? nullptr : given.c_str(), 0);
        av_dict_set(opts.addr(), "headers", headers.empty() ? nullptr : headers.c_str(), 0);
        AVIOContext* raw = nullptr;
        int err = avio_open2(&raw, target_.c_str(), AVIO_FLAG_READ, &interrupt_, opts.addr());
        conn_.reset(raw);
        if (err == AVERROR(EPERM) && pos > 0 && !rangesIgnored_) {
            kxp::NSLog("engine: %s ignores byte ranges; reading through to each position", url_.c_str());
            rangesIgnored_ = true;
            continue;
        }
        if (err < 0) {
            conn_.reset();
            // Asked only on such a failure, never for a connection that works.
            statusWhy_ = lumpsStatuses(err) ? askFailedStatus(target_, jar_, options_.get(), interrupt_) : "";
            return err;
        }
        keepCookies(given);
        break;
    }
    pos_ = pos;
    if (rangesIgnored_ && pos > 0) {
        pos_ = 0;
        int err = discard(pos);
        if (err < 0) {
            conn_.reset();
            return err;
        }
    }
    return 0;
}

void NetworkIo::dropConnection() { conn_.reset(); }

// Reads and drops `bytes` from the current connection.
int NetworkIo::discard(int64_t bytes) {
    std::vector<uint8_t> sink(kBufferSize);
    while (bytes > 0) {
        int n = avio_read_partial(conn_.get(), sink.data(), static_cast<int>(std::min<int64_t>(bytes, kBufferSize)));
        if (n <= 0) return n == 0 || n == AVERROR_EOF ? AVERROR(ECONNRESET) : n;
        received_ += n;
        bytes -= n;
        pos_ += n;
    }
    return 0;
}

bool NetworkIo::sleepUnlessInterrupted(int64_t micros) const {
    // The interrupt callback is FFmpeg's way of being told to stop; it has
    // no wake-up, so the back-off looks at it in short steps.
    const int64_t end = av_gettime_relative() + micros;
    for (;;) {
        if (interrupted(interrupt_)) return false;
        int64_t left = end - av_gettime_relative();
        if (left <= 0) return true;
        av_usleep(static_cast<unsigned>(std::min<int64_t>(left, 20 * 1000)));
    }
}

// What ended the reads after connections ended early: the last error, or a
// reset for a body that merely stopped (FFmpeg's EOF or EIO).
int NetworkIo::lostConnection() const {
    return lastError_ < 0 && lastError_ != AVERROR_EOF && lastError_ != AVERROR(EIO) ? lastError_ : AVERROR(ECONNRESET);
}

// Resumes at pos_ after a lost connection, with back-off over consecutive
// failures. kNothingFollows: the body without a length really ended at pos_.
int NetworkIo::reconnect() {
    for (;;) {
        const bool mayResume = reconnect_ && failures_ < kMaxReconnects;
        // Asking whether a body without a length goes on is no resume: it is
        // asked once even when resumes are off.
        const bool mayAsk = size_ < 0 && failures_ == 0;
        if (!mayResume && !mayAsk) {
            if (failures_ >= kMaxReconnects && pos_ > gaveUpAt_) {
                kxp::NSLog("engine: %s: giving up after %d connections ended early", url_.c_str(), failures_);
                gaveUpAt_ = pos_;
            }
            return lostConnection();
        }
        ++failures_;
        if (failures_ > 1 && !sleepUnlessInterrupted(std::min(kMaxBackoffUs, kFirstBackoffUs << (failures_ - 2))))
            return AVERROR_EXIT;
        int err = size_ < 0 && pos_ > 0 ? connectUnsized(pos_) : connect(pos_);
        if (err == kNothingFollows) {
            failures_ = 0;
            return err;
        }
        if (err >= 0) {
            if (!reconnect_) {
                // More follows, but a lost connection may not be resumed.
                dropConnection();
                return lostConnection();
            }
            return 0;
        }
        if (err == AVERROR_EXIT) return err;
        lastError_ = err;
        // A server that now answers with an HTTP error keeps answering so.
        if (isHttpStatusError(err)) return err;
    }
}

// A connection from `pos` into a body without a length, whose last
// connection closed there: the server says whether anything follows. A
// range it cannot satisfy (416) means nothing does; a server that ignores
// ranges would start the body over, so its close is taken for the end.
int NetworkIo::connectUnsized(int64_t pos) {
    dropConnection();
    connBytes_ = 0;
    if (rangesIgnored_) return kNothingFollows;
    Dict opts;
    av_dict_copy(opts.addr(), options_.get(), 0);
    opts.set("offset", pos);
    AVIOContext* raw = nullptr;
    int err = avio_open2(&raw, url_.c_str(), AVIO_FLAG_READ, &interrupt_, opts.addr());
    conn_.reset(raw);
    if (err == AVERROR_HTTP_OTHER_4XX || err == AVERROR(EPERM)) {
        conn_.reset();
        if (err == AVERROR(EPERM)) rangesIgnored_ = true;
        return kNothingFollows;
    }
    if (err < 0) {
        conn_.reset();
        return err;
    }
    pos_ = pos;
    return 0;
}

int NetworkIo::read(uint8_t* buf, int size) {
    int n = readOnce(buf, size);
    if (n < 0 && n != AVERROR_EOF && n != AVERROR_EXIT) failure_ = n;
    return n;
}

int NetworkIo::readOnce(uint8_t* buf, int size) {
    for (;;) {
        if (ended_ || (size_ >= 0 && pos_ >= size_)) return AVERROR_EOF;
        if (!conn_) {
            int err = reconnect();
            if (err == kNothingFollows) {
                ended_ = true;
                return AVERROR_EOF;
            }
            if (err < 0) return err;
        }
        int n = avio_read_partial(conn_.get(), buf, size);
        if (n > 0) {
            pos_ += n;
            received_ += n;
            connBytes_ += n;
            // Bytes read again after a seek back are no progress towards
            // where the resumes gave up: a demuxer that seeks back and reads
            // on to it meets the failure at once, not a new round.
            if (connBytes_ >= kSteadyBytes && pos_ > gaveUpAt_) failures_ = 0;
            return n;
        }
        if (n == AVERROR_EXIT) return n;
        // Without a length a close may be the end (FFmpeg reports it as EIO,
        // or as a last chunk) or a cut (a chunk size it could not read, a
        // connection lost mid-chunk): the next connection asks the server.
        lastError_ = n;
        dropConnection();
    }
}

int64_t NetworkIo::seek(int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE) return size_;
    whence &= ~AVSEEK_FORCE;
    int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? pos_ + offset : size_ >= 0 ? size_ + offset : -1;
    if (target < 0 || (size_ >= 0 && target > size_)) return AVERROR(EINVAL);
    if (target == pos_) return pos_;
    if (size_ < 0 && target < pos_) return AVERROR(ESPIPE);
    if (conn_ && target > pos_ && (size_ < 0 || rangesIgnored_ || target - pos_ <= kReadThroughBytes)) {
        int err = discard(target - pos_);
        if (err >= 0) return pos_;
        if (err == AVERROR_EXIT) return err;
    }
    if (size_ >= 0 && target == size_) {
        dropConnection();
        pos_ = target;
        return pos_;
    }
    int err = connect(target);
    if (err < 0) {
        // The next read resumes there (or says why it cannot).
        lastError_ = err;
        pos_ = target;
        return err == AVERROR_EXIT ? err : pos_;
    }
    return pos_;
}

}  // namespace kxe::ff
