#include "engine/ffmpeg/playback.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/ffmpeg/audio_output.h"
#include "engine/ffmpeg/audio_ring.h"
#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/bgra_converter.h"
#include "engine/ffmpeg/decoder_feed.h"
#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/frame_queue.h"
#include "engine/ffmpeg/hw_decode.h"
#include "engine/ffmpeg/input.h"
#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/packet_queue.h"
#include "engine/ffmpeg/wake_signal.h"
#include "platform/foundation/log.h"
#include "platform/foundation/output_volume.h"

extern "C" {
#include <libavutil/log.h>
}

namespace kxe::ff {

namespace {

// FFmpeg's own chatter (HLS segment opens, probing) stays out of the log
// unless KX_FFMPEG_LOG asks for it. Its allocations are bounded from the start.
void setUpFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("KX_FFMPEG_LOG")) av_log_set_level(AV_LOG_ERROR);
        boundFFmpegAllocations();
    });
}

constexpr int kVideoQueue = 0;
constexpr int kAudioQueue = 1;
constexpr size_t kDecodedPictures = 4;
constexpr double kAudioRingSeconds = 0.25;
constexpr int kMaxInFlightPictures = 2;
// Untimed, nobody waits for a late picture: with one in flight only three
// BGRA frames circulate (shown, posted, being written) and they stay in the
// cache, which decides the throughput.
constexpr int kMaxInFlightUntimed = 1;
// In real time a 1080p picture converts in a millisecond or two, far within
// its frame's time: splitting it only adds CPU (wake-ups, colder caches).
// Larger pictures get a band per 1080p of pixels.
constexpr int64_t kRealtimeBandPixels = 1920 * 1080;
// Without the audio clock this long after a picture, the system clock leads.
constexpr double kAudioStartGrace = 0.5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// FFmpeg's "try again" gives nothing to wait on: the reader looks again after this.
constexpr double kTryAgainSeconds = 0.005;
constexpr double kNever = WakeSignal::kNever;

int64_t intOption(const std::vector<Option>& snapshot, const char* key, int64_t fallback) {
    for (const auto& o : snapshot) {
        if (o.category != OptionCategory::Player || o.key != key) continue;
        if (auto* v = std::get_if<int64_t>(&o.value)) return *v;
    }
    return fallback;
}

}  // namespace

PlaybackSettings PlaybackSettings::fromOptions(const std::vector<Option>& snapshot, bool autoplay) {
    PlaybackSettings s;
    s.framedrop = intOption(snapshot, "framedrop", s.framedrop ? 1 : 0) != 0;
    s.maxBufferBytes = intOption(snapshot, "max-buffer-size", s.maxBufferBytes);
    if (s.maxBufferBytes <= 0) s.maxBufferBytes = PlaybackSettings{}.maxBufferBytes;
    s.accurateSeek = intOption(snapshot, "enable-accurate-seek", 0) != 0;
    s.hardwareDecoding = intOption(snapshot, "videotoolbox", 0) != 0;
    s.untimed = intOption(snapshot, "untimed", 0) != 0;
    s.autoplay = autoplay;
    return s;
}

// ---------------------------------------------------------------------------

struct Playback::Impl : std::enable_shared_from_this<Impl> {
    struct Stream {
        std::atomic<int> index{-1};  // read by the main thread's queries
        AVStream* st = nullptr;
        CodecContextPtr ctx;
        AVRational tb{1, 1};
        double frameDuration = 0.0;  // seconds, video
        bool active() const { return index >= 0; }
        std::atomic<int> endSerial{-1};  // the serial whose end this stream has played out
        std::thread thread;
    };

    std::string url;
    std::shared_ptr<Options> options;
    Events events;
    PlaybackSettings settings;  // written by start() before any engine thread starts

    std::atomic<bool> abort{false};
    std::atomic<bool> eventsOn{true};
    bool readDone = false;  // guarded by doneMutex
    std::atomic<int> serial{0};
    std::atomic<bool> seekFlag{false};  // mirrors seekRequested for lock-free polls
    std::atomic<float> rate{1.0f};
    std::atomic<float> volume{1.0f};
    std::atomic<bool> clockPaused{true};
    std::atomic<double> accurateTarget{0.0};
    std::atomic<int> accurateSerial{-1};
    std::atomic<double> lastPresentedPts{0.0};
    std::atomic<int> inFlight{0};  // pictures posted to the main thread, not yet presented
    // The presenter sleeps on this: rung by pause, play, rate, seek, the end,
    // a delivered picture and the audio clock's start.
    WakeSignal presenterBell;
    // The read thread sleeps on this at the input's end: rung by seek and the end.
    WakeSignal readerBell;
    std::mutex doneMutex;  // with doneCv: readDone, for the shutdown's bounded wait
    std::condition_variable doneCv;
    std::atomic<int> pictureShownSerial{-1};  // the serial whose first picture is out
    double audioHeldSince = kNaN;              // audio output thread only
    std::atomic<int64_t> droppedPictures{0};

    // Events raised while `m` was held wait here until it is released (EventLock).
    enum class EventKind { LoadState, PlaybackState, Prepared, Finished };
    struct PendingEvent {
        EventKind kind;
        int reason = 0;
        ErrorCode error = ErrorCode::None;
    };

