#pragma once
// The subtitles of one item: its subtitle tracks, the one chosen, its
// decoder (fed by the read thread) and a subtitle file beside the item
// (read whole on a thread of its own). Pictures leave the presenter with
// the chosen track's subtitles over them.
//
// Threads: open(), update(), take() and stop() on the read thread, which
// owns the decoder; choose() and the queries on the main thread; over() on
// the presenter. `mutex_` guards the track list and the renderers' pointers,
// and orders the choices (chosen_ is atomic for the presenter's lock-free
// look); the renderers guard themselves.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/options.h"
#include "engine/api/video_frame.h"
#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/playlist_guard.h"
#include "engine/ffmpeg/subtitle_decoder.h"

namespace kxe::ff {

class SubtitlePath {
public:
    // The file beside the item, in the track list and as a choice.
    static constexpr int kSideLoaded = -2;
    static constexpr int kNone = -1;

    SubtitlePath() = default;
    ~SubtitlePath() { stop(); }
    SubtitlePath(const SubtitlePath&) = delete;
    SubtitlePath& operator=(const SubtitlePath&) = delete;

    // After the streams are chosen: lists the subtitle tracks and opens the
    // first choice (the file beside the item, else the track marked default,
    // else the first) unless `preferred` names a listed track or kNone; the
    // other subtitle streams stay discarded. Without a file beside it, an
    // HLS item's subtitle rendition (the default one, else the first of
    // `renditions`) is read as one. `origin`: the item's start
    // (AV_TIME_BASE). Nothing when `enabled` is false.
    void open(AVFormatContext* ic, int64_t origin, bool enabled, const std::string& sideUrl,
              const std::vector<SubtitleRendition>& renditions, std::optional<int> preferred,
              const std::vector<Option>& snapshot, std::function<bool()> interrupted);
    // Applies a choice made since the last call.
    void update(AVFormatContext* ic);
    // A packet of a stream the player does not play: decoded when it is the
    // chosen track's.
    void take(const AVPacket* packet);
    // Joins the side-load thread (its open is cut short by `interrupted`).
    void stop();

    // kNone, kSideLoaded or a stream index from tracks(); anything else is
    // refused. Whether it changed to an embedded track, whose events from
    // the playing position on must be read again.
    bool choose(int index);
    int chosen() const { return chosen_.load(); }
    std::vector<SubtitleStreamInfo> tracks() const;

    // The picture with the chosen track's subtitles over it, or itself.
    std::shared_ptr<const VideoFrame> over(std::shared_ptr<const VideoFrame> picture) const;

private:
    mutable std::mutex mutex_;
    std::vector<SubtitleStreamInfo> tracks_;         // guarded by mutex_
    std::shared_ptr<SubtitleRenderer> embedded_;     // guarded by mutex_
    std::shared_ptr<SubtitleRenderer> sideLoaded_;   // guarded by mutex_
    std::atomic<int> chosen_{kNone};
    std::atomic<bool> changed_{false};
    std::unique_ptr<SubtitleDecoder> decoder_;  // read thread
    int64_t origin_ = 0;                        // read thread
    std::thread loader_;
};

}  // namespace kxe::ff
