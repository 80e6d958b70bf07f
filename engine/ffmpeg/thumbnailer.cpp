#include "engine/ffmpeg/thumbnailer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/ffmpeg/decoded_picture.h"
#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/display_shape.h"
#include "engine/api/player.h"
#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/cache_share.h"
#include "engine/ffmpeg/input.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

// Below the player's threads: a preview that comes a little later is
// better than a picture of the film left out.
constexpr int kWorkerNice = 5;
// How far back a seek that landed after its target tries again, at first
// (an HLS seek lands on the first keyframe at or after it), doubling.
constexpr double kFirstStepBack = 1.0;
constexpr int kSeekAttempts = 5;

// The cache's own options: the player's engine holds its file.
bool cacheOption(const Option& o) {
    return o.key == "cache_file_path" || o.key == "cache_map_path" || o.key == "parse_cache_map" ||
           o.key == "auto_save_map";
}

std::string textOption(const std::vector<Option>& options, const char* key) {
    for (const auto& o : options)
        if (o.key == key)
            if (auto* v = std::get_if<std::string>(&o.value)) return *v;
    return "";
}

// The cache file of `upstream` when its saved map says it holds every byte
// of the item: then it is the item, byte for byte, and is read as a local
// file (the playing engine only ever adds to it). "" otherwise: the map is
// missing, damaged, for another address or file, or the item is held only
// in part, and the upstream is read.
std::string wholeCacheFile(const std::string& upstream, const std::vector<Option>& options) {
    const std::string data = textOption(options, "cache_file_path"), map = textOption(options, "cache_map_path");
    if (data.empty() || map.empty() || !validCachePaths(data, map, nullptr)) return "";
    std::vector<uint8_t> bytes;
    const int fd = ::open(map.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return "";
    uint8_t buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() < (64u << 20)) bytes.insert(bytes.end(), buf, buf + n);
    ::close(fd);
    CacheMap held;
    struct stat st {};
    if (!parseCacheMap(bytes.data(), bytes.size(), &held, nullptr) || held.url != upstream || held.totalSize <= 0 ||
        held.ranges.endOfRangeAt(0) < held.totalSize || ::stat(data.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_ino != held.dataInode || st.st_size < held.totalSize)
        return "";
    return data;
}

}  // namespace

struct KeyframeThumbnailer::State {
    std::string url;
    std::vector<Option> options;
    int maxWidth = 0;
    int maxHeight = 0;

    std::mutex m;
    std::condition_variable wake;
    std::optional<std::pair<uint64_t, double>> waiting;  // guarded by m: generation, target
    bool stop = false;                                   // guarded by m
    bool done = false;                                   // guarded by m: the worker has ended
    std::condition_variable ended;

    std::atomic<bool> stopping{false};     // stop, for the input's interrupt callback
    std::atomic<uint64_t> cancelled{0};    // requests up to this generation are not answered
    std::atomic<int64_t> decoded{0};
    std::atomic<int64_t> reused{0};
    std::atomic<bool> silent{false};

    std::weak_ptr<State> selfRef;  // set once, before the worker starts

    // Main thread only.
    Handler handler;
    uint64_t delivered = 0;  // generation of the last picture handed over

    void run();
};

namespace {

// One kept picture: the keyframe at `key` is the answer for every target
// in [key, until] (nothing lies between them: it was found as the nearest
// at or before `until`).
struct Kept {
    double key = 0;
    double until = 0;
    std::shared_ptr<const VideoFrame> frame;
};

// The worker's own: the input, the decoder and what it keeps.
class Worker {
public:
    explicit Worker(KeyframeThumbnailer::State& s) : s_(s) {}
    // False when the item has no picture to show or cannot be read.
    bool open();
    // The picture for `target`, or null (superseded, ended, unreadable).
    std::shared_ptr<const VideoFrame> pictureAt(uint64_t generation, double target);

private:
    bool superseded(uint64_t generation) const;
    const Kept* keptFor(double target) const;
    void keep(double key, double target, std::shared_ptr<const VideoFrame> frame);
    // The first keyframe read after a seek to `seekTo`, decoded; its time in
    // *key. Null at the end, on an error, or when superseded.
    FramePtr keyframeAfterSeek(uint64_t generation, double seekTo, double* key);
    std::shared_ptr<const VideoFrame> reduced(FramePtr frame, double key);