    mutable std::mutex m;  // guards the fields below
    std::vector<PendingEvent> pending;
    bool prepared = false;
    bool paused = true;
    bool playChosen = false;  // play() or pause() was called: autoplay no longer decides
    bool finished = false;
    bool stopped = false;
    bool seekRequested = false;
    bool seekForward = true;
    double seekTarget = 0.0;
    int seekingSerial = -1;
    int lastState = PlaybackStateStopped;
    int lastLoad = LoadStateUnknown;
    ErrorCode error = ErrorCode::None;
    ErrorCode readError = ErrorCode::None;  // the input failed; the end reports it
    bool firstFrameDecoded = false;
    bool stalled = false;
    bool playthroughKept = false;
    bool eof = false;
    double bufferedEnd = 0.0;
    double durationSec = 0.0;
    int64_t bufferingPercent = 0;

    // Written by start() before the read thread exists.
    std::vector<Option> snapshot;
    std::unique_ptr<PacketQueues> queues;

    // Read thread (and, once started, read-only for the others).
    std::unique_ptr<Input> input;
    double startTime = 0.0;
    Stream video, audio;
    FrameQueue pictures{kDecodedPictures};
    std::mutex outputMutex;  // guards the two pointers below for the other threads
    std::unique_ptr<AudioRing> ring;
    std::unique_ptr<AudioOutput> output;
    AudioFormat outFormat;
    MediaClock audioClock, systemClock;
    std::thread presenter;
    std::thread reader;

    // --- events -------------------------------------------------------------
    template <class F, class... A>
    void raise(const F& f, A&&... a) {
        if (eventsOn && f) f(std::forward<A>(a)...);
    }
    // Holds `m`; the events queued meanwhile are raised once it is released,
    // so no event runs under the engine's lock.
    class EventLock {
    public:
        explicit EventLock(Impl& d) : d_(d), lock_(d.m) {}
        ~EventLock() {
            std::vector<PendingEvent> events;
            events.swap(d_.pending);
            lock_.unlock();
            for (const PendingEvent& e : events) d_.fire(e);
        }
        EventLock(const EventLock&) = delete;
        EventLock& operator=(const EventLock&) = delete;

    private:
        Impl& d_;
        std::unique_lock<std::mutex> lock_;
    };
    void queueLocked(EventKind kind, int reason = 0, ErrorCode error = ErrorCode::None) {
        pending.push_back(PendingEvent{kind, reason, error});
    }
    void fire(const PendingEvent& e) {
        switch (e.kind) {
            case EventKind::LoadState: raise(events.loadStateChanged); break;
            case EventKind::PlaybackState: raise(events.playbackStateChanged); break;
            case EventKind::Prepared: raise(events.preparedChanged); break;
            case EventKind::Finished: raise(events.finished, e.reason, e.error); break;
        }
    }

    // Every sleeping thread looks at its conditions again.
    void wakeAll() {
        if (queues) queues->wake();
        pictures.wake();
        presenterBell.ring();
        readerBell.ring();
        std::lock_guard<std::mutex> lock(outputMutex);
        if (ring) ring->wake();
    }

    int computeStateLocked() const {
        if (!prepared || finished || stopped) return PlaybackStateStopped;
        if (seekRequested || seekingSerial >= 0) return seekForward ? PlaybackStateSeekingForward : PlaybackStateSeekingBackward;
        return paused ? PlaybackStatePaused : PlaybackStatePlaying;
    }
    void refreshStateLocked() {
        int s = computeStateLocked();
        if (s == lastState) return;
        lastState = s;
        queueLocked(EventKind::PlaybackState);
    }
    void applyClockPause() {
        bool p;
        {
            std::lock_guard<std::mutex> lock(m);
            p = paused || finished || stopped || rate.load() <= 0.0f;
        }
        clockPaused = p;
        audioClock.setPaused(p);
        systemClock.setPaused(p);
        {
            std::lock_guard<std::mutex> lock(outputMutex);
            if (output) output->setPaused(p);
        }
        presenterBell.ring();
        if (queues) queues->wake();  // a decoder's stall watch follows the pause
    }

    // `always`: report even when the bits are what they were.
    void updateLoadStateLocked(bool always = false) {
        if (!queues) return;
        int bits = LoadStateUnknown;
        if (firstFrameDecoded) bits |= LoadStatePlayable;
        double ahead = std::numeric_limits<double>::infinity();
        if (video.active()) ahead = std::min(ahead, queues->seconds(kVideoQueue));
        if (audio.active()) ahead = std::min(ahead, queues->seconds(kAudioQueue));
        bool full = queues->full();
        bool enough = eof || full || ahead >= kPlaythroughSeconds;
        if (stalled && enough) stalled = false;
        if ((bits & LoadStatePlayable) && !stalled && (enough || playthroughKept)) {
            bits |= LoadStatePlaythroughOK;
            playthroughKept = true;
        }
        if (stalled) bits |= LoadStateStalled;
        bufferingPercent = (eof || full) ? 100 : static_cast<int64_t>(std::min(100.0, 100.0 * ahead / kPlaythroughSeconds));
        if (bits == lastLoad && !always) return;
        lastLoad = bits;
        queueLocked(EventKind::LoadState);
    }
    void updateLoadState() {
        EventLock lock(*this);
        updateLoadStateLocked();
    }

    void fail(ErrorCode code, const std::string& why) {
        EventLock lock(*this);
        if (finished || stopped) return;
        kxp::NSLog("engine: playback error %s (%s)", errorCodeName(code), why.c_str());
        error = code;
        finished = true;
        refreshStateLocked();
        queueLocked(EventKind::Finished, static_cast<int>(FinishReasonPlaybackError), code);
    }

