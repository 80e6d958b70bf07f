#include "engine/ffmpeg/input.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "engine/api/player.h"
#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/cache_share.h"
#include "engine/ffmpeg/cookie_jar.h"
#include "engine/ffmpeg/header_probe.h"
#include "engine/ffmpeg/http_headers.h"
#include "engine/ffmpeg/input_checks.h"
#include "engine/ffmpeg/input_watch.h"
#include "engine/ffmpeg/network_io.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

// What a network input may open: a playlist or stream from the network never
// reaches local files.
constexpr const char* kNetworkProtocols = "http,https,tls,tcp,udp,crypto,rtp,rtmp,rtmps,rtsp,srtp";
// A dropped playlist connection is resumed with back-off capped at this many
// seconds (other network items resume in NetworkIo).
constexpr int kReconnectDelayMax = 2;
// FFmpeg's default probesize: how far an open reads for missing parameters.
constexpr int64_t kFullProbeBytes = 5 * 1000 * 1000;
// How long the check of a timed-out open for a refused connection may take.
constexpr int64_t kProbeBudgetUs = 500 * 1000;

bool isPlaylistAddress(const std::string& url) {
    std::string path = lowerAscii(url.substr(0, url.find_first_of("?#")));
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

}  // namespace

Input::Input() = default;

Input::~Input() {
    // Closing frees AVIOs the progress check would still look at.
    if (watch_) {
        watch_->closing = true;
        watch_->forgetOpened();
    }
    // The demuxer reads through the custom AVIO: close it first.
    ctx_.reset();
    if (watch_) watch_->net = nullptr;
    net_.reset();
    cache_.reset();
    shared_.reset();
}

// What the watch saw fail outlasts what the demuxer says of it.
int Input::watchedFailure(int ret) const {
    if (ret >= 0 || watch_->cancelled) return ret;
    if (watch_->stalled) return AVERROR(ETIMEDOUT);
    if (watch_->ioFailure < 0) return watch_->ioFailure;
    return ret;
}

int Input::readFrame(AVPacket* packet) {
    watch_->arm();
    int ret = av_read_frame(ctx_.get(), packet);
    watch_->disarm();
    return watchedFailure(ret);
}

int Input::seek(int streamIndex, int64_t minTs, int64_t ts, int64_t maxTs, int flags) {
    watch_->arm();
    int ret = avformat_seek_file(ctx_.get(), streamIndex, minTs, ts, maxTs, flags);
    watch_->disarm();
    return watchedFailure(ret);
}

bool Input::endedNormally(int averror) const {
    const Watch& w = *watch_;
    if (w.stalled || w.ioFailure < 0 || w.forbidden || w.refusal.error != ErrorCode::None) return false;
    if (averror == AVERROR_EOF) return true;
    // A demuxer may complain of the last bytes of an item that ended.
    const AVIOContext* pb = ctx_->pb;
    return pb && pb->eof_reached && pb->error == 0;
}

ErrorCode Input::errorFor(int averror) const {
    if (averror >= 0) return ErrorCode::None;
    if (watch_->cancelled) return ErrorCode::IoUnspecified;
    if (watch_->stalled) return ErrorCode::IoTimeout;
    if (watch_->forbidden) return ErrorCode::IoForbiddenProtocol;
    if (watch_->refusal.error != ErrorCode::None) return watch_->refusal.error;
    if (watch_->ioFailure < 0 && errorFromAv(watch_->ioFailure) != ErrorCode::IoUnspecified)
        return errorFromAv(watch_->ioFailure);
    ErrorCode code = errorFromAv(averror);
    // The demuxer may report a lost connection as a damaged or ended file.
    if (net_ && net_->lastFailure() < 0 &&
        (code == ErrorCode::IoUnspecified || code == ErrorCode::DemuxMalformed || averror == AVERROR_EOF)) {
        ErrorCode cause = errorFromAv(net_->lastFailure());
        if (cause != ErrorCode::IoUnspecified) return cause;
    }
    if (cache_ && cache_->lastUpstreamError() < 0 &&
        (code == ErrorCode::IoUnspecified || code == ErrorCode::DemuxMalformed || averror == AVERROR_EOF)) {
        ErrorCode upstream = errorFromAv(cache_->lastUpstreamError());
        if (upstream != ErrorCode::IoUnspecified) return upstream;
    }
    return code;
}

