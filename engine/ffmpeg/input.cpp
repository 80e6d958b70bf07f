#include "engine/ffmpeg/input.h"

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "engine/api/player.h"
#include "engine/ffmpeg/cache_io.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

// What a network input may open: a playlist or stream from the network never
// reaches local files.
constexpr const char* kNetworkProtocols = "http,https,tls,tcp,udp,crypto,rtp,rtmp,rtmps,rtsp,srtp";
// A dropped connection is resumed with back-off capped at this many seconds.
constexpr int kReconnectDelayMax = 2;
// FFmpeg's http gives up after this many redirects.
constexpr int kMaxRedirects = 8;
// FFmpeg's default probesize: how far an open reads for missing parameters.
constexpr int64_t kFullProbeBytes = 5 * 1000 * 1000;
// How long the check of a timed-out open for a refused connection may take.
constexpr int64_t kProbeBudgetUs = 500 * 1000;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "http" for "http://x", "" for a plain path.
std::string schemeOf(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
        ++i;
    if (i < 2 || i >= url.size() || url[i] != ':') return "";  // "C:" style and bare paths
    return lower(url.substr(0, i));
}

bool isHlsAddress(const std::string& url) {
    std::string path = lower(url.substr(0, url.find_first_of("?#")));
    auto ends = [&](const char* ext) {
        size_t n = std::strlen(ext);
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    return ends(".m3u8") || ends(".m3u");
}

std::optional<int64_t> intOption(const std::vector<Option>& options, const char* key) {
    for (const auto& o : options) {
        if (o.category != OptionCategory::Format || o.key != key) continue;
        if (auto* v = std::get_if<int64_t>(&o.value)) return *v;
        if (auto* s = std::get_if<std::string>(&o.value)) {
            char* end = nullptr;
            long long v = std::strtoll(s->c_str(), &end, 10);
            if (end && end != s->c_str() && *end == '\0') return v;
        }
    }
    return std::nullopt;
}

std::optional<std::string> stringOption(const std::vector<Option>& options, const char* key) {
    for (const auto& o : options) {
        if (o.category != OptionCategory::Format || o.key != key) continue;
        if (auto* s = std::get_if<std::string>(&o.value)) return *s;
        return std::to_string(std::get<int64_t>(o.value));
    }
    return std::nullopt;
}

bool isToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c))) return false;
    }
    return true;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

// ---- the interrupt callback: the caller's cancel, and the stall clock

struct Input::Watch {
    std::function<bool()> interrupted;
    int64_t timeoutUs = 0;
    int64_t deadline = 0;  // av_gettime_relative; 0: the clock is not running
    bool stalled = false;
    bool cancelled = false;
    bool forbidden = false;
    bool network = false;
    std::string allowed;  // protocols a network input may open
    CacheIo* cache = nullptr;
    int64_t lastBytes = -1;
    std::vector<AVIOContext*> opened;  // every AVIO the demuxer opened, for progress
    int (*defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    int (*defaultClose2)(AVFormatContext*, AVIOContext*) = nullptr;
    AVIOInterruptCB cb{&Watch::callback, this};

    // A stall is final: the AVIO under the demuxer keeps the interrupted
    // read's error, so every later failure of this input is the time-out.
    void arm() {
        lastBytes = -1;
        deadline = timeoutUs > 0 ? av_gettime_relative() + timeoutUs : 0;
    }
    void disarm() { deadline = 0; }
    void progress() {
        if (deadline) deadline = av_gettime_relative() + timeoutUs;
    }

    int64_t bytesSeen() const {
        int64_t n = 0;
        for (auto* pb : opened) n += pb->bytes_read;
        return n;
    }

    static int callback(void* opaque) {
        auto* w = static_cast<Watch*>(opaque);
        if (w->cancelled || (w->interrupted && w->interrupted())) {
            w->cancelled = true;
            return 1;
        }
        if (!w->deadline) return 0;
        if (w->stalled) return 1;
        int64_t seen = w->bytesSeen();
        if (seen != w->lastBytes) {
            if (w->lastBytes >= 0) w->progress();
            w->lastBytes = seen;
        }
        if (av_gettime_relative() > w->deadline) {
            w->stalled = true;
            return 1;
        }
        return 0;
    }

    static int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
        auto* w = static_cast<Watch*>(s->opaque);
        if (w->network) {
            const char* proto = avio_find_protocol_name(url);
            if (!proto || av_match_list(proto, w->allowed.c_str(), ',') <= 0) {
                kxp::NSLog("engine: refused to open %s from a network input", proto ? proto : "an unknown protocol");
                w->forbidden = true;
                return AVERROR(EPERM);
            }
        }
        int ret = w->defaultOpen(s, pb, url, flags, options);
        if (ret >= 0 && *pb) {
            w->opened.push_back(*pb);
            w->progress();
        }
        return ret;
    }

