/*
 * Lays subtitles over a decoded picture while its rows are converted. The picture's own rows are
 * written first; then the subtitle images for that size and clearance are taken from the few kept,
 * or rendered as the viewer sees them, shifted clear of the edges, turned to the stored
 * orientation and kept. Blending last mixes in just the part that falls in the requested rows. Two
 * coordinate spaces meet here: clearance is worked out in the shown one, blending in the stored
 * one, so the turn has to come between them.
 */
#include "engine/ffmpeg/subtitled_picture.h"

#include <algorithm>
#include <cmath>

namespace kxe::ff {

namespace {

// Where the stored pixel (x, y) of a width x height picture is shown.
void shownFrom(const kxp::PictureShape& s, int width, int height, int& x, int& y) {
    // The mirror acts on stored coordinates, so it comes before the turns; storedFrom undoes the
    // two in the opposite order.
    if (s.mirrored) x = width - 1 - x;
    int w = width, h = height;
    for (int q = 0; q < s.quarterTurns % 4; ++q) {  // a quarter clockwise
        // In a 4 x 2 picture turned once, stored (0, 0) goes to (2 - 1 - 0, 0) = (1, 0), the top
        // right of the 2 x 4 result. The swap of w and h gives the next turn the size it starts
        // from.
        const int nx = h - 1 - y, ny = x;
        x = nx;
        y = ny;
        std::swap(w, h);
    }
}

// Where the shown pixel (x, y) of a picture shown width x height is stored.
void storedFrom(const kxp::PictureShape& s, int width, int height, int& x, int& y) {
    int w = width, h = height;
    for (int q = 0; q < s.quarterTurns % 4; ++q) {  // a quarter back
        const int nx = y, ny = w - 1 - x;
        x = nx;
        y = ny;
        std::swap(w, h);
    }
    // After the turns w is the stored width again, which is the one the mirror needs.
    if (s.mirrored) x = w - 1 - x;
}

}  // namespace

SubtitleImages storedFromShown(const SubtitleImages& shown, int shownWidth, int shownHeight,
                               const kxp::PictureShape& shape) {
    // Built from the turn and mirror alone, so that nothing else in the shape decides whether
    // pixels have to move.
    const kxp::PictureShape turn = kxp::PictureShape::oriented(shape.quarterTurns, shape.mirrored);
    if (turn.isUpright()) return shown;
    const int storedWidth = turn.swapsAxes() ? shownHeight : shownWidth;
    const int storedHeight = turn.swapsAxes() ? shownWidth : shownHeight;
    SubtitleImages out;
    for (const SubtitleImage& in : shown) {
        // Opposite corners, both inclusive (hence the - 1). A turn or mirror can exchange them, so
        // the stored rectangle is rebuilt from their minimum and their distance plus one.
        int ax = in.x, ay = in.y, bx = in.x + in.image.width - 1, by = in.y + in.image.height - 1;
        storedFrom(turn, shownWidth, shownHeight, ax, ay);
        storedFrom(turn, shownWidth, shownHeight, bx, by);
        SubtitleImage s{std::min(ax, bx), std::min(ay, by), {}};
        s.image.width = std::abs(bx - ax) + 1;
        s.image.height = std::abs(by - ay) + 1;
        s.image.stride = s.image.width * 4;
        s.image.pixels.resize(size_t(s.image.stride) * s.image.height);
        for (int y = 0; y < s.image.height; ++y) {
            for (int x = 0; x < s.image.width; ++x) {
                // Walks the stored pixels and looks up the shown one for each, so every output
                // pixel is filled exactly once.
                int ux = s.x + x, uy = s.y + y;
                shownFrom(turn, storedWidth, storedHeight, ux, uy);
                const uint8_t* p = in.image.pixels.data() + size_t(uy - in.y) * in.image.stride + size_t(ux - in.x) * 4;
                std::copy(p, p + 4, s.image.pixels.data() + size_t(y) * s.image.stride + size_t(x) * 4);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

bool emptyRow(const BgraImage& image, int y) {
    const uint8_t* p = image.pixels.data() + size_t(y) * image.stride;
    for (int x = 0; x < image.width; ++x)
        if (p[x * 4 + 3] != 0) return false;
    return true;
}

// The image cut at its empty rows into the runs of rows that show
// something: one canvas may hold a sign at the top and a line at the bottom.
void appendBands(const SubtitleImage& in, SubtitleImages& out) {
    const BgraImage& image = in.image;
    int y = 0;
    while (y < image.height) {
        while (y < image.height && emptyRow(image, y)) ++y;
        const int start = y;
        while (y < image.height && !emptyRow(image, y)) ++y;
        // Only empty rows were left, so a fully transparent image adds no band.
        if (y == start) break;
        SubtitleImage band{in.x, in.y + start, {}};
        band.image.width = image.width;
        band.image.height = y - start;
        // Bands keep the source's stride, so whole rows are copied in one piece.
        band.image.stride = image.stride;
        const auto from = image.pixels.begin() + std::ptrdiff_t(start) * image.stride;
        band.image.pixels.assign(from, from + std::ptrdiff_t(y - start) * image.stride);
        out.push_back(std::move(band));
    }
}

}  // namespace

SubtitleImages clearOf(const SubtitleImages& shown, int shownHeight, SubtitleClearance clear) {
    SubtitleImages out;
    for (const SubtitleImage& s : shown) appendBands(s, out);
    // Compares the image's middle with the picture's, doubled to stay in integers. It is asked
    // again when moving, before that image's y changes, so both passes sort it alike.
    const auto lower = [&](const SubtitleImage& s) { return 2 * s.y + s.image.height > shownHeight; };
    // These starting values make the shift of an empty group zero or negative, which the clamps
    // below turn into 0.
    int lowerTop = shownHeight, lowest = 0, highest = shownHeight, upperBottom = 0;
    for (const SubtitleImage& s : out) {
        if (lower(s)) {
            lowerTop = std::min(lowerTop, s.y);
            lowest = std::max(lowest, s.y + s.image.height);
        } else {
            highest = std::min(highest, s.y);
            upperBottom = std::max(upperBottom, s.y + s.image.height);
        }
    }
    // Never moved off the picture: a group taller than what is left keeps
    // its far edge on the picture's.
    const int up = std::clamp(lowest - (shownHeight - int(std::lround(clear.bottom * shownHeight))), 0,
                              std::max(0, lowerTop));
    // With 1000 rows, a top clearance of 0.1 and the highest upper image at 30, the group moves
    // down 70. The inner max keeps the clamp's upper bound from falling below its lower one.
    const int down = std::clamp(int(std::lround(clear.top * shownHeight)) - highest, 0,
                                std::max(0, shownHeight - upperBottom));
    for (SubtitleImage& s : out) s.y += lower(s) ? -up : down;
    return out;
}

void blendRows(const SubtitleImages& images, int y0, int y1, uint8_t* out, int stride, int width) {
    for (const SubtitleImage& s : images) {
        const int r0 = std::max(y0, s.y), r1 = std::min(y1, s.y + s.image.height);
        const int c0 = std::max(0, s.x), c1 = std::min(width, s.x + s.image.width);
        for (int y = r0; y < r1; ++y) {
            const uint8_t* src = s.image.pixels.data() + size_t(y - s.y) * s.image.stride + size_t(c0 - s.x) * 4;
            // `out` points at row y0, not at the picture's first row.
            uint8_t* dst = out + size_t(y - y0) * stride + size_t(c0) * 4;
            for (int x = c0; x < c1; ++x, src += 4, dst += 4) {
                const unsigned keep = 255u - src[3];
                if (keep == 255u) continue;
                // The source is premultiplied, so it is added as it is: 128 at alpha 128 over 200
                // gives 128 + (200 * 127 + 127) / 255 = 228. The sum stays within a byte as long
                // as no colour exceeds its alpha. The alpha byte is left alone, the picture being
                // opaque.
                for (int c = 0; c < 3; ++c) dst[c] = uint8_t(src[c] + (dst[c] * keep + 127) / 255);
            }
        }
    }
}

// The base class is initialised before the members, so `picture` is still set when its size, time
// and shape are read.
SubtitledPicture::SubtitledPicture(std::shared_ptr<const VideoFrame> picture, std::shared_ptr<SubtitleRenderer> subtitles)
    : VideoFrame(picture->width, picture->height, picture->pts, picture->shape),
      picture_(std::move(picture)),
      subtitles_(std::move(subtitles)) {}

std::shared_ptr<const SubtitleImages> SubtitledPicture::subtitlesAt(int dstWidth, int dstHeight,
                                                                   SubtitleClearance clear) const {
    // Held through the render, so threads converting other bands wait and then find the result.
    // The time is no part of the key, as one picture has one pts.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Drawn& d : drawn_)
        if (d.width == dstWidth && d.height == dstHeight && d.clear == clear) return d.images;
    // Drawn upright, at the size the picture is shown at, then onto the
    // picture as stored.
    const bool swaps = shape.swapsAxes();
    const int shownWidth = swaps ? dstHeight : dstWidth, shownHeight = swaps ? dstWidth : dstHeight;
    auto shown = subtitles_->render(pts, shownWidth, shownHeight);
    if (clear != SubtitleClearance{} && !shown->empty())
        shown = std::make_shared<const SubtitleImages>(clearOf(*shown, shownHeight, clear));
    const kxp::PictureShape turn = kxp::PictureShape::oriented(shape.quarterTurns, shape.mirrored);
    auto images = turn.isUpright() ? shown
                                   : std::make_shared<const SubtitleImages>(
                                         storedFromShown(*shown, shownWidth, shownHeight, shape));
    // Drops the one made first; a hit does not move an entry back in the order.
    if (drawn_.size() >= kKeptSizes) drawn_.erase(drawn_.begin());
    drawn_.push_back(Drawn{dstWidth, dstHeight, clear, images});
    return images;
}

bool SubtitledPicture::convertRows(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride) const {
    return convertRowsClearOf(dstWidth, dstHeight, y0, y1, out, stride, {});
}

bool SubtitledPicture::convertRowsClearOf(int dstWidth, int dstHeight, int y0, int y1, uint8_t* out, int stride,
                                          SubtitleClearance clear) const {
    // Comes first because blending needs the picture's pixels beneath; on failure no subtitles are
    // rendered.
    if (!picture_->convertRows(dstWidth, dstHeight, y0, y1, out, stride)) return false;
    const auto images = subtitlesAt(dstWidth, dstHeight, clear);
    if (!images->empty()) blendRows(*images, y0, y1, out, stride, dstWidth);
    return true;
}

}  // namespace kxe::ff
