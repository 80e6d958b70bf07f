#pragma once
// A subtitle stream's decoder: packets in, timed events out to the
// renderer. Text and bitmap tracks alike; the caller's thread decodes
// (subtitle packets are few and small). One thread at a time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/options.h"
#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/subtitle_renderer.h"

namespace kxe::ff {

// A subtitle track as listed: its stream, language and title as the
// container names them, and its codec.
struct SubtitleStreamInfo {
    int index = -1;
    std::string language, title, codec;
    bool isBitmap = false;
    bool isDefault = false;
};

// The subtitle streams of an input that the engine can decode, in stream order.
std::vector<SubtitleStreamInfo> subtitleStreamsOf(const AVFormatContext* ic);

class SubtitleDecoder {
public:
    // Null when the stream has no decoder (logged). `origin`: the item's
    // start, in AV_TIME_BASE; events are timed from it. Starts a new track
    // on the renderer and hands it the fonts the input carries.
    static std::unique_ptr<SubtitleDecoder> open(const AVFormatContext* ic, int streamIndex, int64_t origin,
                                                 std::shared_ptr<SubtitleRenderer> renderer);
    int streamIndex() const { return index_; }
    void decode(const AVPacket* packet);

private:
    SubtitleDecoder() = default;
    void takeBitmaps(const AVSubtitle& sub, double start, double end);

    CodecContextPtr ctx_;
    std::shared_ptr<SubtitleRenderer> renderer_;
    int index_ = -1;
    int64_t origin_ = 0;
    int errors_ = 0;
};

// A subtitle file or address beside the item, read whole into the renderer
// (its first subtitle stream). Opened as the item is, with the same format
// options but not the item's disk cache. `interrupted` cuts it short.
// False when nothing could be read (logged).
bool loadSubtitleFile(const std::string& url, const std::vector<Option>& options,
                      const std::function<bool()>& interrupted, const std::shared_ptr<SubtitleRenderer>& renderer);

}  // namespace kxe::ff
