// Colours as the stream declares them, on the real engine: clips made here
// with the ffmpeg tool from patches of known colour (each matrix and range,
// 8, 10 and 12 bits, HDR in PQ and HLG, a 10-bit gradient), played, and their
// pictures compared with what the ffmpeg tool itself makes of the same clip.
// The screenshot path (thumbnailImageAtCurrentTime, bgra) and a scaled
// conversion in bands, as the screen draws it, are both checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine/ffmpeg/picture_colour.h"
#include "platform/foundation/run_loop.h"
#include "tests/engine/engine_test_support.h"

namespace kxe {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
};
// Left to right, each a quarter of the picture.
constexpr Rgb kPatches[4] = {{188, 31, 29}, {29, 189, 27}, {36, 52, 196}, {200, 150, 120}};

// A folder of this process's clips, removed at the end.
class Clips {
public:
    Clips() {
        std::string pattern = (fs::temp_directory_path() / "kx-colour-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~Clips() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

const Clips& clips() {
    static Clips c;
    return c;
}

bool ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + args).c_str()) == 0;
}

std::string patchSource(int w, int h) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", kPatches[i].r, kPatches[i].g, kPatches[i].b);
        s += "color=c=0x" + std::string(hex) + ":s=" + std::to_string(w / 4) + "x" + std::to_string(h) +
             ":d=1,format=gbrp[p" + std::to_string(i) + "];";
    }
    return s + "[p0][p1][p2][p3]hstack=4";
}

// The patches through `toYuv` (a filter chain ending in the stored format),
// tagged with `tags` (ffmpeg output options), three frames of FFV1.
std::string makeClip(const std::string& name, int w, int h, const std::string& toYuv, const std::string& tags) {
    const std::string out = clips().path(name + ".mkv");
    if (fs::exists(out)) return out;
    if (!ffmpeg("-f lavfi -i \"" + patchSource(w, h) + "\" -vf \"" + toYuv + "\" " + tags + " -frames:v 3 -c:v ffv1 " +
                out))
        return "";
    return out;
}

// What the ffmpeg tool makes of the clip's first picture through `filters`,
// as BGRA rows without padding.
std::vector<uint8_t> reference(const std::string& clip, const std::string& filters) {
    const std::string out = clip + ".ref.bgra";
    if (!ffmpeg("-i " + clip + " -frames:v 1 -vf \"" + filters + ",format=bgra\" -f rawvideo " + out)) return {};
    std::ifstream in(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RecordingSink final : public VideoSink {
public:
    void presentFrame(std::shared_ptr<const VideoFrame> frame) override { frames.push_back(std::move(frame)); }
    std::vector<std::shared_ptr<const VideoFrame>> frames;
};

// The first picture the engine presents of the clip, taken as the
// screenshot takes it.
std::shared_ptr<const VideoFrame> firstPicture(const std::string& clip) {
    test::useRealClock();
    auto sink = std::make_shared<RecordingSink>();
    auto p = FFmpegPlayer::create(clip, Options::defaultOptions(), sink);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    kxp::RunLoop::main().runUntil([&] { return !sink->frames.empty(); }, 10.0);
    auto shot = p->thumbnailImageAtCurrentTime();
    p->shutdown();
    return shot;
}

// Without row padding.
std::vector<uint8_t> packed(const VideoFrame& f, int dw, int dh, std::vector<int> cuts) {
    const int stride = VideoFrame::rowBytes(dw);
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::vector<uint8_t> buf(VideoFrame::bufferBytes(dw, cuts[i + 1] - cuts[i]));
        EXPECT_TRUE(f.convertRows(dw, dh, cuts[i], cuts[i + 1], buf.data(), stride));
        for (int y = 0; y < cuts[i + 1] - cuts[i]; ++y)
            out.insert(out.end(), buf.begin() + y * stride, buf.begin() + y * stride + dw * 4);
    }
    return out;
}

std::vector<uint8_t> screenshot(const VideoFrame& f) {
    auto image = f.bgra();
    if (!image) return {};
    std::vector<uint8_t> out;
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels.data() + static_cast<size_t>(y) * image->stride;
        out.insert(out.end(), row, row + image->width * 4);
    }
    return out;
}