std::string Input::failureDetail() const {
    const Watch& w = *watch_;
    if (w.cancelled || w.stalled || w.forbidden || w.refusal.error != ErrorCode::None) return "";
    if (w.ioFailure < 0) return w.ioFailureStatus;
    if (net_ && lumpsStatuses(net_->lastFailure())) return net_->failureDetail();
    if (cache_ && lumpsStatuses(cache_->lastUpstreamError())) return cache_->upstreamDetail();
    return "";
}

int64_t Input::sharedCacheMisses() const { return shared_ ? shared_->misses() : 0; }
int64_t Input::cachedBytes() const { return cache_ ? cache_->cachedBytes() : 0; }

std::vector<SubtitleRendition> Input::subtitleRenditions() const {
    return watch_ ? watch_->playlists.subtitleRenditions() : std::vector<SubtitleRendition>{};
}
int64_t Input::totalBytes() const { return cache_ ? cache_->totalBytes() : -1; }
int64_t Input::cacheHits() const { return cache_ ? cache_->hits() : 0; }
int64_t Input::cacheMisses() const { return cache_ ? cache_->misses() : 0; }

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
        case kErrorCertificateRefused: return ErrorCode::IoCertificateRefused;
        case kErrorTooManyRedirects: return ErrorCode::IoTooManyRedirects;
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
    std::string name = trimSpaces(optionText.substr(0, colon));
    std::string value = trimSpaces(optionText.substr(colon + 1));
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
    if (lowerAscii(name) == "referer") name = "Referer";
    result.headers = name + ": " + value + "\r\n";
    return result;
}

namespace {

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

struct OpenPlan {
    std::string address;
    bool cacheForm = false;
    bool network = false;
    bool reconnect = false;
    int64_t timeoutUs = 0;
    std::string headers;
    bool tlsVerify = true;
    Dict opts;  // for the demuxer and every AVIO under it
};

// The insecure switch is said once per server (host and port) in a process:
// each rendition switch and each replay opens the item anew. Every engine's
// read thread opens items; the mutex guards the set.
void warnInsecureOnce(const std::string& address) {
    char host[256] = {};
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, &port, nullptr, 0, address.c_str());
    const std::string server = lowerAscii(host) + ":" + std::to_string(port < 0 ? 443 : port);
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.insert(server).second) return;
    }
    kxp::NSLog("engine: warning: certificates are not verified for %s (the insecure TLS option is on)",
               address.c_str());
}

// Certificates are checked unless the host turned that off for this player.
// FFmpeg's tls (GnuTLS on Debian) trusts the system's store when it is given
// no CA file, as curl does.
ErrorCode planTls(const std::vector<Option>& options, OpenPlan* plan, std::string* message) {
    plan->tlsVerify = intOption(options, "tls_insecure").value_or(0) == 0;
    // A CA file that cannot be read would leave nothing trusted, silently.
    if (const std::string caFile = stringOption(options, "ca_file").value_or(""); !caFile.empty()) {
        struct stat st {};
        std::string why;
        if (stat(caFile.c_str(), &st) != 0) why = std::strerror(errno);
        else if (!S_ISREG(st.st_mode)) why = "not a file";
        else if (access(caFile.c_str(), R_OK) != 0) why = std::strerror(errno);
        if (!why.empty()) {
            *message = "cannot use the CA file " + caFile + ": " + why;
            return ErrorCode::IoCertificateRefused;
        }
        plan->opts.set("ca_file", caFile);
    }
    plan->opts.set("tls_verify", plan->tlsVerify ? 1 : 0);
    if (!plan->tlsVerify && plan->network && schemeOf(plan->address) != "http") warnInsecureOnce(plan->address);
    return ErrorCode::None;
}

// The open's options; an error for a header that could inject lines or a
// CA file that cannot be read.
ErrorCode planOpen(const std::string& url, const std::vector<Option>& options, OpenPlan* plan, std::string* message) {
    plan->address = url;
    const size_t prefixLen = std::strlen(CacheUrlPrefix);
    if (plan->address.compare(0, prefixLen, CacheUrlPrefix) == 0) {
        plan->cacheForm = true;
        plan->address = plan->address.substr(prefixLen);
    }
    const std::string scheme = schemeOf(plan->address);
    plan->network = !scheme.empty() && scheme != "file";
    plan->timeoutUs = std::max<int64_t>(0, intOption(options, "timeout").value_or(0));
    plan->reconnect = intOption(options, "reconnect").value_or(0) != 0;
    Dict& opts = plan->opts;
    if (auto probe = intOption(options, "probesize"); probe && *probe >= 32) opts.set("probesize", *probe);
    if (plan->timeoutUs > 0) {
        opts.set("rw_timeout", plan->timeoutUs);
        opts.set("timeout", plan->timeoutUs);
    }
    if (auto text = stringOption(options, "headers"); text && !text->empty()) {
        HeaderResult h = buildRequestHeaders(*text);
        if (h.error != ErrorCode::None) {
            *message = "refused a request header carrying CR, LF or a bad name";
            return h.error;
        }
        plan->headers = h.headers;
        if (!plan->headers.empty()) opts.set("headers", plan->headers);
    }
    if (plan->network) opts.set("protocol_whitelist", kNetworkProtocols);
    if (scheme == "http" || scheme == "https") setRequestIdentity(opts);
    if (ErrorCode e = planTls(options, plan, message); e != ErrorCode::None) return e;
    // Every playlist and segment through io_open, where they are counted and
    // checked (a kept-alive connection would fetch them past it).
    if (plan->network && isPlaylistAddress(plan->address)) opts.set("http_persistent", 0);
    return ErrorCode::None;
}

