#pragma once
// What the engine's threads for one item share, and their bodies' homes:
//   playback.cpp        the public calls, events, load and playback states
//   playback_read.cpp   the read thread: open, demux, seek, teardown
//   playback_video.cpp  the video decoder and the presenter
//   playback_audio.cpp  the audio decoder, its filters and the output's pull
// Only these files include it.
#include "engine/ffmpeg/playback.h"
#include "engine/ffmpeg/picture_pool.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
}

#include "engine/ffmpeg/audio_output.h"
#include "engine/ffmpeg/audio_ring.h"
#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/frame_queue.h"
#include "engine/ffmpeg/input.h"
#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/packet_queue.h"
#include "engine/ffmpeg/playback_state.h"
#include "engine/ffmpeg/wake_signal.h"

namespace kxe::ff {

inline constexpr int kVideoQueue = 0;
inline constexpr int kAudioQueue = 1;
inline constexpr size_t kDecodedPictures = 4;
inline constexpr double kAudioRingSeconds = 0.25;
inline constexpr int kMaxInFlightPictures = 2;
// Untimed, nobody waits for a late picture: one in flight is enough. A
// posted picture holds its decoder's buffer until the main thread takes it,
// so these bound what a slow main thread keeps from the decoder.
inline constexpr int kMaxInFlightUntimed = 1;
// Without the audio clock this long after a picture, the system clock leads.
inline constexpr double kAudioStartGrace = 0.5;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// FFmpeg's "try again" gives nothing to wait on: the reader looks again after this.
inline constexpr double kTryAgainSeconds = 0.005;
inline constexpr double kNever = WakeSignal::kNever;

struct Playback::Impl : std::enable_shared_from_this<Impl> {
    struct Stream {
        std::atomic<int> index{-1};  // read by the main thread's queries
        AVStream* st = nullptr;
        PicturePool pictures;  // video: both decoders' pictures; outlives them
        CodecContextPtr ctx;
        AVRational tb{1, 1};
        Timestamp start;          // the item's start, in tb
        Timestamp frameDuration;  // video, in tb
        bool active() const { return index >= 0; }
        std::atomic<int> endSerial{-1};  // the serial whose end this stream has played out
        std::thread thread;
        // Video: a decoder on every core for an accurate seek's catch-up,
        // opened at the first one (video thread).
        CodecContextPtr catchUp;
        bool catchUpTried = false;
        // The catch-up decoder's first use, rehearsed on the stream's first
        // packets, so that the first seek finds its threads and picture
        // buffers ready (video thread; joined before the decoder is used).
        std::vector<PacketPtr> rehearsal;
        std::thread rehearsing;
        bool rehearsed = false;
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
    std::atomic<int64_t> shownPictures{0};  // presented by the owner (frameDelivered)
    std::atomic<int64_t> latePictures{0};   // posted past their time by more than a picture's length
    std::atomic<double> audioLatency{0.0};  // the output's, at its last pull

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
    std::string readDetail;                  // what the input said of it
    std::string errorText;                   // error in words (errorDescription)
    LoadStateMachine load;
    bool eof = false;
    double bufferedEnd = 0.0;
    double durationSec = 0.0;
    int64_t bufferingPercent = 0;
    PlaybackStatistics facts;  // the streams, as noted when they opened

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

    void refreshStateLocked();
    void applyClockPause();

    // `always`: report even when the bits are what they were.
    void updateLoadStateLocked(bool always = false);
    void updateLoadState();

    void fail(ErrorCode code, const std::string& why);

    // Every active stream has played out `s`: the item ended.
    void checkEnded(int s);

    // The first output of serial `s` went out: a seek waiting for it is done,
    // and the load state is told again (what waits on a seek waits on it).
    bool completeSeek(int s);

    void markFirstFrame();

    void noteStarved();

    double masterTime(int s, double firstShownAt) const;

    void stopThreads(double maxWait);

    // --- statistics (playback_statistics.cpp) ---------------------------------
    // What the opened streams are, for statistics(). Read thread, once open.
    void noteStreamFacts();
    // The picture about to go out is past its time by more than a picture's length.
    bool pictureLate(const DecodedFrame& f, int cur, double shownAt) const;

    // --- read thread (playback_read.cpp) ---------------------------------------
    // A Codec option "threads" overrides the choice.
    int decoderThreads(const AVStream* st) const;

    bool openDecoder(Stream& s, const std::vector<Option>& snapshot);

    bool openAudioOutput();

    void readMain();

    void performSeek();

    // Ends the other threads and releases every FFmpeg object. Read thread,
    // after readMain.
    void teardown();

    // The next packet of the current serial from a decoder's queue; false once
    // the engine aborts. A packet of a new serial flushes the decoder first
    // and sets *restarted.
    // While the clock is paused an empty queue is no stall: the wait has no
    // deadline, and a pause or play wakes it to look again.
    bool nextPacket(int queue, AVCodecContext* ctx, int& decSerial, QueuedPacket& qp, bool* restarted = nullptr);

    // --- video (playback_video.cpp) --------------------------------------------
    void videoMain();
    // The catch-up decoder, or null where playback opens none (mayCatchUp),
    // it would not be faster (hardware decoding, no more threads than the
    // steady one) or cannot hand over.
    AVCodecContext* catchUpDecoder();
    // Whether playback will open a catch-up decoder beside the stream's own.
    bool mayCatchUp(const AVCodecParameters* par) const {
        return settings.accurateSeek && !settings.untimed && par->codec_id == AV_CODEC_ID_H264;
    }
    // Keeps a reference of the first packets until the rehearsal has enough.
    void collectRehearsal(const AVPacket* pkt);
    void finishRehearsal();

    enum class Due { Now, Later, Drop };
    // When the front picture is due on the master clock; `wakeAt`: when to
    // look again (Later).
    Due pictureDue(const DecodedFrame& f, bool hasNext, const Timestamp& next, int cur, double shownAt, double& wakeAt) const;

    // The end of serial `cur` came out of the decoder.
    void presentEnd(int cur, int& shownSerial);

    void presenterMain();

    // The untimed null sink sleeps on an empty pull: held audio may go now.
    void wakeOutput();

    // --- audio (playback_audio.cpp) --------------------------------------------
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

    bool buildGraph(AudioGraph& g, const AVFrame* f, float tempo);

    // Filtered frames to the ring; false when cancelled.
    bool drainGraph(AudioGraph& g, AVFrame* out, double& mediaPos, int decSerial);

    void audioMain();

    // The output's callback only records what it reached (the first samples
    // of a serial, its end); this thread acts on it, so that the callback
    // takes no lock, raises and posts nothing.
    int audioStartedTaken = -1, audioEndTaken = -1;  // audio decoder thread
    void takeAudioNews();

    // After the end of serial `s`: until the output has played it out.
    void waitPlayedOut(int s, const AudioRing::Cancel& cancel);

    // One decoded frame through the tempo filter into the ring; false when cancelled.
    bool filterAudio(AVFrame* frame, AudioGraph& graph, AVFrame* filtered, double& mediaPos, int decSerial, int& errors);

    // The output's callback: no lock a decoder holds, no allocation, no event.
    int pullAudio(float* out, int frames, double latency);
};

}  // namespace kxe::ff
