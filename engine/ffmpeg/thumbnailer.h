#pragma once
// The engine's Thumbnailer: an input and a video decoder of its own on one
// thread, apart from playback. It seeks to the keyframe at or before each
// target, decodes that keyframe alone, makes it smaller and keeps the last
// few for targets that land on them again.
//
// Threads: the public methods run on the main thread; the worker opens,
// seeks and decodes, and posts each picture to the main queue. The State
// is shared by both and outlives a worker let go at shutdown: its mutex
// guards the waiting request and the stop flag; what was cancelled, and
// the counts, are atomics; the handler is the main thread's alone. The
// input, the decoder and the kept pictures are the worker's alone.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/options.h"
#include "engine/api/thumbnailer.h"

namespace kxe::ff {

class KeyframeThumbnailer final : public Thumbnailer {
public:
    // Pictures kept for targets that come back to them.
    static constexpr size_t kKeptPictures = 16;

    // `url` as the player opens it; behind the cache prefix, read through
    // the cache while the player's engine holds it (what it holds, the rest
    // as it fetches; only it writes and goes upstream); otherwise the cache
    // file itself when its saved map says it holds the whole item, else the
    // upstream.
    // `options`: a snapshot of the player's option set.
    static std::shared_ptr<KeyframeThumbnailer> create(const std::string& url, std::vector<Option> options,
                                                       int maxWidth, int maxHeight);
    ~KeyframeThumbnailer() override;

    void setHandler(Handler handler) override;
    void requestThumbnail(double seconds) override;
    void cancelThumbnails() override;
    void shutdown() override;

    // What the worker did so far: keyframes decoded, targets answered from
    // the kept pictures, and whether it found nothing to show (no video,
    // unreadable). Any thread.
    struct Counts {
        int64_t decoded = 0;
        int64_t reused = 0;
        bool silent = false;
    };
    Counts counts() const;

    struct State;

private:
    KeyframeThumbnailer() = default;

    std::shared_ptr<State> state_;
    std::thread worker_;
    uint64_t generation_ = 0;  // main thread; the newest request's
};

}  // namespace kxe::ff
