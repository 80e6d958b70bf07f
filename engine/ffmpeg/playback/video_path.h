#pragma once
// The video path: the stream and its decoder, the catch-up decoder for
// accurate seeks, the decoded-picture queue, and the
// presenter, which shows each picture at its time on the master clock.
//
//   read thread      open(): the stream and its decoder; then start() and,
//                    at the end, join() and release()
//   video decoder    owns both decoders once started (it opens the
//                    catch-up decoder)
//   presenter        pops the picture queue (which guards itself); raises
//                    the frame events
//   any thread       the atomics: lastPresented, pictureShown, inFlight,
//                    dropped, the decoded profile, and the stream's index
//                    and end
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/ffmpeg/frame_queue.h"
#include "engine/ffmpeg/picture_pool.h"
#include "engine/ffmpeg/playback.h"
#include "engine/ffmpeg/playback/epoch.h"
#include "engine/ffmpeg/playback/stream.h"
#include "engine/ffmpeg/wake_signal.h"

namespace kxe::ff {

class AudioPath;
class DemuxLoop;
class PlaybackClock;
class Session;

class VideoPath {
public:
    VideoPath(Epoch& epoch, Session& session, PlaybackClock& clock, const PlaybackSettings& settings, DemuxLoop& demux,
              AudioPath& audio)
        : epoch_(epoch), session_(session), clock_(clock), settings_(settings), demux_(demux), audio_(audio) {}
    VideoPath(const VideoPath&) = delete;
    VideoPath& operator=(const VideoPath&) = delete;

    // --- read thread ----------------------------------------------------------
    // Opens stream `i` of `ic`; on failure the stream stays inactive.
    // `startTime`: the item's start (AV_TIME_BASE), its media time 0.
    void open(AVFormatContext* ic, int i, const std::vector<Option>& snapshot, int64_t startTime);
    // Starts the decoder and the presenter, which keep `owner` alive.
    void start(const std::shared_ptr<const void>& owner);
    // Joins both threads; releases the decoders (teardown).
    void join();
    void release();
    // The stream and its decoder, for the statistics (null when inactive).
    const AVStream* stream() const { return active() ? stream_.st : nullptr; }
    const AVCodecContext* decoder() const { return stream_.ctx.get(); }

    // --- any thread -------------------------------------------------------------
    bool active() const { return stream_.active(); }
    int index() const { return stream_.index.load(); }
    AVRational timeBase() const { return stream_.tb; }  // read only once open
    bool doneWith(int serial) const { return stream_.doneWith(serial); }
    // Sound of `serial` waits for its first picture: one is due and not out yet.
    bool holdsSound(int serial) const {
        return active() && pictureShownSerial_.load() != serial && !stream_.playedOut(serial);
    }
    double lastPresented() const { return lastPresentedPts_.load(); }
    int64_t dropped() const { return droppedPictures_.load(); }
    int64_t shown() const { return shownPictures_.load(); }
    int64_t late() const { return latePictures_.load(); }
    // The profile the decoder found in the first picture, where the header
    // did not say it (null until then).
    const char* decodedProfile() const { return decodedProfile_.load(); }
    // The owner has presented a picture it was given.
    void frameDelivered();
    // The presenter looks at its conditions again.
    void ring() { bell_.ring(); }
    // The decoder and the presenter look at their conditions again.
    void wake() {
        pictures_.wake();
        bell_.ring();
    }

private:
    enum class Due { Now, Later, Drop };

    void decodeMain();
    // The catch-up decoder, or null where playback opens none (mayCatchUp),
    // it would not be faster (hardware decoding, no more threads than the
    // steady one) or cannot hand over.
    AVCodecContext* catchUpDecoder();
    // Whether playback will open a catch-up decoder beside the stream's own.
    bool mayCatchUp(const AVCodecParameters* par) const;

    void presenterMain();
    // When the front picture is due on the master clock; `wakeAt`: when to
    // look again (Later).
    Due pictureDue(const DecodedFrame& f, bool hasNext, const Timestamp& next, int cur, double shownAt,
                   double& wakeAt) const;
    // The end of serial `cur` came out of the decoder.
    void presentEnd(int cur, int& shownSerial);
    // The front picture goes out past its time by more than a picture's length.
    bool late(const DecodedFrame& f, int cur, double shownAt) const;

    Epoch& epoch_;
    Session& session_;
    PlaybackClock& clock_;
    const PlaybackSettings& settings_;
    DemuxLoop& demux_;
    AudioPath& audio_;

    PicturePool pool_;  // both decoders' pictures; outlives them and the queue
    static constexpr size_t kDecodedPictures = 4;
    FrameQueue pictures_{kDecodedPictures};
    Stream stream_;
    Timestamp start_;          // the item's start, in the stream's time base
    Timestamp frameDuration_;  // in the stream's time base
    // A decoder of more threads for an accurate seek's catch-up, opened at
    // the first one (video thread). Not before: held idle, its threads'
    // contexts and pictures cost playback that never seeks 12 MB (2160p) to
    // 80 MB (1080p, pictures warmed on the first packets) for the 10 ms its
    // open adds to the first seek.
    CodecContextPtr catchUp_;
    bool catchUpTried_ = false;
    std::thread presenter_;

    // The presenter sleeps on this: rung by pause, play, rate, seek, the end,
    // a delivered picture and the audio clock's start.
    WakeSignal bell_;
    std::atomic<double> lastPresentedPts_{0.0};
    std::atomic<int> inFlight_{0};             // pictures posted to the main thread, not yet presented
    std::atomic<int> pictureShownSerial_{-1};  // the serial whose first picture is out
    std::atomic<int64_t> droppedPictures_{0};
    std::atomic<int64_t> shownPictures_{0};  // presented by the owner (frameDelivered)
    std::atomic<int64_t> latePictures_{0};
    std::atomic<const char*> decodedProfile_{nullptr};  // FFmpeg's static names
};

}  // namespace kxe::ff