    KeyframeThumbnailer::State& s_;
    std::unique_ptr<Input> input_;
    AVStream* st_ = nullptr;
    CodecContextPtr ctx_;
    double startTime_ = 0;
    ColourTags streamColour_;
    std::shared_ptr<ScalerCache> scalers_ = std::make_shared<ScalerCache>();
    SwsPtr reducer_;
    std::deque<Kept> kept_;  // the most recently used last
};

bool Worker::open() {
    std::string url = s_.url;
    std::vector<Option> options;
    for (const auto& o : s_.options)
        if (!cacheOption(o)) options.push_back(o);
    const size_t prefixLen = std::strlen(CacheUrlPrefix);
    if (url.compare(0, prefixLen, CacheUrlPrefix) == 0) {
        const std::string upstream = url.substr(prefixLen), data = textOption(s_.options, "cache_file_path");
        if (CacheShare::find(data, upstream)) {
            // The playing engine's cache: what it holds, and the rest as it
            // fetches, on its one upstream connection.
            options.push_back(Option{OptionCategory::Format, "cache_file_path", data});
            options.push_back(Option{OptionCategory::Format, "cache_reader", int64_t(1)});
        } else if (std::string whole = wholeCacheFile(upstream, s_.options); !whole.empty()) {
            url = whole;
        } else {
            url = upstream;
        }
    }
    auto opened = openInput(url, options, [this] { return s_.stopping.load(); });
    if (!opened.input) {
        if (!s_.stopping) kxp::NSLog("engine: thumbnails: cannot open the item: %s", opened.message.c_str());
        return false;
    }
    input_ = std::move(opened.input);
    AVFormatContext* ic = input_->get();
    int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi >= 0 && (ic->streams[vi]->disposition & AV_DISPOSITION_ATTACHED_PIC)) vi = -1;
    if (vi < 0) return false;  // sound only: nothing to show, nothing to say
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (static_cast<int>(i) != vi) ic->streams[i]->discard = AVDISCARD_ALL;
    st_ = ic->streams[vi];
    const AVCodec* codec = avcodec_find_decoder(st_->codecpar->codec_id);
    if (!codec || !pictureSizeAllowed(st_->codecpar->width, st_->codecpar->height)) return false;
    ctx_.reset(avcodec_alloc_context3(codec));
    if (!ctx_ || avcodec_parameters_to_context(ctx_.get(), st_->codecpar) < 0) return false;
    ctx_->pkt_timebase = st_->time_base;
    ctx_->max_pixels = kMaxPicturePixels;
    ctx_->skip_frame = AVDISCARD_NONKEY;
    // Frame threads would hold the one picture back; slices cost no delay.
    ctx_->thread_type = FF_THREAD_SLICE;
    ctx_->thread_count = std::min(4, usableCores());
    if (avcodec_open2(ctx_.get(), codec, nullptr) < 0) return false;
    startTime_ = Timestamp{ic->start_time, AV_TIME_BASE_Q}.seconds();
    streamColour_ = ColourTags::of(*st_->codecpar);
    return true;
}

// A newer request waiting does not count: the picture begun is still the
// nearest the viewer has yet, and the newer one is decoded next.
bool Worker::superseded(uint64_t generation) const {
    return s_.stopping || generation <= s_.cancelled.load();
}

const Kept* Worker::keptFor(double target) const {
    // With an index (MP4, MKV) the keyframe at or before the target is known
    // without reading; otherwise only targets already answered are.
    int64_t ts = Timestamp::fromSeconds(target + startTime_, st_->time_base).value;
    int i = av_index_search_timestamp(st_, ts, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* e = i >= 0 ? avformat_index_get_entry(st_, i) : nullptr;
    for (const auto& k : kept_) {
        if (target >= k.key && target <= k.until) return &k;
        if (e && std::fabs(Timestamp{e->timestamp, st_->time_base}.seconds() - startTime_ - k.key) < 1e-6) return &k;
    }
    return nullptr;
}

void Worker::keep(double key, double target, std::shared_ptr<const VideoFrame> frame) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (std::fabs(it->key - key) >= 1e-6) continue;
        Kept k = *it;
        k.until = std::max(k.until, target);
        kept_.erase(it);
        kept_.push_back(k);
        return;
    }
    kept_.push_back(Kept{key, std::max(key, target), std::move(frame)});
    if (kept_.size() > KeyframeThumbnailer::kKeptPictures) kept_.pop_front();
}

