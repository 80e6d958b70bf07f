#pragma once
// Filtered audio (interleaved float, the output's format) between the audio
// decoder (the one producer) and the output's callback (the one consumer):
// a fixed buffer and a fixed list of chunks with atomic indices, so that the
// callback takes no lock, allocates and frees nothing. Each chunk knows the
// media time of its first sample, how much media time one output frame
// stands for (the tempo filter changes it) and the serial of its seek; the
// consumer drops chunks of other serials.
//
// The producer waits for room, woken by the consumer's pulls and by wake()
// (whoever makes its cancel predicate true calls wake()); the consumer never
// waits.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/ffmpeg/wake_signal.h"

namespace kxe::ff {

class AudioRing {
public:
    using Cancel = std::function<bool()>;

    AudioRing(int channels, size_t capacityFrames)
        : channels_(channels), capacity_(std::max<size_t>(1, capacityFrames)), samples_(capacity_ * channels) {}

    int channels() const { return channels_; }

    // Producer: `frames` frames from `data`; false when cancelled (what was
    // not yet in the ring is dropped).
    bool push(const float* data, size_t frames, double pts, double mediaPerFrame, int serial, const Cancel& cancel) {
        while (frames > 0) {
            const size_t n = std::min(frames, capacity_);
            if (!waitForRoom(n, cancel)) return false;
            const uint64_t w = write_.load(std::memory_order_relaxed);
            for (size_t done = 0; done < n;) {  // at most two runs around the end
                const size_t at = (w + done) % capacity_;
                const size_t run = std::min(n - done, capacity_ - at);
                std::memcpy(&samples_[at * channels_], data + done * channels_, run * channels_ * sizeof(float));
                done += run;
            }
            addChunk(Chunk{w, n, pts, mediaPerFrame, serial, false, track_}, w + n);
            data += n * channels_;
            frames -= n;
            pts += n * mediaPerFrame;
        }
        return true;
    }
    // Producer: the end of `serial`; false when cancelled.
    bool pushEnd(int serial, const Cancel& cancel) {
        if (!waitForRoom(0, cancel)) return false;
        const uint64_t w = write_.load(std::memory_order_relaxed);
        addChunk(Chunk{w, 0, 0.0, 0.0, serial, true, track_}, w);
        return true;
    }
    // Producer: what follows is another track's sound from media time
    // `pts` on; the consumer plays what is held before `pts` and drops the
    // rest, so the new sound is heard from there without waiting for the
    // ring to empty.
    void cutTo(double pts) {
        ++track_;
        cutPts_.store(pts, std::memory_order_relaxed);
        cutTrack_.store(track_, std::memory_order_release);
    }

