#include "engine/ffmpeg/decoder_limits.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kxe::ff {

namespace {
// FFmpeg's own most for automatic threads.
constexpr int kMaxThreads = 16;
// The most threads given to a reordering stream for its delay alone.
constexpr int kMaxReorderThreads = 4;
// One a thread decodes, one done and waiting for its turn to be output.
constexpr int64_t kPicturesPerThread = 2;
// The catch-up's threads, measured on noisy 1080p and 2160p H.264 (a seek
// 1.9 s past a keyframe, 5 interleaved runs): on 4 cores 8 threads took
// 0.58-0.69 of the steady decoder's time and 12 0.54-0.60; on all 15, 12
// beat 8 by a fifth and 16 gained nothing more; on 2 cores 8 beat 4 and 6.
constexpr int kCatchUpThreads = 12;
constexpr int kCatchUpThreadsPerCore = 4;

// One plane of the largest allowed picture at 16 bits a sample is 71 MB;
// nothing else FFmpeg allocates for playback comes near it.
constexpr size_t kMaxAllocationBytes = size_t{128} << 20;

}  // namespace

int64_t pictureBytes(const AVCodecParameters* par) {
    const int64_t pixels = static_cast<int64_t>(par->width) * par->height;
    if (par->format >= 0) {
        int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(par->format), par->width, par->height, 64);
        if (size > 0) return size;
    }
    return pixels * 3 / 2;  // unknown format: 8-bit 4:2:0
}

bool pictureSizeAllowed(int width, int height) {
    if (width <= 0 || height <= 0) return true;
    return static_cast<int64_t>(width) * height <= kMaxPicturePixels;
}

int coresIn(const cpu_set_t& mask) { return CPU_COUNT(&mask); }

cpu_set_t usableCoreMask() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0) return mask;
    CPU_ZERO(&mask);
    for (int c = 0; c < std::min(av_cpu_count(), CPU_SETSIZE); ++c) CPU_SET(c, &mask);
    return mask;
}

int usableCores() { return std::max(coresIn(usableCoreMask()), 1); }

int frameThreadsFor(const AVCodecParameters* par, AVRational frameRate, bool untimed, int cores) {
    cores = std::max(cores, 1);
    int want;
    if (untimed) {
        want = std::min(cores + 1, kMaxThreads);
    } else {
        double fps = frameRate.num > 0 && frameRate.den > 0 ? av_q2d(frameRate) : 30.0;
        double load = static_cast<double>(par->width) * par->height * fps / (1920.0 * 1080.0 * 30.0);
        want = static_cast<int>(std::ceil(std::clamp(load, 1.0, static_cast<double>(kMaxThreads))));
        // A stream that reorders holds back its first picture until the
        // pictures behind it are decoded: one thread each lets a seek's
        // first picture come in the time of one (1080p keyframe seek
        // 18 -> 12 ms, about 3 % more CPU at 1x).
        want = std::max(want, std::min(par->video_delay, kMaxReorderThreads - 1) + 1);
        want = std::min(want, std::max(cores, 2));
    }
    if (par->width > 0 && par->height > 0) {
        int64_t byMemory = kFrameThreadPictureBytes / (kPicturesPerThread * pictureBytes(par));
        want = static_cast<int>(std::clamp<int64_t>(byMemory, 1, want));
    }
    return want;
}

int catchUpThreadsFor(const cpu_set_t& affinity, int steadyThreads, const AVCodecParameters* par) {
    const int cores = coresIn(affinity);
    // One core: threads take turns, none is gained.
    if (cores < 2) return 0;
    int want = std::min(kCatchUpThreads, kCatchUpThreadsPerCore * cores);
    if (par->width > 0 && par->height > 0) {
        const int64_t byMemory = kFrameThreadPictureBytes / (kPicturesPerThread * pictureBytes(par));
        want = static_cast<int>(std::clamp<int64_t>(byMemory, 1, want));
    }
    return want > steadyThreads ? want : 0;
}

void boundFFmpegAllocations() {
    static std::once_flag once;
    std::call_once(once, [] { av_max_alloc(kMaxAllocationBytes); });
}

}  // namespace kxe::ff
