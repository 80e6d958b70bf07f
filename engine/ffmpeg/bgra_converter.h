#pragma once
// Decoded pictures to full-resolution BGRA VideoFrames. Large pictures are
// converted in horizontal bands, one per worker (the conversion costs about
// as much as decoding). Each band costs CPU of its own (a wake-up, colder
// caches), so a caller with time to spare asks for large bands. The frames
// come from a small pool: a frame nobody else holds any more is written
// again instead of allocating a new one.
// One caller thread (the presenter).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/api/video_frame.h"
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

// The row length in bytes and the buffer size of a converted picture: rows
// and buffer leave swscale room for the blocks it writes beyond the last pixel.
int bgraStride(int width);
size_t bgraBufferBytes(int width, int height);

class BgraConverter {
public:
    // `threads` <= 0: chosen from the number of cores. A band holds at
    // least `minBandPixels` pixels (0: any band worth a wake-up).
    explicit BgraConverter(int threads = 0, int64_t minBandPixels = 0);
    ~BgraConverter();
    BgraConverter(const BgraConverter&) = delete;
    BgraConverter& operator=(const BgraConverter&) = delete;

    // Null when the picture's format cannot be converted.
    std::shared_ptr<VideoFrame> convert(const AVFrame* src, double pts);
    int bandCount() const { return static_cast<int>(bands_.size()); }

private:
    struct Band {
        SwsPtr sws;
        int y = 0;
        int height = 0;
    };
    bool setUp(const AVFrame* src);
    bool convertBand(const Band& band, const AVFrame* src, VideoFrame& dst) const;
    std::shared_ptr<VideoFrame> takeFrame(int width, int height);
    void workerMain(size_t band, uint64_t seen);

    const int threads_;
    const int64_t minBandPixels_;
    int width_ = 0, height_ = 0;
    int format_ = -1;
    std::vector<Band> bands_;
    std::vector<std::shared_ptr<VideoFrame>> pool_;

    std::vector<std::thread> workers_;  // worker i converts band i + 1
    std::mutex mutex_;                  // guards the job fields below
    std::condition_variable cv_;
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool failed_ = false;
    bool stop_ = false;
    const AVFrame* jobSrc_ = nullptr;
    VideoFrame* jobDst_ = nullptr;
};

}  // namespace kxe::ff
