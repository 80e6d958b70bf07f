#pragma once
// Clips made at test time for the displayed shape: the ffmpeg tool encodes a
// small test pattern; a display matrix is written into the container here
// (the tool of FFmpeg 5 has no option for it); the tool also makes the
// reference, autorotating as every desktop player does.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kxe::test {

inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder of its own under the temporary folder, removed with the object.
class ClipFolder {
public:
    ClipFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx-shape-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ClipFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// `in` copied into the MP4 `out` with a display matrix: turned by
// `degrees` (counter-clockwise, as av_display_rotation_set has it), then
// mirrored as asked. False when FFmpeg refuses any step.
inline bool remuxWithDisplayMatrix(const std::string& in, const std::string& out, double degrees, bool hflip,
                                   bool vflip) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, in.c_str(), nullptr, nullptr) < 0) return false;
    AVFormatContext* oc = nullptr;
    bool ok = avformat_find_stream_info(ic, nullptr) >= 0 && ic->nb_streams == 1 &&
              avformat_alloc_output_context2(&oc, nullptr, "mp4", out.c_str()) >= 0;
    AVStream* os = ok ? avformat_new_stream(oc, nullptr) : nullptr;
    ok = os && avcodec_parameters_copy(os->codecpar, ic->streams[0]->codecpar) >= 0;
    if (ok) {
        os->codecpar->codec_tag = 0;
        os->time_base = ic->streams[0]->time_base;
        int32_t matrix[9];
        av_display_rotation_set(matrix, degrees);
        av_display_matrix_flip(matrix, hflip, vflip);
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
        AVPacketSideData* sd = av_packet_side_data_new(&os->codecpar->coded_side_data,
                                                       &os->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX,
                                                       sizeof matrix, 0);
        uint8_t* data = sd ? sd->data : nullptr;
#else
        uint8_t* data = av_stream_new_side_data(os, AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix);
#endif
        ok = data != nullptr;
        if (ok) std::memcpy(data, matrix, sizeof matrix);
    }
    ok = ok && avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    if (ok) {
        AVPacket* pkt = av_packet_alloc();
        while (ok && pkt && av_read_frame(ic, pkt) >= 0) {
            av_packet_rescale_ts(pkt, ic->streams[0]->time_base, os->time_base);
            pkt->stream_index = 0;
            ok = av_interleaved_write_frame(oc, pkt) >= 0;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        ok = ok && av_write_trailer(oc) >= 0;
    }
    if (oc && oc->pb) avio_closep(&oc->pb);
    avformat_free_context(oc);
    avformat_close_input(&ic);
    return ok;
}

// BGRA pixels of a clip's first picture as the ffmpeg tool shows it
// (autorotated, unless told not to), through `filters` (e.g.
// "scale=128:64:flags=bilinear"), written to `raw` on the way.
struct Reference {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    uint32_t at(int x, int y) const {
        const uint8_t* p = bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

inline Reference referenceOf(const std::string& clip, int width, int height, const std::string& filters,
                             const std::string& raw, bool autorotate = true) {
    Reference ref;
    std::string vf = filters.empty() ? "" : " -vf " + filters;
    if (!run(std::string("ffmpeg -nostdin -y") + (autorotate ? "" : " -noautorotate") + " -i " + clip + vf + " -frames:v 1 -f rawvideo -pix_fmt bgra " + raw)) return ref;
    std::ifstream in(raw, std::ios::binary);
    ref.bgra.assign(std::istreambuf_iterator<char>(in), {});
    if (ref.bgra.size() != static_cast<size_t>(width) * height * 4) ref.bgra.clear();
    else ref.width = width, ref.height = height;
    return ref;
}

}  // namespace kxe::test
