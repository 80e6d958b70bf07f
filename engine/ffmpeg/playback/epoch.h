#pragma once
// What every thread of one item looks at before it blocks and after it
// wakes: the seek serial and the abort. One per item, owned by the
// composition (playback.cpp) and shared by reference; atomics only.
//   serial  written by the read thread at each seek (under the session's
//           lock, so that the seek state and the serial change together)
//   abort   set by stop/shutdown (main thread) or the read thread's teardown
#include <atomic>

namespace kxe::ff {

struct Epoch {
    std::atomic<int> serial{0};
    std::atomic<bool> abort{false};

    int current() const { return serial.load(); }
    bool aborted() const { return abort.load(); }
    // Work for serial `s` gives up: the engine aborts or a seek superseded it.
    bool stale(int s) const { return abort.load() || serial.load() != s; }
};

}  // namespace kxe::ff
