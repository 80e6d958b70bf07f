/*
 * Keeps one subtitle track at a time, text lines inside libass and bitmap events in a map by start
 * time, and draws what is due at a given moment as premultiplied BGRA images. startTrack empties
 * both stores; addText and addBitmap then fill them, and render reads them, all under one mutex,
 * so filling and drawing may run on different threads. The last result is kept in last_ together
 * with its size and the bitmap event it showed, and is returned again while nothing changes.
 * Whatever removes a bitmap event must therefore reset last_ too.
 */
#include "engine/ffmpeg/subtitle_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

extern "C" {
#include <ass/ass.h>
}

#include "engine/ffmpeg/av.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

// Text tracks that bring no styles of their own: white on a black outline
// with a soft shadow, bottom centre, about a twentieth of the picture high.
constexpr const char* kPlainHeader =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 384\n"
    "PlayResY: 288\n"
    "ScaledBorderAndShadow: yes\n"
    "WrapStyle: 0\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,16,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,1.2,0.6,2,"
    "16,16,12,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// libass speaks of every font it looks up: only its errors reach the log.
void assMessage(int level, const char* fmt, va_list args, void*) {
    // libass numbers its levels from 0 for fatal upwards, with 1 for errors. Longer messages are
    // cut to fit the buffer.
    if (level > 1) return;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    kxp::NSLog("engine: subtitles: %s", text);
}

struct LibraryDeleter { void operator()(ASS_Library* l) const { ass_library_done(l); } };
struct RendererDeleter { void operator()(ASS_Renderer* r) const { ass_renderer_done(r); } };
struct TrackDeleter { void operator()(ASS_Track* t) const { ass_free_track(t); } };