Rgb at(const std::vector<uint8_t>& px, int w, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * w + x) * 4;
    return Rgb{px[i + 2], px[i + 1], px[i]};
}
int distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }
std::string str(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The largest difference inside the patches (4 pixels in from their edges,
// where chroma interpolation may differ) between `got` at gw x gh and the
// reference at w x h, sampled at the same place.
int worstInsidePatches(const std::vector<uint8_t>& got, int gw, int gh, const std::vector<uint8_t>& ref, int w, int h,
                       std::string& where) {
    int worst = 0;
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            const int rx = x * w / gw, ry = y * h / gh, inPatch = rx % (w / 4);
            if (inPatch < 4 || inPatch >= w / 4 - 4) continue;
            const int d = distance(at(got, gw, x, y), at(ref, w, rx, ry));
            if (d > worst) {
                worst = d;
                where = str(at(got, gw, x, y)) + " for " + str(at(ref, w, rx, ry)) + " at " + std::to_string(rx);
            }
        }
    return worst;
}

// The screenshot of the picture, after checking it and a half-size
// conversion in the bands `cuts` against the reference inside the patches.
std::vector<uint8_t> expectLikeReference(const VideoFrame& picture, const std::vector<uint8_t>& ref, int w, int h,
                                         std::vector<int> cuts) {
    const auto shot = screenshot(picture);
    EXPECT_EQ(shot.size(), ref.size());
    if (shot.size() != ref.size()) return shot;
    std::string where;
    EXPECT_LE(worstInsidePatches(shot, w, h, ref, w, h, where), 3) << where;
    const auto drawn = packed(picture, w / 2, h / 2, std::move(cuts));
    EXPECT_LE(worstInsidePatches(drawn, w / 2, h / 2, ref, w, h, where), 3) << "drawn: " << where;
    return shot;
}

struct MatrixCase {
    const char* tag;  // -colorspace
    const char* sws;  // the scale filter's name for it
};
constexpr MatrixCase kMatrices[] = {
    {"smpte170m", "bt601"}, {"bt709", "bt709"}, {"bt2020nc", "bt2020"}, {"smpte240m", "smpte240m"}, {"fcc", "fcc"}};

// Each matrix x range x depth (8, 10, 12 bits), declared by the stream:
// the screenshot is the declared colours and what ffmpeg makes of the clip,
// within a few levels; so is a half-size conversion in three bands.
TEST(Colour, EachMatrixRangeAndDepthIsConvertedAsDeclared) {
    constexpr int W = 256, H = 64;
    for (const MatrixCase& m : kMatrices)
        for (const char* range : {"tv", "pc"})
            for (const char* format : {"yuv420p", "yuv420p10le", "yuv420p12le"}) {
                const std::string name = std::string(m.tag) + "_" + range + "_" + format;
                SCOPED_TRACE(name);
                const std::string clip = makeClip(
                    name, W, H,
                    std::string("scale=out_color_matrix=") + m.sws + ":out_range=" + range + ",format=" + format,
                    std::string("-colorspace ") + m.tag + " -color_range " + range);
                ASSERT_FALSE(clip.empty());
                const auto ref = reference(clip, std::string("scale=in_color_matrix=") + m.sws + ":in_range=" + range +
                                                     ":flags=accurate_rnd+full_chroma_int");
                ASSERT_EQ(ref.size(), size_t(W) * H * 4);
                auto picture = firstPicture(clip);
                ASSERT_TRUE(picture);
                const auto shot = expectLikeReference(*picture, ref, W, H, {0, 5, 17, H / 2});
                ASSERT_EQ(shot.size(), ref.size());
                for (int i = 0; i < 4; ++i) {
                    const Rgb got = at(shot, W, W / 8 + i * W / 4, H / 2);
                    EXPECT_LE(distance(got, kPatches[i]), 3) << str(got) << " for " << str(kPatches[i]);
                }
            }
}

// Untagged pictures: BT.709 from 1280 columns or 720 rows up, BT.601
// below; limited range.
TEST(Colour, UntaggedPicturesTakeTheMatrixTheirSizeSuggests) {
    struct Case {
        int w, h;
        const char* sws;
    };
    for (Case c : {Case{1280, 16, "bt709"}, Case{256, 720, "bt709"}, Case{1024, 576, "bt601"}}) {
        const std::string name = "untagged_" + std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(name);
        const std::string clip = makeClip(
            name, c.w, c.h, std::string("scale=out_color_matrix=") + c.sws + ":out_range=tv,format=yuv420p", "");
        ASSERT_FALSE(clip.empty());
        auto picture = firstPicture(clip);
        ASSERT_TRUE(picture);
        const auto shot = screenshot(*picture);
        ASSERT_EQ(shot.size(), size_t(c.w) * c.h * 4);
        for (int i = 0; i < 4; ++i) {
            const Rgb got = at(shot, c.w, c.w / 8 + i * c.w / 4, c.h / 2);
            EXPECT_LE(distance(got, kPatches[i]), 3) << str(got) << " for " << str(kPatches[i]);
        }
    }
}

// Each field from the frame, else the stream, else the default.
TEST(Colour, TheFrameDecidesThenTheStreamThenTheDefault) {
    using ff::ColourTags;
    using ff::PictureColour;
    const ColourTags none;
    struct Case {
        ColourTags frame, stream;
        int w, h;
        AVPixelFormat format;
        AVColorSpace matrix;
        bool full;
        bool hdr;
    };
    const ColourTags bt709full{AVCOL_SPC_BT709, AVCOL_RANGE_JPEG};
    const ColourTags fcc{AVCOL_SPC_FCC};
    const ColourTags pq{AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_SMPTE2084};
    const ColourTags hlgStream{AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AVCOL_PRI_BT2020,
                               AVCOL_TRC_ARIB_STD_B67};
    const ColourTags rgbMatrix{AVCOL_SPC_RGB, AVCOL_RANGE_MPEG};
    const ColourTags cl{AVCOL_SPC_BT2020_CL};
    for (const Case& c : {
             Case{none, none, 640, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, false, false},
             Case{none, none, 1280, 536, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false, false},
             Case{none, none, 960, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false, false},
             Case{none, none, 1279, 719, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, false, false},
             Case{none, none, 640, 480, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_SMPTE170M, true, false},
             Case{bt709full, fcc, 640, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, true, false},
             Case{none, fcc, 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_FCC, false, false},
             Case{rgbMatrix, fcc, 1920, 1080, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_FCC, false, false},
             Case{cl, none, 640, 480, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, false, false},
             Case{pq, none, 3840, 2160, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, false, true},
             Case{none, hlgStream, 1920, 1080, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, false, true},
         }) {
        const PictureColour got = PictureColour::resolve(c.frame, c.stream, c.w, c.h, c.format);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + av_get_pix_fmt_name(c.format));
        EXPECT_EQ(got.matrix, c.matrix);
        EXPECT_EQ(got.fullRange, c.full);
        EXPECT_EQ(got.hdr(), c.hdr);
        if (c.hdr) {
            EXPECT_EQ(got.primaries, AVCOL_PRI_BT2020);
        }
    }
}