    // Every active stream has played out `s`: the item ended.
    void checkEnded(int s) {
        EventLock lock(*this);
        if (finished || stopped || seekRequested || s != serial.load()) return;
        if (video.active() && video.endSerial.load() != s) return;
        if (audio.active() && audio.endSerial.load() != s) return;
        finished = true;
        paused = true;
        seekingSerial = -1;
        if (readError != ErrorCode::None) {
            kxp::NSLog("engine: playback error %s (the input failed)", errorCodeName(readError));
            error = readError;
            refreshStateLocked();
            queueLocked(EventKind::Finished, static_cast<int>(FinishReasonPlaybackError), readError);
            return;
        }
        refreshStateLocked();
        queueLocked(EventKind::Finished, static_cast<int>(FinishReasonPlaybackEnded), ErrorCode::None);
    }

    // The first output of serial `s` went out: a seek waiting for it is done,
    // and the load state is told again (what waits on a seek waits on it).
    bool completeSeek(int s) {
        EventLock lock(*this);
        if (seekingSerial != s || seekRequested) return false;
        seekingSerial = -1;
        refreshStateLocked();
        updateLoadStateLocked(true);
        return true;
    }

    void markFirstFrame() {
        EventLock lock(*this);
        if (firstFrameDecoded) return;
        firstFrameDecoded = true;
        updateLoadStateLocked();
    }

    void noteStarved() {
        EventLock lock(*this);
        bool playing = prepared && !paused && !finished && !stopped && !seekRequested && seekingSerial < 0;
        if (!playing || eof || !firstFrameDecoded || stalled) return;
        stalled = true;
        playthroughKept = false;
        updateLoadStateLocked();
    }

    double masterTime(int s, double firstShownAt) const {
        if (audio.active() && audio.endSerial.load() != s) {
            double t = audioClock.time(s);
            if (!std::isnan(t)) return t;
            if (monotonicSeconds() - firstShownAt < kAudioStartGrace) return kNaN;
        }
        return systemClock.time(s);
    }

    void stopThreads(double maxWait);

    // --- read thread ----------------------------------------------------------
    // A Codec option "threads" overrides the choice.
    int decoderThreads(const AVStream* st) const {
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 1;
        AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        return frameThreadsFor(st->codecpar, fr, settings.untimed, static_cast<int>(std::thread::hardware_concurrency()));
    }

    bool openDecoder(Stream& s, const std::vector<Option>& snapshot) {
        const AVCodec* codec = avcodec_find_decoder(s.st->codecpar->codec_id);
        if (!codec) {
            kxp::NSLog("engine: no decoder for stream %d (%s)", s.index.load(), avcodec_get_name(s.st->codecpar->codec_id));
            return false;
        }
        const AVCodecParameters* par = s.st->codecpar;
        if (!pictureSizeAllowed(par->width, par->height)) {
            kxp::NSLog("engine: the pictures of stream %d (%d x %d) are larger than the engine decodes", s.index.load(),
                       par->width, par->height);
            return false;
        }
        CodecContextPtr ctx(avcodec_alloc_context3(codec));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return false;
        ctx->pkt_timebase = s.st->time_base;
        ctx->max_pixels = kMaxPicturePixels;  // a later header may claim more
        ctx->thread_count = decoderThreads(s.st);
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        Dict opts;
        for (const auto& o : snapshot) {
            if (o.category != OptionCategory::Codec) continue;
            if (auto* v = std::get_if<int64_t>(&o.value)) opts.set(o.key, *v);
            else opts.set(o.key, std::get<std::string>(o.value));
        }
        if (codec->type == AVMEDIA_TYPE_VIDEO && settings.hardwareDecoding) {
            HwDecoder hw = findHwDecoder(codec);
            if (hw.device) {
                kxp::NSLog("engine: hardware decoding with %s", hw.typeName.c_str());
                attachHwDecoder(ctx.get(), hw);
            } else {
                kxp::NSLog("engine: no hardware decoder available, decoding in software");
            }
        }
        int r = avcodec_open2(ctx.get(), codec, opts.addr());
        if (r < 0) {
            kxp::NSLog("engine: cannot open the %s decoder: %s", codec->name, errorString(r).c_str());
            return false;
        }
        s.ctx = std::move(ctx);
        s.tb = s.st->time_base;
        return true;
    }

    bool openAudioOutput() {
        AudioFormat wanted{audio.ctx->sample_rate > 0 ? audio.ctx->sample_rate : 48000,
                           std::clamp(audio.ctx->ch_layout.nb_channels, 1, 2)};
        Impl* self = this;  // the output is destroyed before the Impl: see teardown()
        auto opened = AudioOutput::open(
            wanted, [self](float* out, int frames, double latency) { return self->pullAudio(out, frames, latency); },
            false, settings.untimed);
        if (!opened) return false;
        outFormat = opened->format();
        opened->setPaused(clockPaused);
        std::lock_guard<std::mutex> lock(outputMutex);
        output = std::move(opened);
        ring = std::make_unique<AudioRing>(outFormat.channels,
                                           static_cast<size_t>(outFormat.sampleRate * kAudioRingSeconds));
        kxp::NSLog("engine: audio output %s, %d Hz, %d channels", output->name(), outFormat.sampleRate, outFormat.channels);
        return true;
    }