    static int ioClose2(AVFormatContext* s, AVIOContext* pb) {
        auto* w = static_cast<Watch*>(s->opaque);
        w->opened.erase(std::remove(w->opened.begin(), w->opened.end(), pb), w->opened.end());
        if (w->defaultClose2) return w->defaultClose2(s, pb);
        return avio_close(pb);
    }
};

Input::Input() = default;

Input::~Input() {
    // The demuxer reads through the cache's AVIO: close it first.
    ctx_.reset();
    cache_.reset();
}

int Input::readFrame(AVPacket* packet) {
    watch_->arm();
    int ret = av_read_frame(ctx_.get(), packet);
    watch_->disarm();
    if (ret < 0 && watch_->stalled && !watch_->cancelled) return AVERROR(ETIMEDOUT);
    return ret;
}

int Input::seek(int streamIndex, int64_t minTs, int64_t ts, int64_t maxTs, int flags) {
    watch_->arm();
    int ret = avformat_seek_file(ctx_.get(), streamIndex, minTs, ts, maxTs, flags);
    watch_->disarm();
    if (ret < 0 && watch_->stalled && !watch_->cancelled) return AVERROR(ETIMEDOUT);
    return ret;
}

ErrorCode Input::errorFor(int averror) const {
    if (averror >= 0) return ErrorCode::None;
    if (watch_->cancelled) return ErrorCode::IoUnspecified;
    if (watch_->stalled) return ErrorCode::IoTimeout;
    if (watch_->forbidden) return ErrorCode::IoForbiddenProtocol;
    ErrorCode code = errorFromAv(averror);
    if (cache_ && cache_->lastUpstreamError() < 0 &&
        (code == ErrorCode::IoUnspecified || code == ErrorCode::DemuxMalformed || averror == AVERROR_EOF)) {
        ErrorCode upstream = errorFromAv(cache_->lastUpstreamError());
        if (upstream != ErrorCode::IoUnspecified) return upstream;
    }
    return code;
}

int64_t Input::cachedBytes() const { return cache_ ? cache_->cachedBytes() : 0; }
int64_t Input::totalBytes() const { return cache_ ? cache_->totalBytes() : -1; }

void Input::flushCache() {
    if (cache_) cache_->saveMap();
}

ErrorCode errorFromAv(int averror) {
    if (averror >= 0) return ErrorCode::None;
    switch (averror) {
        case AVERROR_HTTP_BAD_REQUEST:
        case AVERROR_HTTP_UNAUTHORIZED:
        case AVERROR_HTTP_FORBIDDEN:
        case AVERROR_HTTP_NOT_FOUND:
        case AVERROR_HTTP_OTHER_4XX: return ErrorCode::IoHttpClientError;
        case AVERROR_HTTP_SERVER_ERROR: return ErrorCode::IoHttpServerError;
        case AVERROR_INVALIDDATA:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_EOF: return ErrorCode::DemuxMalformed;
        case AVERROR_STREAM_NOT_FOUND: return ErrorCode::DemuxNoStreams;
        case AVERROR_DECODER_NOT_FOUND: return ErrorCode::DecodeUnsupportedCodec;
        case AVERROR_PROTOCOL_NOT_FOUND: return ErrorCode::IoForbiddenProtocol;
        default: break;
    }
    switch (AVUNERROR(averror)) {
        case ENOENT:
        case ENOTDIR: return ErrorCode::IoFileNotFound;
        case ETIMEDOUT: return ErrorCode::IoTimeout;
        case ECONNREFUSED:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETDOWN:
        case ECONNRESET:
        case EADDRNOTAVAIL: return ErrorCode::IoNetworkUnreachable;
        case EPERM: return ErrorCode::IoForbiddenProtocol;
        default: return ErrorCode::IoUnspecified;
    }
}