FramePtr Worker::keyframeAfterSeek(uint64_t generation, double seekTo, double* key) {
    const int64_t ts = Timestamp::fromSeconds(std::max(0.0, seekTo) + startTime_, st_->time_base).value;
    if (input_->seek(st_->index, INT64_MIN, ts, ts, 0) < 0 && input_->seek(st_->index, INT64_MIN, ts, ts, AVSEEK_FLAG_ANY) < 0)
        return nullptr;
    avcodec_flush_buffers(ctx_.get());
    PacketPtr pkt = makePacket();
    FramePtr frame = makeFrame();
    while (!superseded(generation)) {
        int r = input_->readFrame(pkt.get());
        if (r < 0) return nullptr;
        const bool wanted = pkt->stream_index == st_->index && (pkt->flags & AV_PKT_FLAG_KEY);
        if (wanted) r = avcodec_send_packet(ctx_.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (!wanted || r < 0) continue;
        // The keyframe alone: drain, so a decoder that reorders gives it now.
        avcodec_send_packet(ctx_.get(), nullptr);
        r = avcodec_receive_frame(ctx_.get(), frame.get());
        avcodec_flush_buffers(ctx_.get());
        if (r < 0) continue;
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = frame->pts;
        *key = pts == AV_NOPTS_VALUE ? std::max(0.0, seekTo) : Timestamp{pts, st_->time_base}.seconds() - startTime_;
        return frame;
    }
    return nullptr;
}

std::shared_ptr<const VideoFrame> Worker::reduced(FramePtr frame, double key) {
    const kxp::PictureShape shape = displayShape(st_, frame.get());
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // Decided at the picture's own size: an untagged picture's matrix
    // follows its size, and the small copy would read as another.
    const PictureColour colour =
        PictureColour::resolve(ColourTags::of(*frame), streamColour_, frame->width, frame->height, format);
    const double shownW = shape.shownWidth(frame->width, frame->height);
    const double shownH = shape.shownHeight(frame->width, frame->height);
    const double scale = std::min({1.0, s_.maxWidth / shownW, s_.maxHeight / shownH});
    const int w = std::max(2, int(std::lround(frame->width * scale / 2)) * 2);
    const int h = std::max(2, int(std::lround(frame->height * scale / 2)) * 2);
    if (w >= frame->width || h >= frame->height || !sws_isSupportedOutput(format))
        return std::make_shared<DecodedPicture>(std::move(frame), key, scalers_, shape, colour);
    FramePtr small = makeFrame();
    small->width = w;
    small->height = h;
    small->format = format;
    if (av_frame_get_buffer(small.get(), 0) < 0 || av_frame_copy_props(small.get(), frame.get()) < 0) return nullptr;
    // Same format, samples only resized: no colour is converted here.
    reducer_.reset(sws_getCachedContext(reducer_.release(), frame->width, frame->height, format, w, h, format,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!reducer_ || sws_scale(reducer_.get(), frame->data, frame->linesize, 0, frame->height, small->data,
                               small->linesize) != h)
        return nullptr;
    return std::make_shared<DecodedPicture>(std::move(small), key, scalers_, shape, colour);
}

std::shared_ptr<const VideoFrame> Worker::pictureAt(uint64_t generation, double target) {
    if (const Kept* k = keptFor(target)) {
        s_.reused++;
        auto frame = k->frame;
        keep(k->key, target, frame);
        return frame;
    }
    double seekTo = target, back = kFirstStepBack, key = 0;
    FramePtr best;
    double bestKey = 0;
    for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
        const int64_t misses = input_->sharedCacheMisses();
        FramePtr frame = keyframeAfterSeek(generation, seekTo, &key);
        if (superseded(generation)) return nullptr;
        // The cache has not fetched the target's bytes and is not bringing
        // them: an earlier keyframe would not be the nearest one.
        if (input_->sharedCacheMisses() != misses && !best) return nullptr;
        if (frame && (!best || key < bestKey)) {
            best = std::move(frame);
            bestKey = key;
        }
        // Half a millisecond: a keyframe "at" the target by its rounding.
        if ((best && bestKey <= target + 5e-4) || seekTo <= 0) break;
        seekTo = std::min(target, best ? bestKey : target) - back;
        back *= 2;
    }
    if (!best) return nullptr;
    s_.decoded++;
    auto picture = reduced(std::move(best), bestKey);
    if (picture) keep(bestKey, target, picture);
    return picture;
}

}  // namespace

