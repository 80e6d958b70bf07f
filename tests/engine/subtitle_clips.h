#pragma once
// Subtitled clips made at test time: a 320 x 180 test pattern with a SubRip,
// an ASS/SSA and a PGS track (Matroska), the SubRip lines as mov_text (MP4),
// the PGS pictures as DVB (MPEG-TS), the SubRip file alone to load beside
// an item, and an HLS copy whose subtitle rendition is WebVTT (FFmpeg 5's
// HLS demuxer leaves such renditions out: the player is given its playlist
// beside the item). The ffmpeg tool has no PGS encoder: the PGS stream is
// written here, segment by segment, and muxed by the tool.
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/engine/shaped_clips.h"

namespace kxe::test {

inline constexpr int kSubClipWidth = 320, kSubClipHeight = 180, kSubClipRate = 30;

inline constexpr const char* kSrt =
    "1\n00:00:00,500 --> 00:00:01,500\nFirst line\n\n"
    "2\n00:00:02,000 --> 00:00:03,200\nSecond line\nin two rows\n\n"
    "3\n00:00:04,000 --> 00:00:05,000\n<i>Third</i>, and the last\n\n";

// Styles of its own: a yellow bold serif at the top, a placed and turned
// sign, a boxed line at the bottom.
inline constexpr const char* kAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 180\nScaledBorderAndShadow: yes\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Top,DejaVu Serif,18,&H0000FFFF,&H000000FF,&H00400000,&H00000000,-1,0,0,0,100,100,0,0,1,2,0,8,10,10,10,1\n"
    "Style: Boxed,DejaVu Sans,14,&H00FFFFFF,&H000000FF,&H00802020,&H00802020,0,0,0,0,100,100,0,0,3,3,0,2,10,10,12,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.50,0:00:02.00,Top,,0,0,0,,Styled at the top\n"
    "Dialogue: 0,0:00:00.80,0:00:02.00,Boxed,,0,0,0,,A boxed line below\n"
    "Dialogue: 0,0:00:03.00,0:00:04.50,Top,,0,0,0,,{\\pos(80,120)\\frz20\\c&H00FF00&}Placed sign\n";

// PGS display sets: a picture from `start` until the next set clears it.
struct PgsPicture {
    double start, end;
    int x, y, width, height;
};
inline const std::vector<PgsPicture>& pgsPictures() {
    static const std::vector<PgsPicture> p = {{1.0, 2.5, 110, 130, 100, 30}, {3.5, 4.5, 20, 20, 60, 40}};
    return p;
}

class PgsWriter {
public:
    void segment(double at, uint8_t type, const std::vector<uint8_t>& data) {
        const uint32_t pts = uint32_t(at * 90000.0 + 0.5);
        put({'P', 'G'});
        u32(pts);
        u32(pts);
        bytes_.push_back(type);
        u16(uint16_t(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // A white box, its border black, its inside a band of red.
    void show(const PgsPicture& p, int composition) {
        segment(p.start, 0x16, pcs(composition, 0x80, &p));
        segment(p.start, 0x17, wds(p));
        // Palette: 1 white, 2 black, 3 red (Y, Cr, Cb, A).
        segment(p.start, 0x14, {0, 0, 1, 235, 128, 128, 255, 2, 16, 128, 128, 255, 3, 81, 240, 90, 255});
        std::vector<uint8_t> rle;
        for (int y = 0; y < p.height; ++y) {
            const bool edge = y < 2 || y >= p.height - 2;
            const bool band = y >= p.height / 3 && y < 2 * p.height / 3;
            if (edge) run(rle, 2, p.width);
            else {
                run(rle, 2, 2);
                run(rle, band ? 3 : 1, p.width - 4);
                run(rle, 2, 2);
            }
            rle.push_back(0);
            rle.push_back(0);
        }
        std::vector<uint8_t> ods = {0, 0, 0, 0xC0};
        const uint32_t length = uint32_t(rle.size() + 4);
        ods.insert(ods.end(), {uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
        ods.insert(ods.end(), {uint8_t(p.width >> 8), uint8_t(p.width), uint8_t(p.height >> 8), uint8_t(p.height)});
        ods.insert(ods.end(), rle.begin(), rle.end());
        segment(p.start, 0x15, ods);
        segment(p.start, 0x80, {});
    }
    void clear(const PgsPicture& p, int composition) {
        segment(p.end, 0x16, pcs(composition, 0x00, nullptr));
        segment(p.end, 0x17, wds(p));
        segment(p.end, 0x80, {});
    }
    bool write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
        return bool(out);
    }

private:
    void put(std::initializer_list<uint8_t> b) { bytes_.insert(bytes_.end(), b); }
    void u16(uint16_t v) { put({uint8_t(v >> 8), uint8_t(v)}); }
    void u32(uint32_t v) { put({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
    static std::vector<uint8_t> pcs(int composition, uint8_t state, const PgsPicture* shown) {
        std::vector<uint8_t> d = {uint8_t(kSubClipWidth >> 8), uint8_t(kSubClipWidth), uint8_t(kSubClipHeight >> 8),
                                  uint8_t(kSubClipHeight), 0x10, uint8_t(composition >> 8), uint8_t(composition),
                                  state, 0, 0, uint8_t(shown ? 1 : 0)};
        if (shown)
            d.insert(d.end(), {0, 0, 0, 0, uint8_t(shown->x >> 8), uint8_t(shown->x), uint8_t(shown->y >> 8),
                               uint8_t(shown->y)});
        return d;
    }
    static std::vector<uint8_t> wds(const PgsPicture& p) {
        return {1, 0, uint8_t(p.x >> 8), uint8_t(p.x), uint8_t(p.y >> 8), uint8_t(p.y),
                uint8_t(p.width >> 8), uint8_t(p.width), uint8_t(p.height >> 8), uint8_t(p.height)};
    }
    // A run of `n` pixels of colour `c` (not 0), in the long form.
    static void run(std::vector<uint8_t>& out, uint8_t c, int n) {
        out.insert(out.end(), {0, uint8_t(0xC0 | (n >> 8)), uint8_t(n), c});
    }
    std::vector<uint8_t> bytes_;
};

// The clips, made once in `folder`; paths empty when the tool failed.
struct SubtitleClips {
    std::string srt, ass, sup, mkv, mp4, ts;
    std::string hls, vtt;  // the master playlist, the WebVTT rendition's
};
inline SubtitleClips makeSubtitleClips(const ClipFolder& folder) {
    SubtitleClips c{folder.file("lines.srt"), folder.file("styled.ass"), folder.file("pictures.sup"),
                    folder.file("subtitled.mkv"), folder.file("mov_text.mp4"), folder.file("dvb.ts"),
                    folder.file("hls/master.m3u8"), folder.file("hls/index_0_vtt.m3u8")};
    std::ofstream(c.srt) << kSrt;
    std::ofstream(c.ass) << kAss;
    PgsWriter pgs;
    int composition = 0;
    // An empty set at 0, so that the tool times the stream from the item's start.
    pgs.clear(PgsPicture{0.0, 0.0, 0, 0, kSubClipWidth, kSubClipHeight}, composition++);
    for (const auto& p : pgsPictures()) {
        pgs.show(p, composition++);
        pgs.clear(p, composition++);
    }
    const std::string video = folder.file("pattern.mp4");
    const std::string ff = "ffmpeg -nostdin -y -hide_banner ";
    const bool ok =
        pgs.write(c.sup) &&
        run(ff + "-f lavfi -i testsrc2=size=320x180:rate=30:duration=6 -pix_fmt yuv420p -c:v libx264 -threads 1 "
                 "-g 30 " + video) &&
        run(ff + "-i " + video + " -i " + c.srt + " -i " + c.ass + " -i " + c.sup +
            " -map 0 -map 1 -map 2 -map 3 -c:v copy -c:s:0 srt -c:s:1 ass -c:s:2 copy "
            "-metadata:s:s:0 language=eng -metadata:s:s:1 language=fra -metadata:s:s:1 title=Styled "
            "-metadata:s:s:2 language=deu -disposition:s:0 default -disposition:s:1 0 -disposition:s:2 0 " + c.mkv) &&
        run(ff + "-i " + video + " -i " + c.srt + " -map 0 -map 1 -c:v copy -c:s mov_text " + c.mp4) &&
        run(ff + "-i " + video + " -i " + c.sup + " -map 0 -map 1 -c:v copy -c:s dvbsub " + c.ts) &&
        run("mkdir -p " + folder.file("hls")) &&
        run(ff + "-i " + video + " -i " + c.srt + " -map 0:v -map 1 -c:v copy -c:s webvtt -f hls -hls_time 1 "
                 "-hls_list_size 0 -hls_playlist_type vod -var_stream_map v:0,s:0,sgroup:subs "
                 "-master_pl_name master.m3u8 -hls_segment_filename " + folder.file("hls/seg_%v_%03d.ts") + " " +
            folder.file("hls/index_%v.m3u8"));
    return ok ? c : SubtitleClips{};
}

}  // namespace kxe::test
