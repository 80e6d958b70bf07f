#pragma once
// What the chosen subtitle track shows at a time, drawn at a size.
//
// Text events are ASS dialogue (FFmpeg's decoders turn SubRip, mov_text and
// WebVTT into ASS too) and go through libass: an ASS/SSA track with its own
// header (styles, play size, positions), any other text track in the plain
// style below. Bitmap events (PGS, DVB) keep their palette pictures and are
// scaled from the size they were made for when drawn.
//
// Fed by the read thread and the side-load thread, drawn by whichever
// thread converts a picture: every method may be called from any thread;
// one mutex guards the libass objects and the bitmap events.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/api/video_frame.h"

namespace kxe::ff {

// Part of a drawn subtitle: premultiplied BGRA (transparent where nothing
// is), its top left corner in the picture it is drawn over.
struct SubtitleImage {
    int x = 0, y = 0;
    BgraImage image;
};
using SubtitleImages = std::vector<SubtitleImage>;

// One rectangle of a bitmap subtitle: palette indices and the palette as
// premultiplied BGRA, placed on a canvas of the event's size.
struct SubtitleBitmap {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // width * height, no padding
    uint32_t palette[256] = {};
};

struct BitmapEvent {
    double start = 0.0;  // seconds from the item's start
    double end = 0.0;    // +infinity: until the next event begins
    int canvasWidth = 0, canvasHeight = 0;  // 0: the picture's size
    std::vector<SubtitleBitmap> rects;      // none: clears what was shown
};

class SubtitleRenderer {
public:
    // Null when libass cannot start (logged).
    static std::shared_ptr<SubtitleRenderer> create();
    ~SubtitleRenderer();
    SubtitleRenderer(const SubtitleRenderer&) = delete;
    SubtitleRenderer& operator=(const SubtitleRenderer&) = delete;

    // A new track: the last one's events go. `assHeader`: the header of an
    // ASS/SSA track; empty for the plain style. A text track finds its
    // fonts now (fontconfig), not at the first picture drawn.
    void startTrack(const std::string& assHeader, bool text);
    // A font the item carries (a Matroska attachment), for the ASS styles.
    void addFont(const std::string& name, const uint8_t* data, size_t size);
    // One ASS dialogue line as FFmpeg makes it ("ReadOrder,Layer,Style,...").
    // An event already held (the same time and text, read again after a
    // seek) is left out.
    void addText(const std::string& line, double start, double duration);
    void addBitmap(BitmapEvent event);

    // What shows at `seconds` over a picture drawn width x height (square
    // pixels, upright); empty when nothing does. The same as the last call's
    // (shared, not drawn again) while nothing on screen changed.
    std::shared_ptr<const SubtitleImages> render(double seconds, int width, int height);
    // Whether a track is started (anything to draw over the pictures).
    bool hasTrack() const;

    // Indexed bitmaps kept; beyond this, those that ended longest before
    // the last time drawn go first.
    static constexpr size_t kMaxBitmapBytes = 64u << 20;

private:
    struct Libass;
    SubtitleRenderer() = default;
    bool start();
    // False when what shows is the last call's.
    bool renderText(long long ms, int width, int height, bool sameSize, SubtitleImages& out);
    bool renderBitmaps(double seconds, int width, int height, SubtitleImages& out);
    void trimBitmaps();

    mutable std::mutex m_;
    std::unique_ptr<Libass> ass_;  // guarded by m_, with everything below
    bool hasTrack_ = false;
    bool textTrack_ = false;
    int readOrder_ = 0;
    std::set<std::tuple<long long, long long, std::string>> seenText_;
    std::map<double, BitmapEvent> bitmaps_;  // by start
    size_t bitmapBytes_ = 0;
    double lastDrawn_ = 0.0;
    // The last call's, to share while nothing changes.
    struct Last {
        int width = 0, height = 0;
        const BitmapEvent* bitmap = nullptr;  // the event shown, or null
        std::shared_ptr<const SubtitleImages> images;
    } last_;
};

}  // namespace kxe::ff
