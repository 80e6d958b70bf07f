#pragma once
// One demuxed stream and its decoder, as the video and the audio path each
// hold it. Opened by the read thread before the path's threads start; from
// then on the path's decoder thread owns the decoder, and the rest is read
// only (index and endSerial are atomics for the other threads' queries).
#include <atomic>
#include <thread>
#include <vector>

#include "engine/api/options.h"
#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/playback.h"

namespace kxe::ff {

class PicturePool;

struct Stream {
    std::atomic<int> index{-1};  // read by the main thread's queries and the demux loop
    AVStream* st = nullptr;
    CodecContextPtr ctx;
    AVRational tb{1, 1};
    std::atomic<int> endSerial{-1};  // the serial whose end this stream has played out
    std::thread thread;              // the decoder

    bool active() const { return index >= 0; }
    bool playedOut(int serial) const { return endSerial.load() == serial; }
    // Nothing of `serial` is left to play here: inactive, or played out.
    bool doneWith(int serial) const { return !active() || playedOut(serial); }
    // Ends the stream before it plays: the demuxer drops its packets.
    void disable(AVFormatContext* ic, int i) {
        index = -1;
        ctx.reset();
        ic->streams[i]->discard = AVDISCARD_ALL;
    }
};

// Opens the decoder of `s.st` with the Codec options of `snapshot`; its
// pictures come from `pool` when one is given (beside a catch-up decoder).
bool openDecoder(Stream& s, const std::vector<Option>& snapshot, const PlaybackSettings& settings, PicturePool* pool);

}  // namespace kxe::ff