// FFmpeg's own reconnecting, for what NetworkIo does not carry (playlists and
// the cache's upstream).
void addFfmpegReconnect(Dict& opts) {
    opts.set("reconnect", 1);
    opts.set("reconnect_streamed", 1);
    opts.set("reconnect_on_network_error", 1);
    opts.set("reconnect_delay_max", kReconnectDelayMax);
}

}  // namespace

// The steps of an open, with access to the Input they fill.
struct Input::Opener {
    Input& in;
    OpenPlan plan;
    std::string detail;  // what the failure's AVERROR cannot say

    Watch* watch() const { return in.watch_.get(); }

    // The cause of a failed open, from what the watch saw and the AVERROR.
    ErrorCode errorFor(int err) {
        Watch* w = watch();
        if (w->cancelled) return ErrorCode::IoUnspecified;
        if (w->refusal.error != ErrorCode::None) return w->refusal.error;
        if (w->stalled) {
            return plan.network && refusesConnections(plan.address, w->interrupted, kProbeBudgetUs)
                       ? ErrorCode::IoNetworkUnreachable
                       : ErrorCode::IoTimeout;
        }
        if (w->forbidden) return ErrorCode::IoForbiddenProtocol;
        if (w->ioFailure < 0) return errorFromAv(w->ioFailure);
        ErrorCode code = errorFromAv(err);
        // What could not be opened or read left the demuxer with nothing to
        // read: that is the cause.
        if (w->openCause < 0 && (code == ErrorCode::DemuxMalformed || code == ErrorCode::IoUnspecified) &&
            errorFromAv(w->openCause) != ErrorCode::IoUnspecified)
            return errorFromAv(w->openCause);
        if (err == AVERROR(EIO) && plan.network) {
            w->arm();
            // FFmpeg's tls reports a refused certificate as EIO.
            if (std::string why = plan.tlsVerify ? certificateRefusal(plan.address, plan.opts.get(), w->cb) : "";
                !why.empty()) {
                code = ErrorCode::IoCertificateRefused;
                detail = certificateMessage(plan.address, why);
            } else {
                code = diagnoseHttp(plan.address, plan.headers, &w->cb, plan.timeoutUs, plan.opts.get());
            }
            w->disarm();
        }
        if (code == ErrorCode::IoUnspecified && in.cache_ && in.cache_->lastUpstreamError() < 0)
            code = errorFromAv(in.cache_->lastUpstreamError());
        return code;
    }

    // What the server answered of a status FFmpeg lumps with others, when
    // the failure reported as `code` is that one.
    std::string statusFor(ErrorCode code) const {
        const Watch* w = watch();
        if (w->ioFailure < 0) return w->ioFailureStatus;
        return w->openCause < 0 && errorFromAv(w->openCause) == code ? w->openCauseStatus : "";
    }

    OpenResult fail(int err, const std::string& what) {
        ErrorCode code = errorFor(err);
        if (watch()->ioFailure < 0) err = watch()->ioFailure;
        const std::string status = statusFor(code);
        std::string message = watch()->refusal.error != ErrorCode::None ? watch()->refusal.message
                              : !detail.empty()                        ? detail
                                                                       : what + " " + plan.address + ": " +
                                                    (status.empty() ? errorString(err) : status);
        if (code == ErrorCode::DemuxMalformed && watch()->playlists.playlists() > 0 &&
            message.find("playlist") == std::string::npos)
            message += " (in a playlist or what it lists)";
        return failure(code, message);
    }

