#pragma once
// A decoded picture with the subtitles of its time drawn over it, wherever
// and at whatever size it is drawn: the subtitles are drawn at the size
// asked for (sharp at any scale), upright as the picture is shown, then
// laid over the picture's rows as they are converted. What they look like
// at one size is kept, so that the bands of one draw wait for one render.
// Immutable once made; any thread.
#include <memory>
#include <mutex>
#include <vector>

#include "engine/api/video_frame.h"
#include "engine/ffmpeg/subtitle_renderer.h"

namespace kxe::ff {

class SubtitledPicture final : public VideoFrame {
public:
    SubtitledPicture(std::shared_ptr<const VideoFrame> picture, std::shared_ptr<SubtitleRenderer> subtitles);

    bool convertRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const override;
    bool convertRowsClearOf(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride,
                            SubtitleClearance clear) const override;
    const VideoFrame& withoutSubtitles() const override { return *picture_; }

    // The subtitles over the picture converted at dstWidth x dstHeight, in
    // its stored orientation, out of `clear`; empty when none show.
    std::shared_ptr<const SubtitleImages> subtitlesAt(int dstWidth, int dstHeight, SubtitleClearance clear = {}) const;

    // Sizes kept: the screen's and a screenshot's.
    static constexpr size_t kKeptSizes = 2;

private:
    struct Drawn {
        int width, height;
        SubtitleClearance clear;
        std::shared_ptr<const SubtitleImages> images;
    };
    const std::shared_ptr<const VideoFrame> picture_;
    const std::shared_ptr<SubtitleRenderer> subtitles_;
    mutable std::mutex mutex_;         // held while the subtitles are drawn at a size
    mutable std::vector<Drawn> drawn_;  // guarded by mutex_; the oldest first
};

// Images placed on a picture shown shownHeight rows high, cut at their
// empty rows (one canvas may hold a line at each edge); those in its lower
// half moved up together until they clear the bottom part `clear` names,
// those in its upper half down until they clear the top part.
SubtitleImages clearOf(const SubtitleImages& shown, int shownHeight, SubtitleClearance clear);

// Images placed on a picture shown shownWidth x shownHeight, moved and
// turned onto the picture as stored (undoing `shape`'s turn and mirror).
SubtitleImages storedFromShown(const SubtitleImages& shown, int shownWidth, int shownHeight,
                               const kxp::PictureShape& shape);

// Lays the images over rows [y0, y1) of an opaque BGRA picture.
void blendRows(const SubtitleImages& images, int y0, int y1, uint8_t* out, int stride, int width);

}  // namespace kxe::ff
