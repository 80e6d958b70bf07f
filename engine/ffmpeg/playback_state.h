#pragma once
// The load and playback states, from the facts the engine's threads report.
// No threads, no clock: the caller holds its lock and reports each fact.
//
// Playback state: stopped until prepared and once finished or stopped;
// seeking (forward or backward) while a seek is asked for or under way;
// else paused or playing.
//
// Load-state rules:
//   playable       once the first frame (a picture; without video, audio)
//                  has been decoded; kept from then on.
//   play-through   playable, and every active queue holds at least
//                  kPlaythroughSeconds of packets, or the input is at its
//                  end, or the byte budget is full; kept until a stall.
//   stalled        playing, not seeking, before the end of the input, and a
//                  decoder found its queue empty for kStallSeconds; cleared
//                  (with play-through set again) once the rule above holds.
#include <cstdint>
#include <limits>

#include "engine/api/player.h"

namespace kxe::ff {

inline constexpr double kPlaythroughSeconds = 2.0;
inline constexpr double kStallSeconds = 0.1;

struct PlaybackFacts {
    bool prepared = false;
    bool finished = false;
    bool stopped = false;
    bool seeking = false;  // asked for or under way
    bool seekForward = true;
    bool paused = true;
};
PlaybackState playbackStateFor(const PlaybackFacts& f);

class LoadStateMachine {
public:
    struct Buffer {
        double aheadSeconds = std::numeric_limits<double>::infinity();  // the least over the active queues
        bool eof = false;
        bool full = false;  // the byte budget is spent
    };

    // The first frame was decoded.
    void firstFrameDecoded() { firstFrame_ = true; }
    // A decoder found its queue empty for kStallSeconds; `playing`: playing
    // and not seeking. True when this starts a stall.
    bool starved(bool playing, bool eof);
    // The LoadState bits for the buffer as it is now (a stall may clear).
    LoadState update(const Buffer& b);
    // Percent of kPlaythroughSeconds buffered; 100 at the end or with the budget full.
    static int64_t percent(const Buffer& b);

    bool playable() const { return firstFrame_; }
    bool stalled() const { return stalled_; }

private:
    bool firstFrame_ = false;
    bool stalled_ = false;
    bool playthroughKept_ = false;
};

}  // namespace kxe::ff
