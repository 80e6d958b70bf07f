/*
 * Lays the segment durations of successive playlists end to end, so that a sequence number maps to
 * a media time and a time back to a start index. The text goes through parse() to note(), which
 * extends the map of starts, drops the old ones and publishes a Window. startIndexFor() reads the
 * same map, so a playlist has to be noted before it is asked about. Only the published window and
 * its counter are shared between threads.
 */
#include "engine/ffmpeg/live_timeline.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "engine/ffmpeg/input_checks.h"

namespace kxe::ff {

namespace {

bool startsWith(const std::string& line, const char* tag) { return line.rfind(tag, 0) == 0; }

// strtod stops at the comma, so "#EXTINF:6.006,title" read from offset 8 gives 6.006; text without
// a number gives 0.
double numberAfter(const std::string& line, size_t at) { return std::strtod(line.c_str() + at, nullptr); }

}  // namespace

MediaPlaylist MediaPlaylist::parse(const std::string& text) {
    MediaPlaylist p;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimSpaces(line);
        if (startsWith(line, "#EXTINF:")) {
            p.media = true;
            // A negative duration would make the next segment start before this one.
            p.durations.push_back(std::max(0.0, numberAfter(line, 8)));
        } else if (startsWith(line, "#EXT-X-TARGETDURATION:")) {
            p.targetDuration = std::max(0.0, numberAfter(line, 22));
        } else if (startsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            p.firstSequence = std::strtoll(line.c_str() + 22, nullptr, 10);
        } else if (line == "#EXT-X-ENDLIST" || line == "#EXT-X-PLAYLIST-TYPE:VOD") {
            p.ended = true;
        }
    }
    // Gaps and estimates are multiples of this value, so without the tag the longest segment
    // stands in.
    if (p.targetDuration <= 0 && !p.durations.empty())
        p.targetDuration = *std::max_element(p.durations.begin(), p.durations.end());
    return p;
}

void LiveTimeline::note(const MediaPlaylist& p) {
    if (!p.media || p.durations.empty()) return;
    target_ = p.targetDuration;
    for (size_t i = 0; i < p.durations.size(); ++i) {
        const int64_t seq = p.firstSequence + static_cast<int64_t>(i);
        if (seq <= last_) continue;  // known: its start stays
        // The first ever starts at 0; the one after a gap (reloads missed)
        // where target durations would put it.
        const double start = last_ < 0 ? 0.0 : lastEnd_ + static_cast<double>(seq - last_ - 1) * target_;
        // If 10 ended at 60 with a target of 6, then 11 starts at 60, but 13 at 60 + 2 * 6 = 72.
        starts_[seq] = start;
        last_ = seq;
        lastEnd_ = start + p.durations[i];
    }
    // Segments that left the window are not asked for again.
    starts_.erase(starts_.begin(), starts_.lower_bound(p.firstSequence));
    Window w;
    w.live = !p.ended;
    w.start = startOf(p.firstSequence);
    w.end = startOf(p.lastSequence()) + p.durations.back();
    // Five 6 s segments from 0 put the edge at 12; with three or fewer it is the window's start.
    w.edge = std::max(w.start, startOf(startSequence(p, -kEdgeSegments)));
    w.targetDuration = target_;
    std::lock_guard<std::mutex> lock(m_);
    window_ = w;
    // Raised after window_ is written, so whoever sees the new count gets that window or a newer
    // one.
    ++notes_;
}

double LiveTimeline::startOf(int64_t seq) const {
    if (auto at = starts_.find(seq); at != starts_.end()) return at->second;
    if (seq > last_) return lastEnd_ + static_cast<double>(seq - last_ - 1) * target_;
    return starts_.empty() ? 0.0 : starts_.begin()->second;
}

int64_t LiveTimeline::startSequence(const MediaPlaylist& p, int liveStartIndex) {
    const int64_t n = static_cast<int64_t>(p.durations.size());
    // Ten segments from 100 with -3 give 107; two give 100.
    if (liveStartIndex < 0) return p.firstSequence + std::max<int64_t>(n + liveStartIndex, 0);
    return p.firstSequence + std::min<int64_t>(liveStartIndex, std::max<int64_t>(n - 1, 0));
}

std::optional<int> LiveTimeline::startIndexFor(const MediaPlaylist& p, double seconds) const {
    if (!p.media || p.durations.empty()) return std::nullopt;
    const int64_t edge = startSequence(p, -kEdgeSegments);
    // With five 6 s segments from 0, 7 s gives index 1 and 13 s gives none.
    for (int64_t seq = p.firstSequence; seq < edge; ++seq) {
        const double d = p.durations[static_cast<size_t>(seq - p.firstSequence)];
        if (seconds < startOf(seq) + d) return static_cast<int>(seq - p.firstSequence);
    }
    return std::nullopt;
}

LiveTimeline::Window LiveTimeline::window() const {
    std::lock_guard<std::mutex> lock(m_);
    return window_;
}

}  // namespace kxe::ff
