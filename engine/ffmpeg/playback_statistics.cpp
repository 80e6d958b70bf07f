// The figures of Playback::statistics(): what the streams are, noted once by
// the read thread when they open, and the counters the presenter and the
// output keep as they go.
#include "engine/ffmpeg/display_shape.h"
#include "engine/ffmpeg/playback_impl.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kxe::ff {

namespace {

// Space, transfer and range joined by slashes, such as bt709/bt709/limited. The name functions
// return null for values they don't know, which std::string can't take, so those read "?".
std::string colourText(const AVCodecParameters& par) {
    auto name = [](const char* n) { return std::string(n ? n : "?"); };
    return name(av_color_space_name(par.color_space)) + "/" + name(av_color_transfer_name(par.color_trc)) + "/" +
           (par.color_range == AVCOL_RANGE_JPEG ? "full" : par.color_range == AVCOL_RANGE_MPEG ? "limited" : "?");
}

}  // namespace

// Fills a local copy and moves it into facts under m at the end, so statistics() can't read a
// half-filled set. outputMutex is released before m is taken; the two are not held together here.
void Playback::Impl::noteStreamFacts() {
    PlaybackStatistics f;
    const AVFormatContext* ic = input ? input->get() : nullptr;
    f.bitRate = ic ? ic->bit_rate : 0;
    if (video.active() && video.st && video.ctx) {
        const AVCodecParameters& par = *video.st->codecpar;
        f.videoCodec = avcodec_get_name(par.codec_id);
        if (const char* profile = avcodec_profile_name(par.codec_id, par.profile)) f.videoProfile = profile;
        f.storedWidth = par.width;
        f.storedHeight = par.height;
        const kxp::PictureShape shape = displayShape(video.st, nullptr);
        f.shownWidth = static_cast<int>(std::lround(shape.shownWidth(par.width, par.height)));
        f.shownHeight = static_cast<int>(std::lround(shape.shownHeight(par.width, par.height)));
        f.colour = colourText(par);
        const AVRational rate = av_guess_frame_rate(const_cast<AVFormatContext*>(ic), video.st, nullptr);
        f.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        f.decoderThreads = video.ctx->thread_count;
        f.hardwareDecoding = video.ctx->hw_device_ctx != nullptr;
        // The container's figure comes first; the video stream's own stands in when the container
        // gives none.
        if (f.bitRate <= 0) f.bitRate = par.bit_rate;
    }
    if (audio.active() && audio.st) {
        f.audioCodec = avcodec_get_name(audio.st->codecpar->codec_id);
        std::lock_guard<std::mutex> lock(outputMutex);
        if (output) f.audioDevice = output->name();
    }
    std::lock_guard<std::mutex> lock(m);
    facts = std::move(f);
}

// Late means behind the master clock by more than one picture's length. At 25 pictures a second
// that is 0.04 s: a picture for 10.00 is late at 10.05 but not at 10.03. An unset clock (NaN)
// makes nothing late.
bool Playback::Impl::pictureLate(const DecodedFrame& f, int cur, double shownAt) const {
    const double master = masterTime(cur, shownAt);
    const double length = video.frameDuration.valid() ? video.frameDuration.seconds() : 1.0 / 30;
    return !std::isnan(master) && master - f.seconds() > length;
}

PlaybackStatistics Playback::statistics() const {
    const Impl& d = *impl_;
    PlaybackStatistics s;
    double buffered = 0;
    {
        std::lock_guard<std::mutex> lock(d.m);
        // Replaces the whole struct, so the counters have to be filled in after it.
        s = d.facts;
        buffered = d.bufferedEnd;
    }
    s.picturesShown = d.shownPictures.load();
    s.picturesDropped = d.droppedPictures.load();
    s.picturesLate = d.latePictures.load();
    // bufferedEnd is a position, not an amount: 12 s with playback at 10 s gives 2 s, and a
    // position already past it gives 0.
    s.bufferedSeconds = std::max(0.0, buffered - currentTime());
    s.audioLatency = s.audioCodec.empty() ? 0 : d.audioLatency.load();
    return s;
}

}  // namespace kxe::ff
