#pragma once
// The PulseAudio server as the audio device: the latency handed to each pull
// is the one the server reports for the stream (what it holds, the sink's own
// delay included), not a figure assumed from buffer sizes.
#include <memory>

#include "engine/ffmpeg/audio_output.h"

namespace kxe::ff {

// Null when no server answers (none is started for us).
std::unique_ptr<AudioOutput> openPulseOutput(const AudioFormat& wanted, AudioOutput::Pull pull);

}  // namespace kxe::ff
