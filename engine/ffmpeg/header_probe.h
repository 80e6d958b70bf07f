#pragma once
// Whether an opened item's header already says what playback needs, so that
// avformat_find_stream_info can be left out. For H.264 that call decodes a
// first picture on one thread only to learn its pixel format (at 2160p
// 140 ms of a 400 ms start), then throws it away; the engine's own decoders
// learn the same from that picture a moment later.
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

// An MP4 or QuickTime item whose every audio and video stream has its
// codec, its samples indexed, a size (video) or a rate and channels (audio).
bool headerSuffices(const AVFormatContext* ic);

// Fills in what the probe would have added and playback reads from the
// container: the item's start (the earliest stream's) and its bit rate.
// Read thread, right after the open.
void completeFromHeader(AVFormatContext* ic);

}  // namespace kxe::ff
