#pragma once
// The session-bus side of the now-playing and command centres (internal to
// platform/services): one bus thread runs a GLib main context of its own, on
// which the MPRIS objects answer. It reads the published state under a lock
// and hands every command to the main queue; it never touches the centres.
//
// Threads: publish/stop/busName run on the main thread; the bus thread owns
// the connection and its callbacks. `mutex_` guards `state_`, `busName_`,
// `acquired_`, `ended_`, `published_` and `publishedWhenNamed_`.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/services/now_playing.h"

namespace kxp::mpris {

struct State {
    bool hasItem = false;
    std::string title, artworkURL;
    int64_t lengthUs = 0;     // 0: unknown
    int64_t positionUs = 0;   // at `stamp`
    std::chrono::steady_clock::time_point stamp{};
    double rate = 1;
    MPNowPlayingPlaybackState status = MPNowPlayingPlaybackState::Stopped;
    uint64_t track = 0;       // grows with each new item
    bool canPlay = false, canPause = false, canSeek = false, canNext = false, canPrevious = false, canRate = false;

    // Where playback is now, from where it was at `stamp`.
    int64_t positionNow() const;
    std::string trackPath() const;
};

class Bridge {
public:
    static Bridge& shared();
    ~Bridge();

    // Starts the bus thread at the first call when a session bus is there;
    // then the desktop hears what changed.
    void publish(const State& next);
    void stop();
    std::string busNameWaiting(double seconds);

    // ---- on the bus thread ----
    struct Impl;

private:
    Bridge() = default;
    void start();

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_;
    std::string busName_;
    bool acquired_ = false;
    bool ended_ = false;   // the bus thread gave up or was stopped
    // Changes published before the name was owned are not signalled: a client
    // that finds the name reads the whole state, and a late signal would
    // announce a change it has already seen.
    uint64_t published_ = 0;
    uint64_t publishedWhenNamed_ = 0;

    // Main thread only.
    bool tried_ = false;
    std::thread thread_;
    Impl* impl_ = nullptr;
};

}  // namespace kxp::mpris
