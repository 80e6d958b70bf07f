#pragma once
// The audio path: the stream and its decoder, the tempo and format filters,
// the ring, the output and its pull, which drives the audio clock.
//
//   read thread      open(): the decoder, the output and the ring; start();
//                    at the end closeOutput(), join() and release()
//   audio decoder    owns the decoder and the filter graph; pushes into the
//                    ring (which guards itself) and acts on what the pull
//                    reached (takeNews), so that the callback takes no lock,
//                    raises and posts nothing
//   output callback  pull(): reads the ring, writes the audio clock; holds
//                    heldSince_ and heard_ alone
//   outputMutex_     guards output_ and ring_ (the pointers) for the threads
//                    that are not the read thread: the main thread pauses
//                    the output, anyone may wake it
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
}

#include "engine/ffmpeg/audio_output.h"
#include "engine/ffmpeg/audio_ring.h"
#include "engine/ffmpeg/heard_audio.h"
#include "engine/ffmpeg/playback.h"
#include "engine/ffmpeg/playback/epoch.h"
#include "engine/ffmpeg/playback/stream.h"

namespace kxe::ff {

class DemuxLoop;
class PlaybackClock;
class Session;
class VideoPath;

class AudioPath {
public:
    AudioPath(Epoch& epoch, Session& session, PlaybackClock& clock, const PlaybackSettings& settings, DemuxLoop& demux,
              VideoPath& video)
        : epoch_(epoch), session_(session), clock_(clock), settings_(settings), demux_(demux), video_(video) {}
    AudioPath(const AudioPath&) = delete;
    AudioPath& operator=(const AudioPath&) = delete;

    // --- read thread ----------------------------------------------------------
    // Opens stream `i` of `ic` and the output; on failure the stream stays
    // inactive. `startTime`: the item's start, in seconds.
    void open(AVFormatContext* ic, int i, const std::vector<Option>& snapshot, double startTime);
    // Starts the decoder (which keeps `owner` alive) and the output.
    void start(const std::shared_ptr<const void>& owner);
    // No pull runs after this.
    void closeOutput();
    void join();
    void release() { stream_.ctx.reset(); }
    // The sound now comes from `st` (an audio stream of the same input):
    // its packets are queued from now on, and the decoder takes them up
    // where the sound it has decoded ends.
    void switchTo(AVStream* st);

    // --- any thread -------------------------------------------------------------
    bool active() const { return stream_.active(); }
    int index() const { return stream_.index.load(); }
    AVRational timeBase() const { return stream_.tb; }  // read only once open
    bool doneWith(int serial) const { return stream_.doneWith(serial); }
    // The output's latency at its last pull, in seconds.
    double latency() const { return latency_.load(std::memory_order_relaxed); }
    // The output's name ("sdl", "null"); "" before it opens.
    std::string outputName();
    const AVStream* stream() const { return active() ? stream_.st : nullptr; }
    // The audio clock leads serial `serial`: its sound has not ended.
    bool leads(int serial) const { return active() && !stream_.playedOut(serial); }
    // Media time where the decoded sound ends (NaN before any, or right
    // after a seek).
    double decodedUntil() const { return decodedUntil_.load(); }
    float volume() const { return volume_.load(); }
    void setVolume(float v) { volume_ = v; }
    void setOutputPaused(bool paused);
    // The untimed null sink sleeps on an empty pull: held audio may go now.
    void wakeOutput();
    // The decoder, waiting for room in the ring, looks again.
    void wake();

private:
    struct Graph;

    void decodeMain();
    // Decoder thread: the decoder of the stream switched to; false when it
    // cannot be opened.
    bool takeUpSwitch();
    bool openOutput();
    bool buildGraph(Graph& g, const AVFrame* f, float tempo);
    // The tempo filter after `last` (the output's format), which it becomes.
    bool buildTempo(AVFilterGraph* graph, AVFilterContext*& last, float tempo);
    // Filtered frames to the ring; false when cancelled.
    bool drainGraph(Graph& g, AVFrame* out, double& mediaPos, int decSerial);
    // One decoded frame through the tempo filter into the ring; false when cancelled.
    bool filterAudio(AVFrame* frame, Graph& graph, AVFrame* filtered, double& mediaPos, int decSerial, int& errors);
    // What the pull reached (the first samples of a serial, its end).
    void takeNews();
    // After the end of serial `s`: until the output has played it out.
    void waitPlayedOut(int s, const AudioRing::Cancel& cancel);
    // The output's callback: no lock a decoder holds, no allocation, no event.
    int pull(float* out, int frames, double latency);
    // The ring's samples of serial `cur` for the output, or none while the
    // sound waits (paused, or for the first picture).
    AudioRing::Pulled pullRing(float* out, int frames, int cur, double latency);

    Epoch& epoch_;
    Session& session_;
    PlaybackClock& clock_;
    const PlaybackSettings& settings_;
    DemuxLoop& demux_;
    VideoPath& video_;

    // index: the stream queued (atomic, the read thread's); st, ctx and tb:
    // the decoder thread's once started.
    Stream stream_;
    std::vector<Option> snapshot_;  // written by open(), then read only
    std::atomic<AVStream*> next_{nullptr};  // switched to by the read thread, for the decoder
    double switchFrom_ = std::numeric_limits<double>::quiet_NaN();  // decoder: sound before it was heard already
    std::atomic<double> decodedUntil_{std::numeric_limits<double>::quiet_NaN()};
    double startTime_ = 0.0;  // written by open(), then read only
    AudioFormat format_;      // the same
    std::atomic<float> volume_{1.0f};
    std::atomic<double> latency_{0.0};
    std::mutex outputMutex_;
    std::unique_ptr<AudioRing> ring_;
    std::unique_ptr<AudioOutput> output_;
    int startedTaken_ = -1, endTaken_ = -1;  // audio decoder thread
    double heldSince_ = std::numeric_limits<double>::quiet_NaN();  // output callback; NaN: nothing held
    HeardAudio heard_;                                               // output callback
};

}  // namespace kxe::ff
