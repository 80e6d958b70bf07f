#pragma once
// What the opened streams are, for Playback::statistics(): codec, profile,
// sizes, colour, frame rate, decoder threads, bit rate, the audio codec and
// output. Read thread, once the streams are open (nothing in them changes
// afterwards); the counters are the parts' own.
#include <string>

#include "engine/api/statistics.h"
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

PlaybackStatistics describeStreams(const AVFormatContext* ic, const AVStream* video, const AVCodecContext* decoder,
                                   const AVStream* audio, const std::string& output);

}  // namespace kxe::ff
