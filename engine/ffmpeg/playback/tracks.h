#pragma once
// The item's audio and subtitle tracks and the choice among them.
//
//   read thread  lists them at the open (set) and carries out an audio
//                switch asked for (takeAudioSwitch, then audioSwitched)
//   main thread  reads the list and the choice, and asks for a switch
//   mutex_ guards the list; the choices and the waiting switch are atomics.
#include <atomic>
#include <mutex>
#include <vector>

#include "engine/api/tracks.h"

struct AVFormatContext;

namespace kxe::ff {

class TrackChoice {
public:
    // Every audio and subtitle stream of `ic`, in stream order.
    static std::vector<Track> list(const AVFormatContext* ic);

    void set(std::vector<Track> tracks, int audio);
    std::vector<Track> tracks() const;
    int selected(TrackKind kind) const;
    // False for an id that is no track of that kind (-1 is "none" for
    // subtitles). An audio choice waits for the read thread; a second one
    // before it replaces the first.
    bool select(TrackKind kind, int id);

    // The audio track asked for and not yet in use, or -1.
    int takeAudioSwitch();
    bool audioSwitchWaits() const { return pendingAudio_.load() >= 0; }
    void audioSwitched(int id) { audio_ = id; }

private:
    bool has(TrackKind kind, int id) const;

    mutable std::mutex mutex_;
    std::vector<Track> tracks_;  // guarded by mutex_
    std::atomic<int> audio_{-1};
    std::atomic<int> subtitle_{-1};
    std::atomic<int> pendingAudio_{-1};
};

}  // namespace kxe::ff