// A 10-bit grey ramp over a quarter of the luma range, 4 codes a column:
// every 8-bit level it crosses is shown (steps of one level), still grey and
// within a level of ffmpeg's accurate conversion, at its own size and scaled.
TEST(Colour, TenBitGradientsAreNeitherBandedNorTinted) {
    constexpr int W = 1024, H = 16;
    const std::string clip = clips().path("ramp10.mkv");
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i \"nullsrc=s=1024x16:d=1,format=yuv420p10le,geq=lum='256+X/4':cb=512:cr=512\" "
               "-colorspace bt709 -color_range tv -frames:v 3 -c:v ffv1 " +
               clip));
    const auto ref = reference(clip, "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int");
    ASSERT_EQ(ref.size(), size_t(W) * H * 4);
    auto picture = firstPicture(clip);
    ASSERT_TRUE(picture);
    for (const auto& [what, px, w, h] :
         {std::tuple{"screenshot", screenshot(*picture), W, H},
          std::tuple{"drawn smaller", packed(*picture, 1000, 10, {0, 3, 10}), 1000, 10},
          std::tuple{"drawn larger", packed(*picture, 1500, 40, {0, 9, 40}), 1500, 40}}) {
        SCOPED_TRACE(what);
        ASSERT_EQ(px.size(), size_t(w) * h * 4);
        std::set<int> levels;
        int step = 0, off = 0;
        for (int x = 0; x < w; ++x) {
            const Rgb c = at(px, w, x, 2);
            levels.insert(c.g);
            if (x > 0) step = std::max(step, std::abs(c.g - at(px, w, x - 1, 2).g));
            off = std::max(off, distance(c, at(ref, W, x * W / w, 2)));
        }
        EXPECT_EQ(step, 1) << levels.size() << " levels";
        EXPECT_GE(levels.size(), 74u) << "largest step " << step;
        EXPECT_LE(off, 1) << "from ffmpeg's";
    }
}

