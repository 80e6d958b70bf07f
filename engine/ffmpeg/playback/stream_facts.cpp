/*
 * Gathers what the container, the streams and the decoder say of themselves into one
 * PlaybackStatistics, changing none of them. A null container, video, decoder or audio pointer
 * skips the facts that come from it. Values FFmpeg does not know come out as "?" in the colour
 * text and as 0 for the frame rate.
 */
#include "engine/ffmpeg/playback/stream_facts.h"

#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine/ffmpeg/display_shape.h"

namespace kxe::ff {

namespace {

std::string colourText(const AVCodecParameters& par) {
    // FFmpeg returns null for a value it has no name for, and a std::string must not be built from
    // null. BT.709 video of limited range reads "bt709/bt709/limited".
    auto name = [](const char* n) { return std::string(n ? n : "?"); };
    const char* range = par.color_range == AVCOL_RANGE_JPEG ? "full" : par.color_range == AVCOL_RANGE_MPEG ? "limited" : "?";
    return name(av_color_space_name(par.color_space)) + "/" + name(av_color_transfer_name(par.color_trc)) + "/" + range;
}

}  // namespace

PlaybackStatistics describeStreams(const AVFormatContext* ic, const AVStream* video, const AVCodecContext* decoder,
                                   const AVStream* audio, const std::string& output) {
    PlaybackStatistics f;
    f.bitRate = ic ? ic->bit_rate : 0;
    if (video) {
        const AVCodecParameters& par = *video->codecpar;
        f.videoCodec = avcodec_get_name(par.codec_id);
        if (const char* profile = avcodec_profile_name(par.codec_id, par.profile)) f.videoProfile = profile;
        f.storedWidth = par.width;
        f.storedHeight = par.height;
        const kxp::PictureShape shape = displayShape(video, nullptr);
        // Rounded to the nearest pixel, where the cast alone would cut 1023.9 to 1023.
        f.shownWidth = static_cast<int>(std::lround(shape.shownWidth(par.width, par.height)));
        f.shownHeight = static_cast<int>(std::lround(shape.shownHeight(par.width, par.height)));
        f.colour = colourText(par);
        const AVRational rate =
            av_guess_frame_rate(const_cast<AVFormatContext*>(ic), const_cast<AVStream*>(video), nullptr);
        f.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        if (decoder) {
            f.decoderThreads = decoder->thread_count;
            f.hardwareDecoding = decoder->hw_device_ctx != nullptr;
        }
        // The container's rate covers all its streams; this fallback counts the video alone.
        if (f.bitRate <= 0) f.bitRate = par.bit_rate;
    }
    if (audio) {
        f.audioCodec = avcodec_get_name(audio->codecpar->codec_id);
        f.audioDevice = output;
    }
    return f;
}

}  // namespace kxe::ff