    void readMain() {
        auto opened = openInput(url, snapshot, [this] { return abort.load(); });
        if (abort) return;
        if (!opened.input) {
            fail(opened.error == ErrorCode::None ? ErrorCode::IoUnspecified : opened.error, opened.message);
            return;
        }
        input = std::move(opened.input);
        AVFormatContext* ic = input->get();
        startTime = Timestamp{ic->start_time, AV_TIME_BASE_Q}.seconds();  // 0 when unknown

        int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (vi >= 0 && (ic->streams[vi]->disposition & AV_DISPOSITION_ATTACHED_PIC)) vi = -1;
        int ai = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, vi, nullptr, 0);
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            if (static_cast<int>(i) != vi && static_cast<int>(i) != ai) ic->streams[i]->discard = AVDISCARD_ALL;
        }
        if (vi >= 0) {
            video.index = vi;
            video.st = ic->streams[vi];
            if (!openDecoder(video, snapshot)) {
                video.index = -1;
                ic->streams[vi]->discard = AVDISCARD_ALL;
            }
        }
        if (ai >= 0) {
            audio.index = ai;
            audio.st = ic->streams[ai];
            if (!openDecoder(audio, snapshot) || !openAudioOutput()) {
                audio.index = -1;
                audio.ctx.reset();
                ic->streams[ai]->discard = AVDISCARD_ALL;
            }
        }
        if (abort) return;
        if (!video.active() && !audio.active()) {
            fail(vi < 0 && ai < 0 ? ErrorCode::DemuxNoStreams : ErrorCode::DecodeUnsupportedCodec, "no playable stream");
            return;
        }
        if (video.active()) {
            queues->setTimeBase(kVideoQueue, video.tb);
            AVRational guessed = av_guess_frame_rate(ic, video.st, nullptr);
            video.frameDuration = guessed.num > 0 && guessed.den > 0 ? av_q2d(av_inv_q(guessed)) : 1.0 / 30;
        }
        if (audio.active()) queues->setTimeBase(kAudioQueue, audio.tb);
        {
            std::lock_guard<std::mutex> lock(m);
            durationSec = ic->duration > 0 ? ic->duration / static_cast<double>(AV_TIME_BASE) : 0.0;
        }

        auto self = shared_from_this();
        if (video.active()) {
            video.thread = std::thread([self] { self->videoMain(); });
            presenter = std::thread([self] { self->presenterMain(); });
        }
        if (audio.active()) {
            audio.thread = std::thread([self] { self->audioMain(); });
            output->start();
        }
        {
            EventLock lock(*this);
            prepared = true;
            queueLocked(EventKind::Prepared);
            refreshStateLocked();
        }
        applyClockPause();

        PacketPtr pkt = makePacket();
        bool ended = false;
        auto cancelPush = [this] { return abort.load() || seekFlag.load(); };
        while (!abort) {
            const uint32_t seen = readerBell.sequence();
            if (seekFlag) {
                performSeek();
                ended = false;
                continue;
            }
            if (ended) {
                readerBell.waitAfter(seen);
                continue;
            }
            int r = input->readFrame(pkt.get());
            if (r < 0) {
                if (abort) break;
                if (r == AVERROR(EAGAIN)) {
                    readerBell.waitAfter(seen, monotonicSeconds() + kTryAgainSeconds);
                    continue;
                }
                const bool failed = r != AVERROR_EOF && !(ic->pb && avio_feof(ic->pb) && ic->pb->error == 0);
                if (failed) kxp::NSLog("engine: read failed (%s); playing out what is buffered", errorString(r).c_str());
                // What is buffered still plays; the end then reports the error.
                int s = serial.load();
                if (video.active()) queues->pushEnd(kVideoQueue, s);
                if (audio.active()) queues->pushEnd(kAudioQueue, s);
                ended = true;
                EventLock lock(*this);
                eof = true;
                if (failed) readError = input->errorFor(r);
                else if (durationSec > 0) bufferedEnd = durationSec;
                updateLoadStateLocked();
                continue;
            }
            int q = pkt->stream_index == video.index ? kVideoQueue : pkt->stream_index == audio.index ? kAudioQueue : -1;
            if (q < 0) {
                av_packet_unref(pkt.get());
                continue;
            }
            const Stream& st = q == kVideoQueue ? video : audio;
            Timestamp ts{pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, st.tb};
            if (ts.valid()) {
                ts.value += std::max<int64_t>(pkt->duration, 0);
                double end = ts.seconds() - startTime;
                std::lock_guard<std::mutex> lock(m);  // raises nothing
                if (end > bufferedEnd) bufferedEnd = durationSec > 0 ? std::min(end, durationSec) : end;
            }
            PacketPtr owned = makePacket();
            av_packet_move_ref(owned.get(), pkt.get());
            if (!queues->push(q, std::move(owned), serial.load(), cancelPush)) continue;
            updateLoadState();
        }
    }

    void performSeek() {
        double target;
        int s;
        {
            std::lock_guard<std::mutex> lock(m);
            target = seekTarget;
            seekRequested = false;
            seekFlag = false;
            s = serial.load() + 1;
            serial = s;
            seekingSerial = s;
            eof = false;
            readError = ErrorCode::None;  // a seek reads again
            bufferedEnd = target;
        }
        if (settings.accurateSeek) {
            accurateTarget = target;
            accurateSerial = s;
        }
        const int64_t ts = Timestamp::fromSeconds(target + startTime, AV_TIME_BASE_Q).value;
        int r = input->seek(-1, INT64_MIN, ts, ts, 0);
        if (r < 0) kxp::NSLog("engine: seek to %.3f failed: %s", target, errorString(r).c_str());
        queues->flush();
        // The pictures of the old serial are left to the presenter, which may
        // be looking at the front one, and the old audio to the output; both
        // drop them by their serial. Whoever waits on the old serial gives up.
        wakeAll();
        updateLoadState();
    }

    // Ends the other threads and releases every FFmpeg object. Read thread,
    // after readMain.
    void teardown() {
        abort = true;
        wakeAll();
        std::unique_ptr<AudioOutput> closing;
        {
            std::lock_guard<std::mutex> lock(outputMutex);
            closing = std::move(output);
        }
        closing.reset();  // no pull runs after this
        if (video.thread.joinable()) video.thread.join();
        if (presenter.joinable()) presenter.join();
        if (audio.thread.joinable()) audio.thread.join();
        pictures.clear();
        video.ctx.reset();
        audio.ctx.reset();
        input.reset();
    }

    // The next packet of the current serial from a decoder's queue; false once
    // the engine aborts. A packet of a new serial flushes the decoder first
    // and sets *restarted.
    // While the clock is paused an empty queue is no stall: the wait has no
    // deadline, and a pause or play wakes it to look again.
    bool nextPacket(int queue, AVCodecContext* ctx, int& decSerial, QueuedPacket& qp, bool* restarted = nullptr) {
        if (restarted) *restarted = false;
        while (!abort) {
            if (queue == kAudioQueue) takeAudioNews();
            qp = QueuedPacket{};
            const bool watch = !clockPaused;
            auto cancel = [this, watch] { return abort.load() || watch == clockPaused.load(); };
            auto r = queues->pop(queue, qp, cancel, watch ? monotonicSeconds() + kStallSeconds : kNever);
            if (r == PacketQueues::PopResult::Cancelled) continue;
            if (r == PacketQueues::PopResult::TimedOut) {
                noteStarved();
                continue;
            }
            if (qp.serial != serial.load()) continue;
            if (qp.serial != decSerial) {
                if (decSerial != -1) avcodec_flush_buffers(ctx);
                decSerial = qp.serial;
                if (restarted) *restarted = true;
            }
            return true;
        }
        return false;
    }

    // --- video ------------------------------------------------------------------
    void videoMain() {
        AVCodecContext* ctx = video.ctx.get();
        int decSerial = -1;
        FramePtr frame = makeFrame();
        const double frameDur = video.frameDuration;
        int errors = 0;
        QueuedPacket qp;
        while (nextPacket(kVideoQueue, ctx, decSerial, qp)) {
            // While an accurate seek catches up, pictures before the target are
            // thrown away: those that nothing refers to need not be decoded.
            const AVPacket* pk = qp.packet.get();
            const bool beforeTarget = pk && pk->pts != AV_NOPTS_VALUE && accurateSerial.load() == decSerial &&
                                      Timestamp{pk->pts, video.tb}.seconds() - startTime < accurateTarget.load() - frameDur / 2;
            ctx->skip_frame = beforeTarget ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            auto pushCancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
            Fed fed = feedDecoder(ctx, pk, frame, "video", errors, abort, [&] {
                FramePtr out = downloadHwFrame(std::exchange(frame, makeFrame()));
                if (!out) return true;
                const Timestamp pts{out->best_effort_timestamp, video.tb};
                double t = pts.valid() ? pts.seconds() - startTime : lastPresentedPts.load();
                if (accurateSerial.load() == decSerial && t < accurateTarget.load() - frameDur / 2) return true;
                markFirstFrame();
                return pictures.push(DecodedFrame{std::move(out), decSerial, t, frameDur}, pushCancel);
            });
            if (fed == Fed::Drained) {
                pictures.push(DecodedFrame{nullptr, decSerial, 0.0, 0.0}, pushCancel);
                avcodec_flush_buffers(ctx);
                decSerial = -1;
            }
        }
    }

    enum class Due { Now, Later, Drop };
    // When the front picture is due on the master clock; `wakeAt`: when to
    // look again (Later).
    Due pictureDue(const DecodedFrame& f, bool hasNext, double nextPts, int cur, double shownAt, double& wakeAt) const {
        if (clockPaused) {
            wakeAt = kNever;
            return Due::Later;
        }
        const double master = masterTime(cur, shownAt);
        const double now = monotonicSeconds();
        if (std::isnan(master)) {  // the output rings once the audio clock runs
            wakeAt = shownAt + kAudioStartGrace;
            return Due::Later;
        }
        const double diff = f.pts - master;
        if (diff > 0.002) {
            wakeAt = now + diff / std::max(0.1f, rate.load());
            return Due::Later;
        }
        if (settings.framedrop && hasNext && nextPts <= master) return Due::Drop;
        return Due::Now;
    }

    // The end of serial `cur` came out of the decoder.
    void presentEnd(int cur, int& shownSerial) {
        if (shownSerial != cur) {
            // The seek went past the last picture.
            shownSerial = cur;
            if (completeSeek(cur)) raise(events.seekCompletedWithoutPicture);
        }
        video.endSerial = cur;
        wakeOutput();
        checkEnded(cur);
    }

    void presenterMain() {
        BgraConverter converter(0, settings.untimed ? 0 : kRealtimeBandPixels);
        const int maxInFlight = settings.untimed ? kMaxInFlightUntimed : kMaxInFlightPictures;
        int shownSerial = -1;
        double shownAt = 0.0;
        auto aborted = [this] { return abort.load(); };
        while (!abort) {
            const uint32_t seen = presenterBell.sequence();
            bool hasNext = false;
            double nextPts = 0.0;
            DecodedFrame* f = pictures.peek(aborted, &hasNext, &nextPts);
            if (!f) break;
            const int cur = serial.load();
            if (f->serial != cur) {
                pictures.pop();
                continue;
            }
            if (!f->frame) {
                pictures.pop();
                presentEnd(cur, shownSerial);
                continue;
            }
            const bool first = f->serial != shownSerial;
            if (!first && !settings.untimed) {
                double wakeAt = kNever;
                Due due = pictureDue(*f, hasNext, nextPts, cur, shownAt, wakeAt);
                if (due == Due::Later) {
                    presenterBell.waitAfter(seen, wakeAt);
                    continue;
                }
                if (due == Due::Drop) {
                    pictures.pop();
                    ++droppedPictures;
                    continue;
                }
            }
            if (inFlight.load() >= maxInFlight) {  // frameDelivered() rings
                presenterBell.waitAfter(seen);
                continue;
            }
            DecodedFrame d = pictures.pop();
            auto picture = converter.convert(d.frame.get(), d.pts);
            d.frame.reset();  // hand the decoder its buffer back early
            if (first) {
                shownSerial = cur;
                shownAt = monotonicSeconds();
                systemClock.set(d.pts, cur);
                pictureShownSerial = cur;
                wakeOutput();
            }
            lastPresentedPts = d.pts;
            bool afterSeek = first && completeSeek(cur);
            if (picture) {
                ++inFlight;
                raise(events.frame, std::shared_ptr<const VideoFrame>(std::move(picture)), afterSeek);
            }
        }
    }

    // The untimed null sink sleeps on an empty pull: held audio may go now.
    void wakeOutput() {
        std::lock_guard<std::mutex> lock(outputMutex);
        if (output) output->wake();
    }

    // --- audio ------------------------------------------------------------------
    struct AudioGraph {
        FilterGraphPtr graph;
        AVFilterContext* src = nullptr;
        AVFilterContext* sink = nullptr;
        int rate = 0;
        int format = -1;
        AVChannelLayout layout{};
        float tempo = 1.0f;
        ~AudioGraph() { av_channel_layout_uninit(&layout); }
        bool matches(const AVFrame* f, float t) const {
            return graph && f->sample_rate == rate && f->format == format && tempo == t &&
                   av_channel_layout_compare(&f->ch_layout, &layout) == 0;
        }
    };

    bool buildGraph(AudioGraph& g, const AVFrame* f, float tempo) {
        g.graph.reset(avfilter_graph_alloc());
        if (!g.graph) return false;
        g.graph->nb_threads = 1;
        AVChannelLayout inLayout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
        else av_channel_layout_copy(&inLayout, &f->ch_layout);
        char layoutName[128] = {0};
        av_channel_layout_describe(&inLayout, layoutName, sizeof layoutName);
        av_channel_layout_uninit(&inLayout);
        char args[512];
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", f->sample_rate,
                      f->sample_rate, av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format)), layoutName);
        if (avfilter_graph_create_filter(&g.src, avfilter_get_by_name("abuffer"), "in", args, nullptr, g.graph.get()) < 0 ||
            avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, g.graph.get()) < 0)
            return false;
        AVFilterContext* last = g.src;
        if (tempo != 1.0f) {
            AVFilterContext* atempo = nullptr;
            std::snprintf(args, sizeof args, "tempo=%f", tempo);
            if (avfilter_graph_create_filter(&atempo, avfilter_get_by_name("atempo"), "tempo", args, nullptr, g.graph.get()) < 0 ||
                avfilter_link(last, 0, atempo, 0) < 0)
                return false;
            last = atempo;
        }
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, outFormat.channels);
        av_channel_layout_describe(&outLayout, layoutName, sizeof layoutName);
        av_channel_layout_uninit(&outLayout);
        std::snprintf(args, sizeof args, "sample_fmts=flt:sample_rates=%d:channel_layouts=%s", outFormat.sampleRate, layoutName);
        AVFilterContext* format = nullptr;
        if (avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format", args, nullptr, g.graph.get()) < 0 ||
            avfilter_link(last, 0, format, 0) < 0 || avfilter_link(format, 0, g.sink, 0) < 0 ||
            avfilter_graph_config(g.graph.get(), nullptr) < 0)
            return false;
        g.rate = f->sample_rate;
        g.format = f->format;
        av_channel_layout_uninit(&g.layout);
        av_channel_layout_copy(&g.layout, &f->ch_layout);
        g.tempo = tempo;
        return true;
    }

    // Filtered frames to the ring; false when cancelled.
    bool drainGraph(AudioGraph& g, AVFrame* out, double& mediaPos, int decSerial) {
        auto cancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
        const double perFrame = g.tempo / outFormat.sampleRate;
        while (av_buffersink_get_frame(g.sink, out) >= 0) {
            const double pts = mediaPos;
            mediaPos += out->nb_samples * perFrame;
            const bool pushed = ring->push(reinterpret_cast<const float*>(out->data[0]),
                                           static_cast<size_t>(std::max(0, out->nb_samples)), pts, perFrame, decSerial, cancel);
            av_frame_unref(out);
            if (!pushed) return false;
            wakeOutput();
            takeAudioNews();
        }
        return true;
    }

    void audioMain() {
        AVCodecContext* ctx = audio.ctx.get();
        int decSerial = -1;
        FramePtr frame = makeFrame();
        FramePtr filtered = makeFrame();
        AudioGraph graph;
        double mediaPos = kNaN;
        int errors = 0;
        QueuedPacket qp;
        bool restarted = false;
        while (nextPacket(kAudioQueue, ctx, decSerial, qp, &restarted)) {
            if (restarted) {
                graph.graph.reset();
                mediaPos = kNaN;
            }
            Fed fed = feedDecoder(ctx, qp.packet.get(), frame, "audio", errors, abort, [&] {
                return filterAudio(frame.get(), graph, filtered.get(), mediaPos, decSerial, errors);
            });
            if (fed == Fed::Drained) {
                if (graph.graph && av_buffersrc_add_frame(graph.src, nullptr) >= 0) drainGraph(graph, filtered.get(), mediaPos, decSerial);
                graph.graph.reset();
                auto cancel = [this, decSerial] { return abort.load() || serial.load() != decSerial; };
                if (ring->pushEnd(decSerial, cancel)) {
                    wakeOutput();
                    waitPlayedOut(decSerial, cancel);
                }
                avcodec_flush_buffers(ctx);
                decSerial = -1;
            }
        }
    }

    // The output's callback only records what it reached (the first samples
    // of a serial, its end); this thread acts on it, so that the callback
    // takes no lock, raises and posts nothing.
    int audioStartedTaken = -1, audioEndTaken = -1;  // audio decoder thread
    void takeAudioNews() {
        const int started = ring->startedSerial();
        if (started != audioStartedTaken) {
            audioStartedTaken = started;
            if (!video.active() && completeSeek(started)) raise(events.seekCompletedWithoutPicture);
        }
        const int ended = ring->endedSerial();
        if (ended != audioEndTaken) {
            audioEndTaken = ended;
            // The system clock takes over from where the sound stopped.
            double t = audioClock.time(ended);
            systemClock.set(std::isnan(t) ? lastPresentedPts.load() : t, ended);
            systemClock.setPaused(clockPaused);
            audio.endSerial = ended;
            presenterBell.ring();
            checkEnded(ended);
        }
    }

    // After the end of serial `s`: until the output has played it out.
    template <class Cancel>
    void waitPlayedOut(int s, const Cancel& cancel) {
        for (;;) {
            const uint32_t seen = ring->moves();
            takeAudioNews();
            if (audioEndTaken == s || cancel()) return;
            ring->waitForMove(seen);
        }
    }

    // One decoded frame through the tempo filter into the ring; false when cancelled.
    bool filterAudio(AVFrame* frame, AudioGraph& graph, AVFrame* filtered, double& mediaPos, int decSerial, int& errors) {
        const Timestamp pts{frame->best_effort_timestamp, audio.tb};
        double t = pts.valid() ? pts.seconds() - startTime : mediaPos;
        double dur = frame->sample_rate > 0 ? frame->nb_samples / static_cast<double>(frame->sample_rate) : 0.0;
        if (accurateSerial.load() == decSerial && !std::isnan(t) && t + dur <= accurateTarget.load()) {
            av_frame_unref(frame);
            return true;
        }
        if (!video.active()) markFirstFrame();
        float tempo = rate.load();
        if (tempo <= 0.0f) tempo = graph.graph ? graph.tempo : 1.0f;
        if (!graph.matches(frame, tempo) && !buildGraph(graph, frame, tempo)) {
            graph.graph.reset();
            av_frame_unref(frame);
            if (errors++ < 5) kxp::NSLog("engine: cannot set up the audio filters");
            return true;
        }
        if (std::isnan(mediaPos)) mediaPos = std::isnan(t) ? 0.0 : t;
        if (av_buffersrc_add_frame(graph.src, frame) < 0) {
            av_frame_unref(frame);
            return true;
        }
        return drainGraph(graph, filtered, mediaPos, decSerial);
    }

    // The output's callback: no lock a decoder holds, no allocation, no event.
    int pullAudio(float* out, int frames, double latency) {
        std::memset(out, 0, static_cast<size_t>(frames) * outFormat.channels * sizeof(float));
        if (abort || clockPaused || !ring) return 0;
        const int cur = serial.load();
        // Sound starts with the first picture (the decoder's frame threads
        // hold pictures back at first), unless the pictures fail to come.
        if (video.active() && pictureShownSerial.load() != cur && video.endSerial.load() != cur) {
            if (ring->frames() == 0) return 0;
            double now = monotonicSeconds();
            if (std::isnan(audioHeldSince)) audioHeldSince = now;
            if (now - audioHeldSince < kAudioStartGrace) return 0;
        }
        audioHeldSince = kNaN;
        AudioRing::Pulled p = ring->pull(out, frames, cur);
        if (p.frames > 0) {
            float gain = volume.load() * kxp::OutputVolume::shared().value();
            if (gain != 1.0f) {
                size_t n = static_cast<size_t>(p.frames) * outFormat.channels;
                for (size_t i = 0; i < n; ++i) out[i] *= gain;
            }
            audioClock.set(p.pts - latency * rate.load(), cur);
            if (p.started) presenterBell.ring();  // the master clock runs
        }
        return p.frames;
    }
};

