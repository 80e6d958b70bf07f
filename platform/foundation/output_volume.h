#pragma once
// The system output volume, 0 to 1: the gain that the audio output applies.
// Read from any thread (the audio callback reads it); set and observed on the
// main thread.
#include <atomic>

#include "platform/foundation/observable.h"

namespace kxp {

class OutputVolume {
public:
    static OutputVolume& shared();

    float value() const { return gain_.load(std::memory_order_relaxed); }  // any thread
    void setValue(float v);  // main thread; clamps to 0..1, notifies observers on change
    Observable<float>& observable() { return observable_; }

private:
    OutputVolume() : gain_(1.0f), observable_(1.0f) {}
    std::atomic<float> gain_;
    Observable<float> observable_;
};

}  // namespace kxp
