#pragma once
// A live HLS item's timeline: which segment starts when, in media time, from
// every media playlist the demuxer reads (the open's, then each reload), and
// the window that the newest one keeps.
//
// Media time 0 is the start of the oldest segment of the first playlist
// seen; a segment first seen later starts where the one before it ends
// (their EXTINF durations), so the times of a segment stay what they were
// when the window slides on.
//
//   read thread  notes the playlists (note), asks where a segment starts
//   any thread   window(); m_ guards the published window
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kxe::ff {

// What a playlist's text says of its segments; `media` is false for a master
// (or for text that is no playlist).
struct MediaPlaylist {
    bool media = false;
    bool ended = false;  // EXT-X-ENDLIST, or PLAYLIST-TYPE VOD: nothing more comes
    double targetDuration = 0.0;
    int64_t firstSequence = 0;
    std::vector<double> durations;  // EXTINF, in order

    static MediaPlaylist parse(const std::string& text);
    int64_t lastSequence() const { return firstSequence + static_cast<int64_t>(durations.size()) - 1; }
};

class LiveTimeline {
public:
    // FFmpeg's hls starts a live item this many segments before the end
    // (its live_start_index of -3): where playing at the live edge is.
    static constexpr int kEdgeSegments = 3;

    struct Window {
        bool live = false;  // a media playlist without an end was seen
        double start = 0.0, end = 0.0, edge = 0.0;
        double targetDuration = 0.0;
    };

    // --- read thread ----------------------------------------------------------
    // A media playlist as the demuxer read it.
    void note(const MediaPlaylist& p);
    // The start of segment `seq` (known, or estimated past the newest).
    double startOf(int64_t seq) const;
    // The segment hls starts at in `p` for `live_start_index`, FFmpeg's rule.
    static int64_t startSequence(const MediaPlaylist& p, int liveStartIndex);
    // The live_start_index that lands in `p` on the segment holding
    // `seconds` (the oldest for a time before it); none when that is the
    // edge's own segment or later.
    std::optional<int> startIndexFor(const MediaPlaylist& p, double seconds) const;

    // --- any thread ---------------------------------------------------------
    Window window() const;
    // How many playlists were noted: a window newer than one seen before.
    int notes() const { return notes_.load(); }

private:
    std::map<int64_t, double> starts_;  // read thread: sequence -> start
    int64_t last_ = -1;                 // the newest sequence in starts_
    double lastEnd_ = 0.0;              // where it ends
    double target_ = 0.0;

    std::atomic<int> notes_{0};
    mutable std::mutex m_;  // guards window_
    Window window_;
};

}  // namespace kxe::ff
