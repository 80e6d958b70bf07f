#pragma once
// Pictures of an item at chosen times, for a seek preview: a light decoder
// of its own beside the player's, that decodes keyframes only, at a reduced
// size. Main thread only; pictures arrive there.
#include <functional>
#include <memory>

#include "engine/api/video_frame.h"

namespace kxe {

class Thumbnailer {
public:
    // `target`: the time asked for; `frame`: the picture shown for it, whose
    // pts is its keyframe's time (at or before the target).
    using Handler = std::function<void(double target, std::shared_ptr<const VideoFrame> frame)>;

    virtual ~Thumbnailer() = default;

    // Where pictures go; set before the first request.
    virtual void setHandler(Handler handler) = 0;
    // The picture of the nearest keyframe at or before `seconds` (as the
    // player's currentPlaybackTime counts them). Requests made while one
    // decodes replace each other: only the newest waiting is decoded, the
    // others are never answered. An item without pictures, or one that
    // cannot be read, answers nothing at all.
    virtual void requestThumbnail(double seconds) = 0;
    // Nothing asked so far is answered any more.
    virtual void cancelThumbnails() = 0;
    // Ends the decoder; nothing is delivered afterwards (also on destruction).
    virtual void shutdown() = 0;
};

}  // namespace kxe