// An 8-bit grey ramp drawn smaller, in bands, stays grey: swscale's SIMD
// vertical filter into packed RGB would tint it a level or more.
TEST(Colour, EightBitGreysDrawnSmallerStayGrey) {
    const std::string clip = clips().path("ramp8.mkv");
    ASSERT_TRUE(ffmpeg("-f lavfi -i \"nullsrc=s=512x64:d=1,format=yuv420p,geq=lum='16+X*219/511':cb=128:cr=128\" "
                       "-colorspace bt709 -color_range tv -frames:v 3 -c:v ffv1 " +
                       clip));
    auto picture = firstPicture(clip);
    ASSERT_TRUE(picture);
    for (const auto& [w, h] : {std::pair{300, 37}, std::pair{401, 50}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto px = packed(*picture, w, h, {0, 3, h / 2 + 1, h});
        ASSERT_EQ(px.size(), size_t(w) * h * 4);
        int tint = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = at(px, w, x, y);
                tint = std::max({tint, std::abs(c.r - c.g), std::abs(c.b - c.g)});
            }
        EXPECT_EQ(tint, 0);
    }
}

// A tall 10- and 12-bit grey ramp (top to bottom) made shorter, in bands
// taller than the converter works through at once and one off the chroma
// rows: each row lands where ffmpeg's own scaling puts it, grey, within a
// level.
TEST(Colour, DeepPicturesMadeShorterKeepEveryRowInPlace) {
    constexpr int W = 64, H = 600, w = 60, h = 400;
    for (const char* format : {"yuv420p10le", "yuv420p12le"}) {
        SCOPED_TRACE(format);
        const std::string clip = clips().path(std::string("tall_") + format + ".mkv");
        const int unit = std::string(format) == "yuv420p10le" ? 1 : 4;
        ASSERT_TRUE(ffmpeg("-f lavfi -i \"nullsrc=s=" + std::to_string(W) + "x" + std::to_string(H) + ":d=1,format=" + std::string(format) + ",geq=lum='(64+Y*3/2)*" +
                           std::to_string(unit) + "':cb=" + std::to_string(512 * unit) + ":cr=" +
                           std::to_string(512 * unit) + "\" -colorspace bt709 -color_range tv -frames:v 3 -c:v ffv1 " +
                           clip));
        const auto ref = reference(clip, "scale=w=" + std::to_string(w) + ":h=" + std::to_string(h) +
                                             ":in_color_matrix=bt709:in_range=tv:flags=bilinear+accurate_rnd+full_chroma_int");
        ASSERT_EQ(ref.size(), size_t(w) * h * 4);
        auto picture = firstPicture(clip);
        ASSERT_TRUE(picture);
        const auto drawn = packed(*picture, w, h, {0, 3, 250, h});
        ASSERT_EQ(drawn.size(), ref.size());
        int off = 0, tint = 0;
        std::string where;
        for (int y = 0; y < h; ++y)
            for (int x = 2; x < w - 2; ++x) {
                const Rgb c = at(drawn, w, x, y);
                tint = std::max({tint, std::abs(c.r - c.g), std::abs(c.b - c.g)});
                const int d = distance(c, at(ref, w, x, y));
                if (d > off) {
                    off = d;
                    where = str(c) + " for " + str(at(ref, w, x, y)) + " at row " + std::to_string(y);
                }
            }
        EXPECT_LE(off, 1) << where;
        EXPECT_EQ(tint, 0);
    }
}

// PQ and HLG pictures are tone-mapped to SDR as ffmpeg's zscale and
// tonemap filters do it, and keep their saturation: the red patch stays red.
TEST(Colour, HdrIsToneMappedNotWashedOut) {
    constexpr int W = 256, H = 64;
    for (const char* transfer : {"smpte2084", "arib-std-b67"}) {
        SCOPED_TRACE(transfer);
        const std::string clip = makeClip(
            std::string("hdr_") + transfer, W, H,
            std::string("zscale=tin=bt709:pin=bt709:min=gbr:rin=full:t=") + transfer +
                ":p=2020:m=2020_ncl:r=limited:npl=100,format=yuv420p10le",
            std::string("-colorspace bt2020nc -color_range tv -color_primaries bt2020 -color_trc ") + transfer);
        ASSERT_FALSE(clip.empty());
        const auto ref = reference(clip, std::string("zscale=tin=") + transfer +
                                             ":min=2020_ncl:pin=2020:rin=limited:t=linear:npl=100,format=gbrpf32le,"
                                             "zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:r=full,"
                                             "format=gbrp");
        ASSERT_EQ(ref.size(), size_t(W) * H * 4);
        auto picture = firstPicture(clip);
        ASSERT_TRUE(picture);
        const auto shot = expectLikeReference(*picture, ref, W, H, {0, 7, H / 2});
        ASSERT_EQ(shot.size(), ref.size());
        const Rgb red = at(shot, W, W / 8, H / 2);
        EXPECT_GE(red.r - std::max(red.g, red.b), red.r * 3 / 4) << "washed out: " << str(red);
    }
}

}  // namespace
}  // namespace kxe