void KeyframeThumbnailer::State::run() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice);
    Worker worker(*this);
    bool opened = false;
    for (;;) {
        std::pair<uint64_t, double> request;
        {
            std::unique_lock<std::mutex> lock(m);
            wake.wait(lock, [&] { return stop || waiting.has_value(); });
            if (stop) break;
            request = *waiting;
            waiting.reset();
        }
        if (request.first <= cancelled.load()) continue;
        if (!opened) {
            opened = worker.open();
            if (!opened) {
                silent = true;
                break;
            }
        }
        auto frame = worker.pictureAt(request.first, request.second);
        if (!frame) continue;
        const uint64_t generation = request.first;
        const double target = request.second;
        kxp::dispatch::async([self = selfRef, generation, target, frame] {
            auto s = self.lock();
            if (!s || s->stopping || generation <= s->cancelled.load() || generation <= s->delivered) return;
            s->delivered = generation;
            if (s->handler) s->handler(target, frame);
        });
    }
    std::lock_guard<std::mutex> lock(m);
    done = true;
    ended.notify_all();
}

std::shared_ptr<KeyframeThumbnailer> KeyframeThumbnailer::create(const std::string& url, std::vector<Option> options,
                                                                 int maxWidth, int maxHeight) {
    std::shared_ptr<KeyframeThumbnailer> t(new KeyframeThumbnailer());
    auto s = std::make_shared<State>();
    s->url = url;
    s->options = std::move(options);
    s->maxWidth = std::max(2, maxWidth);
    s->maxHeight = std::max(2, maxHeight);
    s->selfRef = s;
    t->state_ = s;
    // The thread holds the state: one let go by shutdown finishes on it.
    t->worker_ = std::thread([s] { s->run(); });
    return t;
}

KeyframeThumbnailer::~KeyframeThumbnailer() { shutdown(); }

void KeyframeThumbnailer::setHandler(Handler handler) { state_->handler = std::move(handler); }

void KeyframeThumbnailer::requestThumbnail(double seconds) {
    if (!std::isfinite(seconds)) return;
    std::lock_guard<std::mutex> lock(state_->m);
    if (state_->stop) return;
    state_->waiting = std::make_pair(++generation_, std::max(0.0, seconds));
    state_->wake.notify_one();
}

void KeyframeThumbnailer::cancelThumbnails() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->cancelled = generation_;
    state_->waiting.reset();
}

void KeyframeThumbnailer::shutdown() {
    if (!worker_.joinable()) return;
    std::unique_lock<std::mutex> lock(state_->m);
    state_->stop = true;
    state_->stopping = true;
    state_->waiting.reset();
    state_->wake.notify_one();
    // A read stuck in the operating system (a name lookup) is left to end
    // on its own; it touches nothing but the state it holds.
    const bool ended = state_->ended.wait_for(lock, std::chrono::seconds(1), [&] { return state_->done; });
    lock.unlock();
    if (ended) worker_.join();
    else worker_.detach();
    state_->handler = nullptr;
}

KeyframeThumbnailer::Counts KeyframeThumbnailer::counts() const {
    return Counts{state_->decoded.load(), state_->reused.load(), state_->silent.load()};
}

}  // namespace kxe::ff