    // The disk cache under the demuxer, when asked for and possible.
    std::optional<OpenResult> openCache(const std::vector<Option>& options) {
        const std::string& address = plan.address;
        if (isPlaylistAddress(address)) {
            kxp::NSLog("cache: %s is a playlist; playing it uncached", address.c_str());
            return std::nullopt;
        }
        CacheIo::Config config;
        config.dataPath = stringOption(options, "cache_file_path").value_or("");
        if (intOption(options, "cache_reader").value_or(0) != 0) {
            in.shared_ = CacheShareReader::open(CacheShare::find(config.dataPath, address), watch()->interrupted);
            if (!in.shared_) return failure(ErrorCode::CacheUnspecified, "no engine holds the cache of " + address);
            return std::nullopt;
        }
        config.mapPath = stringOption(options, "cache_map_path").value_or("");
        config.parseMap = intOption(options, "parse_cache_map").value_or(0) != 0;
        config.autoSave = intOption(options, "auto_save_map").value_or(0) != 0;
        // An http(s) item is fetched through NetworkIo: its own resumes,
        // not FFmpeg's, so a failing server meets the same bounds cached.
        const std::string scheme = schemeOf(address);
        config.networkUpstream = scheme == "http" || scheme == "https";
        config.reconnect = plan.reconnect;
        Dict upstream;
        av_dict_copy(upstream.addr(), plan.opts.get(), 0);
        av_dict_set(upstream.addr(), "probesize", nullptr, 0);
        if (plan.reconnect && !config.networkUpstream) addFfmpegReconnect(upstream);
        // Progress is counted on the cache's AVIO as the demuxer reads.
        watch()->arm();
        auto opened = CacheIo::open(address, config, upstream.get(), watch()->cb, [] {});
        watch()->disarm();
        if (opened.cache) {
            in.cache_ = std::move(opened.cache);
        } else if (opened.refusal == CacheIo::Refusal::Upstream) {
            ErrorCode code = errorFor(opened.averror);
            return failure(code, detail.empty() ? opened.message : detail);
        } else {
            kxp::NSLog("cache: %s; playing %s uncached", opened.message.c_str(), address.c_str());
        }
        return std::nullopt;
    }

    // NetworkIo under the demuxer for a network item that is not a playlist.
    std::optional<OpenResult> openNetwork() {
        Dict connOpts;
        av_dict_copy(connOpts.addr(), plan.opts.get(), 0);
        av_dict_set(connOpts.addr(), "probesize", nullptr, 0);
        int err = 0;
        watch()->arm();
        in.net_ = NetworkIo::open(plan.address, connOpts.get(), watch()->cb, plan.reconnect, &err, &detail);
        watch()->net = in.net_.get();
        std::optional<OpenResult> result;
        if (!in.net_) {
            // A refused certificate's message is whole; a status is what
            // the server answered.
            if (err != kErrorCertificateRefused && !detail.empty()) detail = "cannot open " + plan.address + ": " + detail;
            result = fail(err, "cannot open");
        } else if (!in.net_->answeredHttp()) {
            result = failure(ErrorCode::IoHttpServerError, plan.address + " answered without an HTTP status line");
        } else if (in.net_->servesPlaylist()) {
            // FFmpeg's hls takes headers and time-outs for its segments from
            // its own connection: let it make that one.
            watch()->net = nullptr;
            in.net_.reset();
            plan.opts.set("http_persistent", 0);
        }
        watch()->disarm();
        return result;
    }

    // avformat_open_input and avformat_find_stream_info, once; null on failure.
    std::optional<OpenResult> demux(int attempt) {
        Watch* w = watch();
        Dict attemptOpts;
        av_dict_copy(attemptOpts.addr(), plan.opts.get(), 0);
        if (attempt > 0) attemptOpts.set("probesize", kFullProbeBytes);
        AVFormatContext* ctx = avformat_alloc_context();
        if (!ctx) return failure(ErrorCode::IoUnspecified, "out of memory");
        ctx->interrupt_callback = w->cb;
        ctx->opaque = w;
        w->defaultOpen = ctx->io_open;
        w->defaultClose2 = ctx->io_close2;
        ctx->io_open = &Input::Watch::ioOpen;
        ctx->io_close2 = &Input::Watch::ioClose2;
        w->opening = true;
        w->playlists.reset();
        AVIOContext* custom = in.cache_    ? in.cache_->avio()
                              : in.shared_ ? in.shared_->avio()
                              : in.net_    ? in.net_->avio()
                                           : nullptr;
        if (custom) {
            ctx->pb = custom;
            ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
            if (attempt > 0) avio_seek(ctx->pb, 0, SEEK_SET);
            if (in.cache_ || in.shared_) w->track(ctx->pb, plan.address.c_str());
        }
        int ret = avformat_open_input(&ctx, plan.address.c_str(), nullptr, attemptOpts.addr());
        if (ret < 0) {
            // avformat_open_input freed the context and the AVIO it opened (not
            // a custom one): the progress check must not look at them again.
            w->forgetOpened();
            return fail(ret, "cannot open");
        }
        in.ctx_.reset(ctx);
        if (!custom && ctx->pb) w->track(ctx->pb, plan.address.c_str());
        if (headerSuffices(ctx)) {
            completeFromHeader(ctx);
            return std::nullopt;
        }
        ret = avformat_find_stream_info(ctx, nullptr);
        if (ret < 0) return fail(ret, "cannot read the streams of");
        return std::nullopt;
    }
};