// ---------------------------------------------------------------------------

std::shared_ptr<Playback> Playback::create(std::string url, std::shared_ptr<Options> options, Events events) {
    setUpFFmpeg();
    std::shared_ptr<Playback> p(new Playback());
    p->impl_ = std::make_shared<Impl>();
    p->impl_->url = std::move(url);
    p->impl_->options = std::move(options);
    p->impl_->events = std::move(events);
    return p;
}

Playback::~Playback() { shutdown(); }

void Playback::start(bool autoplay) {
    Impl& d = *impl_;
    bool playing;
    {
        std::lock_guard<std::mutex> lock(d.m);
        if (d.reader.joinable() || d.stopped || d.abort) return;
        if (!d.playChosen) d.paused = !autoplay;
        playing = !d.paused;
    }
    d.snapshot = d.options ? d.options->snapshot() : std::vector<Option>{};
    d.settings = PlaybackSettings::fromOptions(d.snapshot, playing);
    d.queues = std::make_unique<PacketQueues>(2, d.settings.maxBufferBytes);
    auto self = impl_;
    d.reader = std::thread([self] {
        self->readMain();
        self->teardown();
        {
            std::lock_guard<std::mutex> lock(self->doneMutex);
            self->readDone = true;
        }
        self->doneCv.notify_all();
    });
}

