#pragma once
// Filtered audio (interleaved float, the output's format) waiting for the
// output. Each chunk knows the media time of its first sample and how much
// media time one output frame stands for (the tempo filter changes it).
// The decoder waits while the ring holds more than its capacity; the output
// never waits. Any thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kxe::ff {

class AudioRing {
public:
    using Cancel = std::function<bool()>;

    AudioRing(int channels, size_t capacityFrames) : channels_(channels), capacity_(capacityFrames) {}

    int channels() const { return channels_; }

    bool push(std::vector<float> samples, double pts, double mediaPerFrame, int serial, const Cancel& cancel) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (frames_ >= capacity_) {
            if (cancel && cancel()) return false;
            cv_.wait_for(lock, std::chrono::milliseconds(5));
        }
        size_t n = samples.size() / channels_;
        if (n == 0) return true;
        chunks_.push_back(Chunk{std::move(samples), n, 0, pts, mediaPerFrame, serial, false});
        frames_ += n;
        return true;
    }
    void pushEnd(int serial) {
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_.push_back(Chunk{{}, 0, 0, 0.0, 0.0, serial, true});
    }

    struct Pulled {
        int frames = 0;        // real frames copied
        double pts = 0.0;      // media time of the first of them
        bool ended = false;    // the end of `serial` was reached
        bool started = false;  // the first frames of `serial` ever pulled
    };
    // Copies up to `frames` frames of `serial` into out; drops older serials.
    Pulled pull(float* out, int frames, int serial) {
        std::lock_guard<std::mutex> lock(mutex_);
        Pulled r;
        bool first = true;
        while (r.frames < frames && !chunks_.empty()) {
            Chunk& c = chunks_.front();
            if (c.serial != serial) {
                frames_ -= c.frames - c.pos;
                chunks_.pop_front();
                continue;
            }
            if (c.end) {
                r.ended = true;
                break;
            }
            if (first) {
                r.pts = c.pts + c.pos * c.mediaPerFrame;
                r.started = serial != startedSerial_;
                startedSerial_ = serial;
                first = false;
            }
            size_t n = std::min<size_t>(c.frames - c.pos, frames - r.frames);
            std::memcpy(out + static_cast<size_t>(r.frames) * channels_, c.data.data() + c.pos * channels_,
                        n * channels_ * sizeof(float));
            c.pos += n;
            r.frames += static_cast<int>(n);
            frames_ -= n;
            if (c.pos == c.frames) chunks_.pop_front();
        }
        if (!chunks_.empty() && chunks_.front().end && chunks_.front().serial == serial) r.ended = true;
        cv_.notify_all();
        return r;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_.clear();
        frames_ = 0;
        cv_.notify_all();
    }
    size_t frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    struct Chunk {
        std::vector<float> data;
        size_t frames;
        size_t pos;
        double pts;
        double mediaPerFrame;
        int serial;
        bool end;
    };
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable cv_;
    std::deque<Chunk> chunks_;
    size_t frames_ = 0;
    int startedSerial_ = -1;
    const int channels_;
    const size_t capacity_;
};

}  // namespace kxe::ff