OpenResult openInput(const std::string& url, const std::vector<Option>& options, std::function<bool()> interrupted,
                     PlaylistWatcher watcher) {
    std::unique_ptr<Input> input(new Input());
    Input::Opener opener{*input, {}, {}};
    OpenPlan& plan = opener.plan;
    std::string refusal;
    if (ErrorCode e = planOpen(url, options, &plan, &refusal); e != ErrorCode::None) return failure(e, refusal);
    if (plan.address.empty()) return failure(ErrorCode::IoFileNotFound, "empty address");
    if (!plan.network) {
        LocalCheck check = checkLocalInput(localPathOf(plan.address));
        if (check.error != ErrorCode::None) return failure(check.error, check.message);
    }
    input->network_ = plan.network;
    input->timeoutUs_ = plan.timeoutUs;
    input->watch_ = std::make_unique<Input::Watch>();
    Input::Watch* watch = input->watch_.get();
    watch->interrupted = std::move(interrupted);
    watch->playlistWatcher = std::move(watcher);
    watch->timeoutUs = plan.timeoutUs;
    watch->network = plan.network;
    watch->allowed = kNetworkProtocols;
    watch->tlsVerify = plan.tlsVerify;
    // The headers go apart: each request adds its own cookies to them.
    for (const char* key : kRequestOptionKeys)
        if (const AVDictionaryEntry* e = av_dict_get(plan.opts.get(), key, nullptr, 0); e && std::strcmp(key, "headers") != 0)
            watch->tls.set(key, e->value);
    watch->headers = plan.headers;

    if (plan.cacheForm) {
        if (auto failed = opener.openCache(options)) return std::move(*failed);
    }
    // NetworkIo carries http(s) items; rtsp and the like are FFmpeg's alone.
    const std::string scheme = schemeOf(plan.address);
    if (!input->cache_ && !input->shared_ && (scheme == "http" || scheme == "https") &&
        !isPlaylistAddress(plan.address)) {
        if (auto failed = opener.openNetwork()) return std::move(*failed);
    }
    if (!input->net_ && plan.reconnect) addFfmpegReconnect(plan.opts);

    // A small probesize (for fast starts) can leave an audio stream of a
    // transport stream without its rate and channels. Then the item is
    // opened once more with FFmpeg's own probesize.
    watch->arm();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto failed = opener.demux(attempt)) return std::move(*failed);
        AVFormatContext* ctx = input->ctx_.get();
        if (!lacksParameters(ctx) || ctx->probesize >= kFullProbeBytes || watch->cancelled) break;
        kxp::NSLog("engine: %s: stream parameters missing after %lld bytes; probing further", plan.address.c_str(),
                   static_cast<long long>(ctx->probesize));
        watch->forgetOpened();
        input->ctx_.reset();
    }
    watch->disarm();
    watch->opening = false;
    if (watch->cancelled) return failure(ErrorCode::IoUnspecified, "open interrupted");
    if (watch->refusal.error != ErrorCode::None) return failure(watch->refusal.error, watch->refusal.message);
    AVFormatContext* ctx = input->ctx_.get();
    const bool subtitleFile = intOption(options, "subtitle_file").value_or(0) != 0;
    bool media = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        auto type = ctx->streams[i]->codecpar->codec_type;
        if (subtitleFile ? type == AVMEDIA_TYPE_SUBTITLE : type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
            media = true;
    }
    if (!media) {
        return failure(ErrorCode::DemuxNoStreams,
                       plan.address + (subtitleFile ? " holds no subtitles" : " holds no audio or video"));
    }

    OpenResult result;
    result.input = std::move(input);
    return result;
}

}  // namespace kxe::ff
