#pragma once
// The session state of one item: prepared, paused, finished, the seek
// request, the load and playback states, the errors, and the events they
// raise. Every thread calls in; `m_` guards every field below it, and an
// event queued under it is raised once it is released (EventLock), so no
// event runs under the engine's lock.
//
// Lock order: m_, then a queue's own lock (the buffer gauge reads the
// packet queues under m_). Nothing here waits.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/error.h"
#include "engine/api/player.h"
#include "engine/ffmpeg/playback.h"
#include "engine/ffmpeg/playback/epoch.h"
#include "engine/ffmpeg/playback_state.h"

namespace kxe::ff {

class Session {
public:
    // The buffer as the packet queues hold it (the session adds the end of input).
    using BufferGauge = std::function<LoadStateMachine::Buffer()>;

    Session(Epoch& epoch, std::string url) : epoch_(epoch), url_(std::move(url)) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& url() const { return url_; }

    // Main thread, before any engine thread starts.
    void setEvents(Playback::Events events) { events_ = std::move(events); }
    void setBufferGauge(BufferGauge gauge) { gauge_ = std::move(gauge); }
    // No event is raised after this (shutdown).
    void silence() { eventsOn_ = false; }

    // --- the main thread's calls; false: stopped, nothing changed ------------
    // `playing`: whether playback starts playing (autoplay unless chosen).
    bool start(bool autoplay, bool& playing);
    bool play();
    bool pause();
    // `now`: the current time, which tells forward from backward.
    bool requestSeek(double seconds, double now);
    // Ends the session (the finish event, user exited, unless it ended).
    bool stop();
    // Marks it stopped without an event (the threads are being ended).
    void markStopped();
    // Whether the clocks stand still: paused, finished or stopped.
    bool holdsClock() const;
    // How many pauses took effect so far (lock-free): a reader that missed
    // one while it waited still sees that there was one.
    int pauses() const { return pauses_.load(); }

    // --- read thread ----------------------------------------------------------
    void setDuration(double seconds);
    void markPrepared();
    // Whether a seek waits (lock-free, for the loops' polls).
    bool seekPending() const { return seekFlag_.load(); }
    struct SeekTicket {
        double target;
        int serial;
    };
    // Takes the waiting seek: the serial moves on, the buffer starts at its target.
    SeekTicket beginSeek();
    // An accurate seek's target for the decoders (after beginSeek).
    void setAccurateTarget(double target, int serial) {
        accurateTarget_ = target;
        accurateSerial_ = serial;
    }
    // The input reached its end; `failed`: with `error` (what it said: `detail`).
    void inputEnded(bool failed, ErrorCode error, const std::string& detail);
    // A packet reaching `end` seconds was buffered. Raises nothing.
    void noteBuffered(double end);
    void updateLoadState();

    // --- decoders and presenter ---------------------------------------------
    // An accurate seek's target when `serial` is that seek's, else NaN (lock-free).
    double accurateTarget(int serial) const;
    void fail(ErrorCode code, const std::string& why);
    // Serial `s` has played out on the caller's stream; `othersDone`: on the
    // other stream too. The item ends, unless a seek came between.
    void checkEnded(int s, bool othersDone);
    // The first output of serial `s` went out: a seek waiting for it is done,
    // and the load state is told again (what waits on a seek waits on it).
    bool completeSeek(int s);
    // As completeSeek, and the owner hears that no picture came with it.
    void completeSeekWithoutPicture(int s);
    void markFirstFrame();
    void noteStarved();
    void raiseFrame(std::shared_ptr<const VideoFrame> frame, bool afterSeek) { raise(events_.frame, std::move(frame), afterSeek); }

    // --- queries (any thread) -------------------------------------------------
    // The time a seek or the end holds the position at, if one does.
    std::optional<double> heldTime() const;
    double duration() const;
    double playableDuration() const;
    bool isPlaying() const;
    bool isPrepared() const;
    int64_t bufferingProgress() const;
    LoadState loadState() const;
    PlaybackState playbackState() const;
    ErrorCode lastError() const;
    std::string lastErrorDescription() const;

private:
    enum class EventKind { LoadState, PlaybackState, Prepared, Finished };
    struct PendingEvent {
        EventKind kind;
        FinishReason reason = FinishReasonPlaybackEnded;
        ErrorCode error = ErrorCode::None;
    };
    // Holds m_; the events queued meanwhile are raised once it is released.
    class EventLock {
    public:
        explicit EventLock(Session& s) : s_(s), lock_(s.m_) {}
        ~EventLock();
        EventLock(const EventLock&) = delete;
        EventLock& operator=(const EventLock&) = delete;

    private:
        Session& s_;
        std::unique_lock<std::mutex> lock_;
    };

    template <class F, class... A>
    void raise(const F& f, A&&... a) {
        if (eventsOn_ && f) f(std::forward<A>(a)...);
    }
    void fire(const PendingEvent& e);
    void queueLocked(EventKind kind) { pending_.push_back(PendingEvent{kind}); }
    void finishLocked(FinishReason reason, ErrorCode error) {
        pending_.push_back(PendingEvent{EventKind::Finished, reason, error});
    }
    void refreshStateLocked();
    // `always`: report even when the bits are what they were.
    void updateLoadStateLocked(bool always = false);
    bool seekingLocked() const { return seekRequested_ || seekingSerial_ >= 0; }

    Epoch& epoch_;
    const std::string url_;
    Playback::Events events_;  // set before the threads start, then read only
    BufferGauge gauge_;        // the same
    std::atomic<bool> eventsOn_{true};
    std::atomic<bool> seekFlag_{false};  // mirrors seekRequested_ for lock-free polls
    std::atomic<int> pauses_{0};
    // Written by the read thread at a seek, read by the decoders.
    std::atomic<double> accurateTarget_{0.0};
    std::atomic<int> accurateSerial_{-1};

    mutable std::mutex m_;  // guards the fields below
    std::vector<PendingEvent> pending_;
    bool prepared_ = false;
    bool paused_ = true;
    bool playChosen_ = false;  // play() or pause() was called: autoplay no longer decides
    bool finished_ = false;
    bool stopped_ = false;
    bool seekRequested_ = false;
    bool seekForward_ = true;
    double seekTarget_ = 0.0;
    int seekingSerial_ = -1;
    PlaybackState lastState_ = PlaybackStateStopped;
    LoadState lastLoad_ = LoadStateUnknown;
    ErrorCode error_ = ErrorCode::None;
    ErrorCode readError_ = ErrorCode::None;  // the input failed; the end reports it
    std::string readDetail_;                  // what the input said of it
    std::string errorText_;                   // error in words (errorDescription)
    LoadStateMachine load_;
    bool eof_ = false;
    double bufferedEnd_ = 0.0;
    double durationSec_ = 0.0;
    int64_t bufferingPercent_ = 0;
};

}  // namespace kxe::ff