void Playback::play() {
    Impl& d = *impl_;
    {
        Impl::EventLock lock(d);
        if (d.stopped) return;
        if (d.finished && d.error == ErrorCode::None && d.prepared) {
            // Played to the end: play again from the start.
            d.finished = false;
            d.seekTarget = 0.0;
            d.seekForward = false;
            d.seekRequested = true;
            d.seekFlag = true;
        }
        d.paused = false;
        d.playChosen = true;
        d.refreshStateLocked();
    }
    d.wakeAll();
    d.applyClockPause();
}

void Playback::pause() {
    Impl& d = *impl_;
    {
        Impl::EventLock lock(d);
        if (d.stopped) return;
        d.paused = true;
        d.playChosen = true;
        d.refreshStateLocked();
    }
    d.applyClockPause();
}

void Playback::seek(double seconds) {
    Impl& d = *impl_;
    if (!std::isfinite(seconds)) return;
    double now = currentTime();
    {
        Impl::EventLock lock(d);
        if (d.stopped || d.error != ErrorCode::None) return;
        // Unknown duration (a live stream): still a time FFmpeg can hold.
        seconds = std::clamp(seconds, 0.0, d.durationSec > 0 ? d.durationSec : 1e9);
        d.seekForward = seconds >= now;
        d.seekTarget = seconds;
        d.seekRequested = true;
        d.seekFlag = true;
        if (d.finished) d.finished = false;  // seeking back into an item that ended
        d.refreshStateLocked();
    }
    d.wakeAll();  // a reader waiting for room or at the end seeks now
    d.applyClockPause();
}

