#pragma once
// What the engine says of how playback goes: for a statistics overlay and
// the benches. A snapshot taken on the main thread; taking one touches no
// decoder and no picture. What the engine does not know stays empty or 0.
#include <cstdint>
#include <string>

namespace kxe {

struct PlaybackStatistics {
    // ---- the video stream ----
    std::string videoCodec;    // FFmpeg's codec name ("h264"); "" without video
    std::string videoProfile;  // "High"; "" when the codec has none
    int storedWidth = 0, storedHeight = 0;  // as coded
    int shownWidth = 0, shownHeight = 0;    // as shown: sample aspect and rotation applied
    std::string colour;        // matrix, transfer and range ("bt709/bt709/limited")
    double frameRate = 0;      // the stream's pictures a second; 0 unknown
    int decoderThreads = 0;
    bool hardwareDecoding = false;

    // ---- pictures since the open ----
    int64_t picturesShown = 0;    // presented
    int64_t picturesDropped = 0;  // left out, too late to show (framedrop)
    int64_t picturesLate = 0;     // presented, but past their time

    // ---- the input ----
    int64_t bitRate = 0;          // bits a second, as the input declares it; 0 unknown
    double bufferedSeconds = 0;   // demuxed ahead of the position
    int64_t cacheHits = 0;        // reads the disk cache answered itself
    int64_t cacheMisses = 0;      // reads it had to fetch
    // What the reader received beneath the demuxer since the open (the
    // network, the cache's upstream, a local file) and the seconds it spent
    // waiting in those reads: their ratio is the link's throughput while
    // the reader wants data. Time spent with full buffers is not counted.
    int64_t bytesReceived = 0;
    double receiveSeconds = 0;

    // ---- the audio ----
    std::string audioCodec;       // "aac"; "" without audio
    std::string audioDevice;      // the output it plays into
    double audioLatency = 0;      // seconds from the output to the ear
};

}  // namespace kxe