HeaderResult buildRequestHeaders(const std::string& optionText) {
    HeaderResult result;
    if (optionText.find_first_of("\r\n") != std::string::npos || optionText.find('\0') != std::string::npos) {
        result.error = ErrorCode::IoInvalidHeader;
        return result;
    }
    auto colon = optionText.find(':');
    if (colon == std::string::npos) {
        result.error = ErrorCode::IoInvalidHeader;
        return result;
    }
    std::string name = trim(optionText.substr(0, colon));
    std::string value = trim(optionText.substr(colon + 1));
    if (!isToken(name)) {
        result.error = ErrorCode::IoInvalidHeader;
        return result;
    }
    for (unsigned char c : value) {
        if (c < 0x20 && c != '\t') {
            result.error = ErrorCode::IoInvalidHeader;
            return result;
        }
    }
    if (value.empty()) return result;  // "referer:" with nothing: no header
    if (lower(name) == "referer") name = "Referer";
    result.headers = name + ": " + value + "\r\n";
    return result;
}

namespace {

// FFmpeg reports a redirect loop, a failed name lookup and other faults alike
// as EIO. Asks the server once more, by hand, to tell them apart.
ErrorCode diagnoseHttp(std::string url, const std::string& headers, const AVIOInterruptCB* cb, int64_t timeoutUs) {
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        char proto[16], auth[256], host[256], path[4096];
        int port = -1;
        av_url_split(proto, sizeof proto, auth, sizeof auth, host, sizeof host, &port, path, sizeof path, url.c_str());
        std::string scheme = lower(proto);
        if ((scheme != "http" && scheme != "https") || !host[0]) return ErrorCode::IoUnspecified;
        if (port < 0) port = scheme == "https" ? 443 : 80;
        std::string target = std::string(scheme == "https" ? "tls" : "tcp") + "://" + host + ":" + std::to_string(port);
        Dict opts;
        if (timeoutUs > 0) opts.set("timeout", timeoutUs);
        AVIOContext* raw = nullptr;
        int err = avio_open2(&raw, target.c_str(), AVIO_FLAG_READ_WRITE, cb, opts.addr());
        OpenedIoPtr io(raw);
        if (err < 0) {
            ErrorCode code = errorFromAv(err);
            return code == ErrorCode::IoUnspecified ? ErrorCode::IoNetworkUnreachable : code;
        }
        std::string hostHeader = std::string(host) + ((scheme == "http" && port == 80) || (scheme == "https" && port == 443) ? "" : ":" + std::to_string(port));
        std::string request = "GET " + std::string(path[0] ? path : "/") + " HTTP/1.1\r\nHost: " + hostHeader +
                              "\r\nRange: bytes=0-0\r\nConnection: close\r\n" + headers + "\r\n";
        avio_write(io.get(), reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
        avio_flush(io.get());
        std::string reply;
        unsigned char buf[1024];
        while (reply.find("\r\n\r\n") == std::string::npos && reply.size() < 16384) {
            int n = avio_read_partial(io.get(), buf, sizeof buf);
            if (n <= 0) break;
            reply.append(reinterpret_cast<char*>(buf), n);
        }
        io.reset();
        int status = 0;
        if (std::sscanf(reply.c_str(), "HTTP/%*s %d", &status) != 1) return ErrorCode::IoUnspecified;
        if (status >= 400 && status < 500) return ErrorCode::IoHttpClientError;
        if (status >= 500) return ErrorCode::IoHttpServerError;
        if (status < 300 || status >= 400) return ErrorCode::IoUnspecified;
        std::string location;
        std::string lowerReply = lower(reply);
        auto at = lowerReply.find("\r\nlocation:");
        if (at == std::string::npos) return ErrorCode::IoUnspecified;
        auto end = reply.find("\r\n", at + 2);
        location = trim(reply.substr(at + 11, end - at - 11));
        if (location.empty()) return ErrorCode::IoUnspecified;
        if (schemeOf(location).empty()) {
            std::string base = std::string(scheme) + "://" + (auth[0] ? std::string(auth) + "@" : "") + hostHeader;
            if (location[0] == '/') {
                location = base + location;
            } else {
                std::string dir = path;
                dir = dir.substr(0, dir.find_first_of("?#"));
                dir = dir.substr(0, dir.find_last_of('/') + 1);
                location = base + (dir.empty() ? "/" : dir) + location;
            }
        }
        url = location;
    }
    return ErrorCode::IoTooManyRedirects;
}

// Whether a TCP connection to the URL's host can be made, within `budgetUs`:
// an open that ran out of time while FFmpeg kept retrying a refused
// connection is unreachable, not stalled.
bool refusesConnections(const std::string& url, std::function<bool()> cancelled, int64_t budgetUs) {
    char proto[16], host[256], path[16];
    int port = -1;
    av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, path, sizeof path, url.c_str());
    std::string scheme = lower(proto);
    if ((scheme != "http" && scheme != "https") || !host[0]) return false;
    if (port < 0) port = scheme == "https" ? 443 : 80;
    struct Budget {
        int64_t deadline;
        std::function<bool()> cancelled;
        static int check(void* p) {
            auto* b = static_cast<Budget*>(p);
            return (b->cancelled && b->cancelled()) || av_gettime_relative() > b->deadline;
        }
    } budget{av_gettime_relative() + budgetUs, std::move(cancelled)};
    AVIOInterruptCB cb{&Budget::check, &budget};
    AVIOContext* raw = nullptr;
    std::string target = "tcp://" + std::string(host) + ":" + std::to_string(port);
    int err = avio_open2(&raw, target.c_str(), AVIO_FLAG_READ_WRITE, &cb, nullptr);
    OpenedIoPtr io(raw);
    return err < 0 && errorFromAv(err) == ErrorCode::IoNetworkUnreachable;
}