void Playback::setRate(float r) {
    Impl& d = *impl_;
    if (!(r > 0.0f)) r = 0.0f;
    else r = std::clamp(r, 0.5f, 2.0f);
    d.rate = r;
    if (r > 0.0f) {
        d.audioClock.setRate(r);
        d.systemClock.setRate(r);
    }
    d.applyClockPause();
}

// A gain above one would clip every loud sample: full volume is the most.
void Playback::setVolume(float v) { impl_->volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

void Playback::stop() {
    Impl& d = *impl_;
    {
        Impl::EventLock lock(d);
        if (d.stopped) return;
        d.stopped = true;
        bool notify = !d.finished;
        d.finished = true;
        d.refreshStateLocked();
        if (notify) d.queueLocked(Impl::EventKind::Finished, static_cast<int>(FinishReasonUserExited), ErrorCode::None);
    }
    d.applyClockPause();
    d.stopThreads(0.3);
}

void Playback::shutdown(double maxWait) {
    impl_->eventsOn = false;
    impl_->stopThreads(maxWait);
}

void Playback::Impl::stopThreads(double maxWait) {
    Impl& d = *this;
    d.abort = true;
    {
        std::lock_guard<std::mutex> lock(d.m);
        d.stopped = true;
    }
    d.wakeAll();
    if (!d.reader.joinable()) return;
    bool done;
    {
        std::unique_lock<std::mutex> lock(d.doneMutex);
        done = d.doneCv.wait_for(lock, std::chrono::duration<double>(std::max(0.0, maxWait)), [&d] { return d.readDone; });
    }
    if (done) {
        d.reader.join();
    } else {
        // Stuck inside the operating system; it holds its own reference and
        // releases everything when the call returns.
        kxp::NSLog("engine: the read thread is still blocked; leaving it to finish on its own");
        d.reader.detach();
    }
}

void Playback::frameDelivered() {
    Impl& d = *impl_;
    int n = d.inFlight.load();
    while (n > 0 && !d.inFlight.compare_exchange_weak(n, n - 1)) {
    }
    d.presenterBell.ring();
}

double Playback::currentTime() const {
    const Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.m);
        if (d.seekRequested || d.seekingSerial >= 0) return d.seekTarget;
        if (d.finished && d.error == ErrorCode::None && d.prepared && !d.stopped && d.durationSec > 0) return d.durationSec;
    }
    const int cur = d.serial.load();
    double t = kNaN;
    if (d.audio.active() && d.audio.endSerial.load() != cur) t = d.audioClock.time(cur);
    if (std::isnan(t)) t = d.systemClock.time(cur);
    if (std::isnan(t)) t = d.lastPresentedPts.load();
    double dur = duration();
    t = std::max(0.0, t);
    return dur > 0 ? std::min(t, dur) : t;
}

double Playback::duration() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->durationSec;
}

double Playback::playableDuration() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->bufferedEnd;
}

bool Playback::isPlaying() const {
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.m);
    return d.prepared && !d.paused && !d.finished && !d.stopped;
}

bool Playback::isPrepared() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->prepared;
}

int64_t Playback::bufferingProgress() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->bufferingPercent;
}

int Playback::loadState() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->lastLoad;
}

int Playback::playbackState() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->lastState;
}

ErrorCode Playback::lastError() const {
    std::lock_guard<std::mutex> lock(impl_->m);
    return impl_->error;
}

float Playback::rate() const { return impl_->rate.load(); }
float Playback::volume() const { return impl_->volume.load(); }
int64_t Playback::droppedPictures() const { return impl_->droppedPictures.load(); }

}  // namespace kxe::ff
