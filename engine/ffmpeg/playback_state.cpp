/*
 * Turns the facts it is handed into a playback state and load-state bits; starved() begins a stall
 * and a later update() with enough buffered ends it.
 */
#include "engine/ffmpeg/playback_state.h"

#include <algorithm>

namespace kxe::ff {

PlaybackState playbackStateFor(const PlaybackFacts& f) {
    if (!f.prepared || f.finished || f.stopped) return PlaybackStateStopped;
    if (f.seeking) return f.seekForward ? PlaybackStateSeekingForward : PlaybackStateSeekingBackward;
    return f.paused ? PlaybackStatePaused : PlaybackStatePlaying;
}

bool LoadStateMachine::starved(bool playing, bool eof) {
    if (!playing || eof || !firstFrame_ || stalled_) return false;
    stalled_ = true;
    playthroughKept_ = false;
    return true;
}

LoadState LoadStateMachine::update(const Buffer& b) {
    int bits = LoadStateUnknown;
    if (firstFrame_) bits |= LoadStatePlayable;
    const bool enough = b.eof || b.full || b.aheadSeconds >= kPlaythroughSeconds;
    // Done before the test below, so one update() both ends the stall and sets play-through.
    if (stalled_ && enough) stalled_ = false;
    if (firstFrame_ && !stalled_ && (enough || playthroughKept_)) {
        bits |= LoadStatePlaythroughOK;
        playthroughKept_ = true;
    }
    if (stalled_) bits |= LoadStateStalled;
    return static_cast<LoadState>(bits);
}

int64_t LoadStateMachine::percent(const Buffer& b) {
    if (b.eof || b.full) return 100;
    // Capped before the cast, as the default aheadSeconds is infinite; 0.5 s ahead gives 25.
    return static_cast<int64_t>(std::min(100.0, 100.0 * b.aheadSeconds / kPlaythroughSeconds));
}

}  // namespace kxe::ff