    struct Pulled {
        int frames = 0;        // real frames copied
        double pts = 0.0;      // media time of the first of them
        double mediaPerFrame = 0.0;  // media time one of them stands for
        bool ended = false;    // the end of `serial` was reached
        bool started = false;  // the first frames of `serial` ever pulled
    };
    // Consumer: copies up to `frames` frames of `serial` into out; drops
    // older serials. Never waits.
    Pulled pull(float* out, int frames, int serial) {
        Pulled r;
        uint64_t t = tail_.load(std::memory_order_relaxed);
        const uint64_t h = head_.load(std::memory_order_acquire);
        while (r.frames < frames && t != h) {
            const Chunk& c = chunks_[t % kChunks];
            if (c.serial != serial) {
                read_.store(c.start + c.frames, std::memory_order_release);
                frontPos_ = 0;
                tail_.store(++t, std::memory_order_release);
                continue;
            }
            if (c.end) break;
            size_t limit = c.frames - frontPos_;
            if (c.track < cutTrack_.load(std::memory_order_acquire) && c.mediaPerFrame > 0) {
                const double at = c.pts + frontPos_ * c.mediaPerFrame;
                const double cut = cutPts_.load(std::memory_order_relaxed);
                if (at >= cut) {  // an older track's sound past the cut
                    read_.store(c.start + c.frames, std::memory_order_release);
                    frontPos_ = 0;
                    tail_.store(++t, std::memory_order_release);
                    continue;
                }
                // Frames that begin before the cut, times rounded as they were summed.
                limit = std::min(limit, static_cast<size_t>(std::ceil((cut - at) / c.mediaPerFrame - 1e-6)));
            }
            if (r.frames == 0) {
                r.pts = c.pts + frontPos_ * c.mediaPerFrame;
                r.mediaPerFrame = c.mediaPerFrame;
                r.started = serial != startedSerial_.load(std::memory_order_relaxed);
                startedSerial_.store(serial, std::memory_order_relaxed);
            }
            const size_t n = std::min<size_t>(limit, static_cast<size_t>(frames - r.frames));
            for (size_t done = 0; done < n;) {
                const size_t at = (c.start + frontPos_ + done) % capacity_;
                const size_t run = std::min(n - done, capacity_ - at);
                std::memcpy(out + (static_cast<size_t>(r.frames) + done) * channels_, &samples_[at * channels_],
                            run * channels_ * sizeof(float));
                done += run;
            }
            frontPos_ += n;
            r.frames += static_cast<int>(n);
            read_.store(c.start + frontPos_, std::memory_order_release);
            if (frontPos_ == c.frames) {
                frontPos_ = 0;
                tail_.store(++t, std::memory_order_release);
            }
        }
        if (t != h && chunks_[t % kChunks].end && chunks_[t % kChunks].serial == serial) {
            r.ended = true;
            endedSerial_.store(serial, std::memory_order_relaxed);
        }
        moved_.ring();
        return r;
    }

    // Frames held (any thread).
    size_t frames() const {
        return static_cast<size_t>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }
    // The newest serial whose first frames, and whose end, the consumer
    // reached (-1: none). Read by the producer when woken.
    int startedSerial() const { return startedSerial_.load(std::memory_order_relaxed); }
    int endedSerial() const { return endedSerial_.load(std::memory_order_relaxed); }

    // The consumer's progress, for a producer that waits on more than room.
    uint32_t moves() const { return moved_.sequence(); }
    void waitForMove(uint32_t seen) { moved_.waitAfter(seen); }
    void wake() { moved_.ring(); }

private:
    static constexpr size_t kChunks = 256;
    struct Chunk {
        uint64_t start = 0;  // the position of its first frame
        size_t frames = 0;
        double pts = 0.0;
        double mediaPerFrame = 0.0;
        int serial = 0;
        bool end = false;
        int track = 0;  // of cutTo: chunks of an older track end at the cut
    };

    bool waitForRoom(size_t n, const Cancel& cancel) {
        for (;;) {
            const uint32_t seen = moved_.sequence();
            const bool chunkFree = head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) < kChunks;
            if (chunkFree && frames() + n <= capacity_) return true;
            if (cancel && cancel()) return false;
            moved_.waitAfter(seen);
        }
    }
    void addChunk(const Chunk& c, uint64_t newWrite) {
        const uint64_t h = head_.load(std::memory_order_relaxed);
        chunks_[h % kChunks] = c;
        write_.store(newWrite, std::memory_order_release);
        head_.store(h + 1, std::memory_order_release);
    }

    const int channels_;
    const size_t capacity_;  // frames
    std::vector<float> samples_;
    std::array<Chunk, kChunks> chunks_{};
    std::atomic<uint64_t> write_{0}, read_{0};  // frame positions
    std::atomic<uint64_t> head_{0}, tail_{0};   // chunk counts
    size_t frontPos_ = 0;                        // consumer: frames taken from the front chunk
    std::atomic<int> startedSerial_{-1}, endedSerial_{-1};
    int track_ = 0;  // producer
    std::atomic<int> cutTrack_{0};  // the newest track cut to; cutPts_ is written before it
    std::atomic<double> cutPts_{0.0};
    WakeSignal moved_;
};

}  // namespace kxe::ff