// An audio stream without its rate or channels, or a video stream without
// its size.
bool lacksParameters(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* p = ctx->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)) return true;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) return true;
    }
    return false;
}

OpenResult failure(ErrorCode code, std::string message) {
    OpenResult r;
    r.error = code;
    r.message = std::move(message);
    return r;
}

}  // namespace

OpenResult openInput(const std::string& url, const std::vector<Option>& options, std::function<bool()> interrupted) {
    std::string address = url;
    bool cacheForm = false;
    const size_t prefixLen = std::strlen(CacheUrlPrefix);
    if (address.compare(0, prefixLen, CacheUrlPrefix) == 0) {
        cacheForm = true;
        address = address.substr(prefixLen);
    }
    if (address.empty()) return failure(ErrorCode::IoFileNotFound, "empty address");

    const std::string scheme = schemeOf(address);
    const bool network = !scheme.empty() && scheme != "file";
    const int64_t timeoutUs = std::max<int64_t>(0, intOption(options, "timeout").value_or(0));

    std::unique_ptr<Input> input(new Input());
    input->network_ = network;
    input->timeoutUs_ = timeoutUs;
    input->watch_ = std::make_unique<Input::Watch>();
    Input::Watch* watch = input->watch_.get();
    watch->interrupted = std::move(interrupted);
    watch->timeoutUs = timeoutUs;
    watch->network = network;
    watch->allowed = kNetworkProtocols;

    Dict opts;
    if (auto probe = intOption(options, "probesize"); probe && *probe >= 32) opts.set("probesize", *probe);
    if (timeoutUs > 0) {
        opts.set("rw_timeout", timeoutUs);
        opts.set("timeout", timeoutUs);
    }
    if (intOption(options, "reconnect").value_or(0) != 0) {
        opts.set("reconnect", 1);
        opts.set("reconnect_streamed", 1);
        opts.set("reconnect_on_network_error", 1);
        opts.set("reconnect_delay_max", kReconnectDelayMax);
    }
    std::string headers;
    if (auto text = stringOption(options, "headers"); text && !text->empty()) {
        HeaderResult h = buildRequestHeaders(*text);
        if (h.error != ErrorCode::None) return failure(h.error, "refused a request header carrying CR, LF or a bad name");
        headers = h.headers;
        if (!headers.empty()) opts.set("headers", headers);
    }
    if (network) opts.set("protocol_whitelist", kNetworkProtocols);

    if (cacheForm && isHlsAddress(address)) {
        kxp::NSLog("cache: %s is a playlist; playing it uncached", address.c_str());
    } else if (cacheForm) {
        CacheIo::Config config;
        config.dataPath = stringOption(options, "cache_file_path").value_or("");
        config.mapPath = stringOption(options, "cache_map_path").value_or("");
        config.parseMap = intOption(options, "parse_cache_map").value_or(0) != 0;
        config.autoSave = intOption(options, "auto_save_map").value_or(0) != 0;
        watch->arm();
        auto opened = CacheIo::open(address, config, opts.get(), watch->cb, [watch] { watch->progress(); });
        watch->disarm();
        if (opened.cache) {
            input->cache_ = std::move(opened.cache);
            watch->cache = input->cache_.get();
        } else if (opened.refusal == CacheIo::Refusal::Upstream) {
            ErrorCode code = watch->cancelled ? ErrorCode::IoUnspecified
                             : watch->stalled ? (network && refusesConnections(address, watch->interrupted, kProbeBudgetUs)
                                                     ? ErrorCode::IoNetworkUnreachable
                                                     : ErrorCode::IoTimeout)
                                              : errorFromAv(opened.averror);
            if (opened.averror == AVERROR(EIO) && network && !watch->cancelled && !watch->stalled) {
                watch->arm();
                code = diagnoseHttp(address, headers, &watch->cb, timeoutUs);
                watch->disarm();
            }
            return failure(code, opened.message);
        } else {
            kxp::NSLog("cache: %s; playing %s uncached", opened.message.c_str(), address.c_str());
        }
    }

    auto mapOpenError = [&](int err) {
        if (watch->cancelled) return ErrorCode::IoUnspecified;
        if (watch->stalled) {
            return network && refusesConnections(address, watch->interrupted, kProbeBudgetUs) ? ErrorCode::IoNetworkUnreachable
                                                                                             : ErrorCode::IoTimeout;
        }
        if (watch->forbidden) return ErrorCode::IoForbiddenProtocol;
        ErrorCode code = errorFromAv(err);
        if (err == AVERROR(EIO) && network) code = diagnoseHttp(address, headers, &watch->cb, timeoutUs);
        if (code == ErrorCode::IoUnspecified && input->cache_ && input->cache_->lastUpstreamError() < 0)
            code = errorFromAv(input->cache_->lastUpstreamError());
        return code;
    };

    // A small probesize (for fast starts) can leave an audio stream of a
    // transport stream without its rate and channels. Then the item is
    // opened once more with FFmpeg's own probesize.
    AVFormatContext* ctx = nullptr;
    watch->arm();
    for (int attempt = 0; attempt < 2; ++attempt) {
        Dict attemptOpts;
        av_dict_copy(attemptOpts.addr(), opts.get(), 0);
        if (attempt > 0) attemptOpts.set("probesize", kFullProbeBytes);
        ctx = avformat_alloc_context();
        if (!ctx) return failure(ErrorCode::IoUnspecified, "out of memory");
        ctx->interrupt_callback = watch->cb;
        ctx->opaque = watch;
        watch->defaultOpen = ctx->io_open;
        watch->defaultClose2 = ctx->io_close2;
        ctx->io_open = &Input::Watch::ioOpen;
        ctx->io_close2 = &Input::Watch::ioClose2;
        if (input->cache_) {
            ctx->pb = input->cache_->avio();
            ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
            if (attempt > 0) avio_seek(ctx->pb, 0, SEEK_SET);
            watch->opened.push_back(ctx->pb);
        }
        int ret = avformat_open_input(&ctx, address.c_str(), nullptr, attemptOpts.addr());
        if (ret < 0) {
            // avformat_open_input freed the context and the AVIO it opened (not
            // the cache's): the progress check must not look at them again.
            watch->opened.clear();
            ErrorCode code = mapOpenError(ret);
            watch->disarm();
            return failure(code, "cannot open " + address + ": " + errorString(ret));
        }
        input->ctx_.reset(ctx);
        ret = avformat_find_stream_info(ctx, nullptr);
        if (ret < 0) {
            ErrorCode code = mapOpenError(ret);
            watch->disarm();
            return failure(code, "cannot read the streams of " + address + ": " + errorString(ret));
        }
        if (!lacksParameters(ctx) || ctx->probesize >= kFullProbeBytes || watch->cancelled) break;
        kxp::NSLog("engine: %s: stream parameters missing after %lld bytes; probing further", address.c_str(),
                   static_cast<long long>(ctx->probesize));
        input->ctx_.reset();
        watch->opened.clear();
    }
    watch->disarm();
    if (watch->cancelled) return failure(ErrorCode::IoUnspecified, "open interrupted");
    if (network && !input->cache_ && ctx->pb && avio_size(ctx->pb) < 0 &&
        intOption(options, "reconnect").value_or(0) != 0) {
        // An item of unknown length (not chunked) ends when its connection
        // closes: FFmpeg takes that for a drop and, reconnecting, loops for
        // ever. Nothing says where such an item could resume anyway.
        for (const char* key : {"reconnect", "reconnect_streamed", "reconnect_on_network_error"})
            av_opt_set_int(ctx->pb, key, 0, AV_OPT_SEARCH_CHILDREN);
    }
    bool media = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        auto type = ctx->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) media = true;
    }
    if (!media) return failure(ErrorCode::DemuxNoStreams, address + " holds no audio or video");

    OpenResult result;
    result.input = std::move(input);
    return result;
}

}  // namespace kxe::ff
