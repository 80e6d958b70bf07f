#pragma once
// How much a decoder may take: the largest picture the engine decodes, the
// frame threads for a stream (by pixel rate, and by the memory their
// pictures hold), and FFmpeg's bound on one allocation, which holds in the
// open's probing too, where no decoder option of ours reaches.
#include <sched.h>

#include <cstdint>

#include "engine/ffmpeg/av.h"

namespace kxe::ff {

// DCI 8K. A header claiming more is refused before anything is allocated.
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 4320;
// What the pictures of one decoder's frame threads may hold together.
inline constexpr int64_t kFrameThreadPictureBytes = int64_t{512} << 20;

// One decoded picture of the stream, in bytes.
int64_t pictureBytes(const AVCodecParameters* par);

// The picture size a stream's header gives is one the engine decodes
// (unknown sizes pass: the decoder checks each picture itself).
bool pictureSizeAllowed(int width, int height);

// The cores an affinity mask allows.
int coresIn(const cpu_set_t& mask);
// The cores this process may run on (its affinity: a taskset, a container's
// cpuset), not all the machine has.
int usableCores();
// The calling thread's affinity; every core it can name when it cannot be read.
cpu_set_t usableCoreMask();

// Frame threads for a video stream. Untimed: one per core, as FFmpeg itself
// would choose. In real time: one per 1080p30 of pixel rate, since a thread
// decodes that several times over (about 260 fps on these machines) and each
// one beyond the need costs CPU and memory and delays the first picture;
// but a stream that reorders gets a thread for each picture of its delay.
// Either way no more than the picture budget holds, at two pictures a thread.
int frameThreadsFor(const AVCodecParameters* par, AVRational frameRate, bool untimed, int cores);

// Frame threads for an accurate seek's catch-up decoder beside a steady one
// of `steadyThreads`, on the cores of `affinity`; 0: none (it would not be
// faster). More threads than cores pay: H.264's frame threads wait on their
// references' rows, and the pictures before the target that nothing refers
// to are skipped, so extra threads fill the cores the waits leave idle.
int catchUpThreadsFor(const cpu_set_t& affinity, int steadyThreads, const AVCodecParameters* par);

// Once per process, before any open: no single FFmpeg allocation above the
// largest plane a picture of the allowed size needs.
void boundFFmpegAllocations();

}  // namespace kxe::ff
