#pragma once
// The demux loop: the input, the packet queues and the read thread, which
// opens the streams, demuxes into the queues and performs the seeks.
//
//   read thread  owns the input; opens the streams (openStreams) and runs the
//                loop; nobody else touches the input
//   queues       made by the main thread before the read thread starts;
//                each queue guards itself. The decoders pop (nextPacket);
//                any thread may wake them
//   startTime    written by openStreams before the decoders start, then
//                read only
//   done         the read thread's end, for the shutdown's bounded wait:
//                doneMutex_ guards done_
//   subtitles    fed and switched by the read thread, chosen by the main
//                thread, drawn from by the presenter (subtitle_path.h)
//   cache figures copied by the read thread after each read, for any thread
//   live         the timeline is the read thread's (the input's watch feeds
//                it during reads); its window is guarded inside it. What
//                kind of live item it is: atomics, written once the input
//                opens
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/options.h"
#include "engine/ffmpeg/input.h"
#include "engine/ffmpeg/live_timeline.h"
#include "engine/ffmpeg/packet_queue.h"
#include "engine/ffmpeg/playback.h"
#include "engine/ffmpeg/playback/epoch.h"
#include "engine/ffmpeg/playback/tracks.h"
#include "engine/ffmpeg/playback_state.h"
#include "engine/ffmpeg/playback/subtitle_path.h"
#include "engine/ffmpeg/wake_signal.h"

namespace kxe::ff {

class AudioPath;
class PlaybackClock;
class Session;
class VideoPath;

inline constexpr int kVideoQueue = 0;
inline constexpr int kAudioQueue = 1;

class DemuxLoop {
public:
    DemuxLoop(Epoch& epoch, Session& session, const PlaybackClock& clock, const PlaybackSettings& settings,
              VideoPath& video, AudioPath& audio)
        : epoch_(epoch), session_(session), clock_(clock), settings_(settings), video_(video), audio_(audio) {}
    DemuxLoop(const DemuxLoop&) = delete;
    DemuxLoop& operator=(const DemuxLoop&) = delete;

    // --- main thread ----------------------------------------------------------
    bool started() const { return reader_.joinable(); }
    // Makes the queues and runs `body` on the read thread; the options were
    // read into `snapshot` just now.
    void start(std::vector<Option> snapshot, std::function<void()> body);
    // Waits at most `maxWait` seconds for the read thread to end; a thread
    // stuck in the operating system is let go (it holds its own reference).
    void join(double maxWait);

    // --- read thread ----------------------------------------------------------
    // The input and every playable stream's decoder; false when nothing plays
    // (the failure is reported) or the engine aborts.
    bool openStreams();
    // Demuxes and seeks until the engine aborts.
    void loop();
    void closeInput() {
        subtitles_.stop();
        input_.reset();
        origin_.reset();
    }
    const AVFormatContext* format() const { return input_ ? input_->get() : nullptr; }

    // --- any thread -------------------------------------------------------------
    // The disk cache's reads so far: answered from the file, and fetched.
    int64_t cacheHits() const { return cacheHits_.load(std::memory_order_relaxed); }
    int64_t cacheMisses() const { return cacheMisses_.load(std::memory_order_relaxed); }
    double startTime() const { return startTime_; }
    // Whether the item is live, and its window; `at`: the position now.
    LiveWindow liveWindow(double at) const;
    // A live item whose window a seek may move in (a live playlist); an
    // input of no length that cannot seek takes no seek at all.
    bool seeksInLiveWindow() const { return liveHls_.load(); }
    bool refusesSeeks() const { return unseekable_.load(); }

    // --- decoder threads --------------------------------------------------------
    // The next packet of the current serial from a decoder's queue; false once
    // the engine aborts. A packet of a new serial flushes the decoder first
    // and sets *restarted. `look` runs before every wait.
    // While the clock is paused an empty queue is no stall: the wait has no
    // deadline, and a pause or play wakes it to look again.
    bool nextPacket(int queue, AVCodecContext* ctx, int& decSerial, QueuedPacket& qp, bool* restarted,
                    const std::function<void()>& look = {});

    // --- any thread -------------------------------------------------------------
    SubtitlePath& subtitles() { return subtitles_; }
    // The next seek lands on its target, whatever the settings (a subtitle
    // track switch goes back to the picture on screen).
    void landNextSeekOnTarget() { accurateOnce_ = true; }
    // The tracks found at the open and the choice among them.
    const TrackChoice& tracks() const { return tracks_; }
    // A choice of track; an audio one is carried out by the read thread.
    bool selectTrack(TrackKind kind, int id);
    // The queues' part of the load state.
    LoadStateMachine::Buffer buffer() const;
    // The queues and the reader look at their conditions again.
    void wake();
    // The decoders' stall watch follows the pause.
    void wakeQueues() {
        if (queues_) queues_->wake();
    }

private:
    void performSeek();
    // The live playlist opened anew at the segment holding `target` (at the
    // edge for a target at it or past it): FFmpeg's hls seeks in no live
    // playlist. False when it could not be opened: the item fails with the
    // open's error, unless a newer seek is on its way.
    bool reopenLiveAt(double target);
    // The watcher of the playlists the input reads, for the timeline.
    PlaylistWatcher livePlaylistWatcher();
    // Drops back to the edge when a stall has left the position too far
    // behind it (see the definition).
    void keepUpWithEdge();
    // The lag is the viewer's own again, measured on the next window read.
    void forgetChosenLag();
    // The input's interruption: the engine ends, or a seek waits in a live
    // playlist (whose input it replaces).
    bool liveInterrupted() const;
    // The read failed or the input ended (`r`): what is buffered plays out.
    void inputEnded(int r);
    void route(AVPacket* pkt);
    // Audio from stream `i` from where the sound has been decoded to: the
    // input goes back there for it, and the pictures already queued are
    // not queued again.
    void switchAudio(int i);

    Epoch& epoch_;
    Session& session_;
    const PlaybackClock& clock_;
    const PlaybackSettings& settings_;
    VideoPath& video_;
    AudioPath& audio_;

    std::vector<Option> snapshot_;          // written by start(), then read only
    std::unique_ptr<PacketQueues> queues_;  // the same
    std::unique_ptr<Input> input_;          // read thread
    // A live playlist opened anew for a seek: the first input, whose streams
    // the decoders were opened on and keep, while the packets come from the
    // newest (read thread).
    std::unique_ptr<Input> origin_;
    LiveTimeline live_;
    std::atomic<bool> liveHls_{false}, unseekable_{false};
    // Read thread: where the next open of a live playlist starts (none: the
    // edge), the segment it started at, and the latency watch.
    std::optional<double> liveTarget_;
    int64_t joinedSequence_ = -1;
    std::optional<double> chosenLag_;
    int pausesSeen_ = 0;
    int notesAtReset_ = 0;  // the timeline's notes when chosenLag_ was dropped
    double nextLagCheck_ = 0.0;
    // The input's cache figures, copied after each read for the other threads.
    std::atomic<int64_t> cacheHits_{0}, cacheMisses_{0};
    double startTime_ = 0.0;
    TrackChoice tracks_;
    // The last picture packet queued, and after an audio switch the one up
    // to which the input's packets are already queued (read thread).
    int64_t lastVideoDts_ = AV_NOPTS_VALUE;
    int64_t requeuedUntilDts_ = AV_NOPTS_VALUE;
    // The read thread sleeps on this at the input's end: rung by seek and the end.
    WakeSignal bell_;
    SubtitlePath subtitles_;
    std::atomic<bool> accurateOnce_{false};

    std::thread reader_;  // main thread
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
};

}  // namespace kxe::ff