// Multiplies two values on a 0 to 255 scale, rounded to nearest: 128 by 128 is 16511 / 255 = 64,
// and 255 leaves the other value as it was.
uint8_t mul255(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// Source over destination, both premultiplied BGRA.
void over(uint8_t* d, const uint8_t s[4]) {
    const unsigned keep = 255u - s[3];
    // The sum cannot overflow a byte: a premultiplied channel is at most s[3], and the second part
    // at most 255 - s[3]. With alpha 128, colour 128 over 200 gives 128 + 100 = 228.
    for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(s[c] + mul255(d[c], keep));
}

// libass's pictures (alpha masks, each of one colour) laid onto one canvas
// that holds them all.
void compose(const ASS_Image* images, SubtitleImages& out) {
    // The bounds start inside out, so a list with no visible picture leaves x1 below x0 and
    // nothing is added to the output.
    int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = std::numeric_limits<int>::min(), y1 = x1;
    for (const ASS_Image* i = images; i; i = i->next) {
        if (i->w <= 0 || i->h <= 0) continue;
        x0 = std::min(x0, i->dst_x);
        y0 = std::min(y0, i->dst_y);
        x1 = std::max(x1, i->dst_x + i->w);
        y1 = std::max(y1, i->dst_y + i->h);
    }
    if (x1 <= x0 || y1 <= y0) return;
    SubtitleImage canvas{x0, y0, {}};
    BgraImage& img = canvas.image;
    img.width = x1 - x0;
    img.height = y1 - y0;
    img.stride = img.width * 4;
    // Zero is fully transparent in premultiplied form, so places no mask covers let the video
    // through.
    img.pixels.assign(size_t(img.stride) * img.height, 0);
    // Pictures are laid down in list order, later ones over earlier ones, as libass means them to
    // be.
    for (const ASS_Image* i = images; i; i = i->next) {
        const unsigned r = i->color >> 24, g = (i->color >> 16) & 0xff, b = (i->color >> 8) & 0xff;
        // The lowest byte of libass's colour is transparency, not alpha: 0xFF000080 is red with an
        // opacity of 255 - 128 = 127.
        const unsigned opacity = 255u - (i->color & 0xff);
        for (int y = 0; y < i->h; ++y) {
            const uint8_t* mask = i->bitmap + size_t(y) * i->stride;
            uint8_t* row = img.pixels.data() + size_t(i->dst_y - y0 + y) * img.stride + size_t(i->dst_x - x0) * 4;
            // Stops at the width, not the stride: libass does not promise padding after the last
            // row.
            for (int x = 0; x < i->w; ++x) {
                const unsigned a = mul255(mask[x], opacity);
                if (a == 0) continue;
                const uint8_t s[4] = {mul255(b, a), mul255(g, a), mul255(r, a), static_cast<uint8_t>(a)};
                over(row + x * 4, s);
            }
        }
    }
    out.push_back(std::move(canvas));
}

// A palette picture as BGRA at its own size.
BgraImage expand(const SubtitleBitmap& b) {
    BgraImage img;
    img.width = b.width;
    img.height = b.height;
    img.stride = b.width * 4;
    img.pixels.resize(size_t(img.stride) * img.height);
    uint8_t* p = img.pixels.data();
    for (uint8_t index : b.indices) {
        const uint32_t c = b.palette[index];
        // Lowest byte first gives blue, green, red, alpha on any machine.
        for (int k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(c >> (8 * k));
    }
    return img;
}

// Bilinear, on premultiplied pixels (so edges blend right).
bool scale(const BgraImage& in, int width, int height, BgraImage& out) {
    SwsPtr sws(sws_getContext(in.width, in.height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                              nullptr, nullptr, nullptr));
    if (!sws) return false;
    out.width = width;
    out.height = height;
    out.stride = width * 4;
    out.pixels.resize(size_t(out.stride) * height);
    const uint8_t* src[4] = {in.pixels.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {in.stride, 0, 0, 0};
    uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {out.stride, 0, 0, 0};
    // Fewer rows than asked for counts as a failure, and the caller leaves that picture out.
    return sws_scale(sws.get(), src, srcStride, 0, in.height, dst, dstStride) == height;
}

// Taken when an event is added and again when it is removed. Both must give the same number or the
// running total drifts, so stored events are not altered.
size_t bytesOf(const BitmapEvent& e) {
    size_t n = 0;
    for (const auto& r : e.rects) n += r.indices.size() + sizeof r.palette;
    return n;
}

}  // namespace

// Members are destroyed in reverse order: the track and the renderer go before the library they
// were made from.
struct SubtitleRenderer::Libass {
    std::unique_ptr<ASS_Library, LibraryDeleter> library;
    std::unique_ptr<ASS_Renderer, RendererDeleter> renderer;
    std::unique_ptr<ASS_Track, TrackDeleter> track;
    bool fontsSet = false;
};

std::shared_ptr<SubtitleRenderer> SubtitleRenderer::create() {
    std::shared_ptr<SubtitleRenderer> r(new SubtitleRenderer());
    if (!r->start()) return nullptr;
    return r;
}

// Defined here, where Libass is a complete type, so that its deletion compiles.
SubtitleRenderer::~SubtitleRenderer() = default;

bool SubtitleRenderer::start() {
    ass_ = std::make_unique<Libass>();
    ass_->library.reset(ass_library_init());
    if (!ass_->library) {
        kxp::NSLog("engine: subtitles: libass did not start");
        return false;
    }
    ass_set_message_cb(ass_->library.get(), assMessage, nullptr);
    ass_->renderer.reset(ass_renderer_init(ass_->library.get()));
    if (!ass_->renderer) {
        kxp::NSLog("engine: subtitles: libass did not start");
        return false;
    }
    return true;
}

void SubtitleRenderer::startTrack(const std::string& assHeader, bool text) {
    std::lock_guard<std::mutex> lock(m_);
    // Done once, and not until a text track needs it, so bitmap tracks do without the font lookup.
    if (text && !ass_->fontsSet) {
        // Fontconfig finds the styles' fonts; DejaVu Sans stands in for one
        // the machine lacks.
        ass_set_fonts(ass_->renderer.get(), nullptr, "DejaVu Sans", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
        ass_->fontsSet = true;
    }
    // Replacing the track drops all its lines. Should libass fail to make one, addText ignores
    // what it is given.
    ass_->track.reset(ass_new_track(ass_->library.get()));
    if (ass_->track) {
        std::string header = assHeader.empty() ? std::string(kPlainHeader) : assHeader;
        ass_process_codec_private(ass_->track.get(), header.data(), int(header.size()));
    }
    seenText_.clear();
    readOrder_ = 0;
    // Its bitmap pointer refers into the map cleared next, and its images belong to the old track.
    last_ = Last{};
    bitmaps_.clear();
    bitmapBytes_ = 0;
    hasTrack_ = true;
    // Stays false until a line is accepted, so render() leaves libass alone for bitmap tracks.
    textTrack_ = false;
}

void SubtitleRenderer::addFont(const std::string& name, const uint8_t* data, size_t size) {
    // libass takes the size as an int, so larger data is refused rather than cut.
    if (!data || size == 0 || size > size_t(std::numeric_limits<int>::max())) return;
    std::lock_guard<std::mutex> lock(m_);
    ass_add_font(ass_->library.get(), name.c_str(), reinterpret_cast<const char*>(data), int(size));
}

void SubtitleRenderer::addText(const std::string& line, double start, double duration) {
    // FFmpeg numbers the lines it makes from its decoder's last flush; libass
    // leaves out a number it has seen. Numbered here instead, by what the
    // line is, so that a line read again is left out and no new one is.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return;
    // Everything after FFmpeg's number identifies the line, together with its times.
    // "7,0,Default,,0,0,0,,Hello" at 1.5 s for 2 s is remembered as 1500, 2000 and
    // "0,Default,,0,0,0,,Hello"; as the first line accepted it goes to libass with 0 in place of
    // 7.
    const std::string rest = line.substr(comma + 1);
    const long long startMs = std::llround(start * 1000.0);
    const long long durationMs = std::max<long long>(0, std::llround(duration * 1000.0));
    std::lock_guard<std::mutex> lock(m_);
    // The track is tested first, so a line that cannot be stored is not remembered as seen.
    if (!ass_->track || !seenText_.emplace(startMs, durationMs, rest).second) return;
    std::string numbered = std::to_string(readOrder_++) + "," + rest;
    ass_process_chunk(ass_->track.get(), numbered.data(), int(numbered.size()), startMs, durationMs);
    textTrack_ = true;
}

void SubtitleRenderer::addBitmap(BitmapEvent event) {
    std::lock_guard<std::mutex> lock(m_);
    if (!hasTrack_) return;
    // Start times are unique in the map: an event read again, after a seek for instance, replaces
    // the earlier copy instead of adding to the total.
    auto it = bitmaps_.find(event.start);
    if (it != bitmaps_.end()) {
        bitmapBytes_ -= bytesOf(it->second);
        bitmaps_.erase(it);
    }
    bitmapBytes_ += bytesOf(event);
    last_ = Last{};  // it may point at the event replaced
    const double start = event.start;
    bitmaps_.emplace(start, std::move(event));
    trimBitmaps();
}

// Called with the mutex held. The earliest event goes first if it starts before the last drawn
// time, otherwise the latest one. With events at 10, 20 and 30 s, a drawn time of 25 drops the one
// at 10, and a drawn time of 5 the one at 30. One event stays even if it exceeds the limit alone.
void SubtitleRenderer::trimBitmaps() {
    while (bitmapBytes_ > kMaxBitmapBytes && bitmaps_.size() > 1) {
        auto victim = bitmaps_.begin();
        if (victim->first >= lastDrawn_) victim = std::prev(bitmaps_.end());  // the farthest ahead
        bitmapBytes_ -= bytesOf(victim->second);
        bitmaps_.erase(victim);
        last_ = Last{};
    }
}

bool SubtitleRenderer::hasTrack() const {
    std::lock_guard<std::mutex> lock(m_);
    return hasTrack_;
}

// Never returns null, and gives back the same pointer while the picture is unchanged.
std::shared_ptr<const SubtitleImages> SubtitleRenderer::render(double seconds, int width, int height) {
    static const auto kNothing = std::make_shared<const SubtitleImages>();
    if (width <= 0 || height <= 0) return kNothing;
    std::lock_guard<std::mutex> lock(m_);
    // Tells trimBitmaps which events are already behind.
    lastDrawn_ = seconds;
    const bool sameSize = width == last_.width && height == last_.height && last_.images;
    SubtitleImages out;
    bool changed = !sameSize;
    // The call stands left of the || so that it runs even when a change is already known; the
    // other way round, a new size would leave the output empty.
    if (textTrack_) changed = renderText(std::llround(seconds * 1000.0), width, height, sameSize, out) || changed;
    if (!bitmaps_.empty()) changed = renderBitmaps(seconds, width, height, out) || changed;
    if (!changed) return last_.images;
    // Stored after the drawing, because renderBitmaps compares against the previous size.
    last_.width = width;
    last_.height = height;
    last_.images = out.empty() ? kNothing : std::make_shared<const SubtitleImages>(std::move(out));
    return last_.images;
}

// Needs a track that exists, which textTrack_ vouches for. True with nothing added to the output
// means the text has gone from the screen.
bool SubtitleRenderer::renderText(long long ms, int width, int height, bool sameSize, SubtitleImages& out) {
    ASS_Renderer* r = ass_->renderer.get();
    ass_set_frame_size(r, width, height);
    ass_set_storage_size(r, width, height);
    int changed = 0;
    ASS_Image* images = ass_render_frame(r, ass_->track.get(), ms, &changed);
    // libass compares with its own last frame; ours may have been another size.
    if (changed == 0 && sameSize) return false;
    // libass owns these images and reuses them on its next frame, so they are copied out here,
    // under the lock.
    compose(images, out);
    return true;
}

bool SubtitleRenderer::renderBitmaps(double seconds, int width, int height, SubtitleImages& out) {
    const BitmapEvent* shown = nullptr;
    // Finds the first event that starts after this time; the one before it is the candidate. With
    // an open event at 10 s and another at 14 s, 12 s shows the first and 14 s already the second.
    auto it = bitmaps_.upper_bound(seconds);
    if (it != bitmaps_.begin()) {
        const auto next = it;
        const BitmapEvent& e = (--it)->second;
        // An open end closes where the next event begins.
        const double end = std::min(e.end, next != bitmaps_.end() ? next->first : e.end);
        // The end itself is excluded, and an event without pictures shows nothing, which is how a
        // track clears the screen.
        if (seconds < end && !e.rects.empty()) shown = &e;
    }
    // Comparing addresses is enough: map entries do not move, and last_ is reset when one is
    // erased.
    const bool changed = shown != last_.bitmap;
    last_.bitmap = shown;
    // When a picture has just ended this returns true with no output, so render() replaces the old
    // image with an empty one.
    if (!shown || (!changed && last_.width == width && last_.height == height)) return changed;
    const BitmapEvent& e = *shown;
    const double sx = e.canvasWidth > 0 ? double(width) / e.canvasWidth : 1.0;
    const double sy = e.canvasHeight > 0 ? double(height) / e.canvasHeight : 1.0;
    for (const SubtitleBitmap& b : e.rects) {
        if (b.width <= 0 || b.height <= 0) continue;
        const int x = int(std::lround(b.x * sx)), y = int(std::lround(b.y * sy));
        // Both edges are rounded and then subtracted, so neighbours meet without a gap. From a 720
        // canvas to 1920, x 101 and width 50 give edges 269 and 403, so 134 wide, and a picture
        // starting at 151 begins at 403 too. Thin pictures keep at least one pixel.
        const int w = std::max(1, int(std::lround((b.x + b.width) * sx)) - x);
        const int h = std::max(1, int(std::lround((b.y + b.height) * sy)) - y);
        BgraImage own = expand(b);
        SubtitleImage placed{x, y, {}};
        // At its own size the picture is used as it is, without a pass through the scaler.
        if (w == b.width && h == b.height) placed.image = std::move(own);
        else if (!scale(own, w, h, placed.image)) continue;
        out.push_back(std::move(placed));
    }
    return true;
}

}  // namespace kxe::ff
