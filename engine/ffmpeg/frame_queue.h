#pragma once
// Decoded pictures between the video decoder and the presenter: a few
// frames, bounded, with the serial of the seek they belong to. Any thread.
// Waits sleep until the queue changes or wake() is called; a waiter checks
// its cancel predicate then, so whoever makes one true calls wake().
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/ffmpeg/av.h"

namespace kxe::ff {

// Timestamps stay in the stream's time base until the presenter compares
// them with the clock.
struct DecodedFrame {
    FramePtr frame;  // null: end of stream for this serial
    int serial = 0;
    Timestamp pts;   // from the start of the item
    double seconds() const { return pts.seconds(); }
};

class FrameQueue {
public:
    using Cancel = std::function<bool()>;
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

    // Waits for room; false when cancelled.
    bool push(DecodedFrame f, const Cancel& cancel) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (items_.size() >= capacity_) {
            if (cancel && cancel()) return false;
            cv_.wait(lock);
        }
        items_.push_back(std::move(f));
        cv_.notify_all();
        return true;
    }
    // The front frame (and whether a second one follows, with its pts),
    // waiting for one. Null when cancelled.
    DecodedFrame* peek(const Cancel& cancel, bool* hasNext = nullptr, Timestamp* nextPts = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (items_.empty()) {
            if (cancel && cancel()) return nullptr;
            cv_.wait(lock);
        }
        if (hasNext) *hasNext = items_.size() > 1 && items_[1].frame;
        if (nextPts && items_.size() > 1) *nextPts = items_[1].pts;
        return &items_.front();  // only the consumer pops, so it stays valid
    }
    DecodedFrame pop() {
        std::lock_guard<std::mutex> lock(mutex_);
        DecodedFrame f = std::move(items_.front());
        items_.pop_front();
        cv_.notify_all();
        return f;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
        cv_.notify_all();
    }
    void wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        cv_.notify_all();
    }

private:
    std::mutex mutex_;  // guards items_
    std::condition_variable cv_;
    std::deque<DecodedFrame> items_;
    const size_t capacity_;
};

}  // namespace kxe::ff
