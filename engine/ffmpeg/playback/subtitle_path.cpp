/*
 * Carries subtitles from an embedded stream or a separate file to the pictures shown. open()
 * builds the track list, starts the thread that reads the file and settles the first choice.
 * choose() only records a new choice and raises changed_; the next update() swaps the decoder,
 * since that belongs to the read thread. From then on take() feeds the decoder, and over() wraps
 * each picture with the renderer of the chosen track.
 */
#include "engine/ffmpeg/playback/subtitle_path.h"

#include <algorithm>

#include "engine/ffmpeg/subtitled_picture.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

void SubtitlePath::open(AVFormatContext* ic, int64_t origin, bool enabled, const std::string& sideUrl,
                        const std::vector<SubtitleRendition>& renditions, std::optional<int> preferred,
                        const std::vector<Option>& snapshot, std::function<bool()> interrupted) {
    if (!enabled) return;
    // An unknown start counts as 0, so the decoder never gets the AV_NOPTS_VALUE marker as a time.
    origin_ = origin == AV_NOPTS_VALUE ? 0 : origin;
    auto streams = subtitleStreamsOf(ic);
    int first = kNone;
    if (!streams.empty()) {
        auto marked = std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.isDefault; });
        first = (marked != streams.end() ? *marked : streams.front()).index;
    }
    SubtitleStreamInfo file;
    file.index = kSideLoaded;
    std::string url = sideUrl;
    if (!url.empty()) {
        // Without a slash, find_last_of gives npos, and adding 1 wraps to 0: the whole string
        // becomes the title.
        file.title = url.substr(url.find_last_of('/') + 1);
    } else if (!renditions.empty()) {
        auto marked = std::find_if(renditions.begin(), renditions.end(), [](const auto& r) { return r.isDefault; });
        const SubtitleRendition& r = marked != renditions.end() ? *marked : renditions.front();
        url = r.uri;
        file.title = r.name;
        file.language = r.language;
    }
    std::shared_ptr<SubtitleRenderer> side = url.empty() ? nullptr : SubtitleRenderer::create();
    if (side) {
        streams.push_back(file);
        first = kSideLoaded;
        // The thread works on its own copies and shares the renderer, so it needs nothing of this
        // object. loader_ must not be joinable here, as assigning over a running std::thread ends
        // the program.
        loader_ = std::thread([url, snapshot, interrupted = std::move(interrupted), side] {
            if (loadSubtitleFile(url, snapshot, interrupted, side)) kxp::NSLog("engine: subtitles: read %s", url.c_str());
        });
    }
    if (preferred) {
        // A preferred index that is not listed is ignored: with tracks 2 and 3, a preferred 7
        // leaves the choice made above.
        const bool listed = std::any_of(streams.begin(), streams.end(), [&](const auto& s) { return s.index == *preferred; });
        if (listed || *preferred == kNone) first = *preferred;
    }
    {
        // With the list, so that a choice made as soon as it is seen stands.
        std::lock_guard<std::mutex> lock(mutex_);
        tracks_ = std::move(streams);
        sideLoaded_ = std::move(side);
        chosen_ = first;
        changed_ = true;
    }
    update(ic);
}

void SubtitlePath::update(AVFormatContext* ic) {
    // The flag is cleared before the choice is read, while choose() stores the choice before the
    // flag. A choice landing in between raises the flag again and is applied by the next call.
    if (!changed_.exchange(false)) return;
    const int want = chosen_.load();
    if (decoder_ && decoder_->streamIndex() == want) return;
    if (decoder_) ic->streams[decoder_->streamIndex()]->discard = AVDISCARD_ALL;
    decoder_.reset();
    // kNone and kSideLoaded are both negative and need no decoder here.
    if (want < 0) return;
    std::shared_ptr<SubtitleRenderer> renderer = SubtitleRenderer::create();
    decoder_ = SubtitleDecoder::open(ic, want, origin_, renderer);
    if (!decoder_) return;
    // Only once the decoder is open does the demuxer deliver this stream; after a failed open it
    // goes on being discarded.
    ic->streams[want]->discard = AVDISCARD_DEFAULT;
    std::lock_guard<std::mutex> lock(mutex_);
    embedded_ = std::move(renderer);
}

void SubtitlePath::take(const AVPacket* packet) {
    if (decoder_ && packet->stream_index == decoder_->streamIndex()) decoder_->decode(packet);
}

void SubtitlePath::stop() {
    // The check lets the destructor call this again after an explicit stop().
    if (loader_.joinable()) loader_.join();
}

bool SubtitlePath::choose(int index) {
    int was;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool listed = std::any_of(tracks_.begin(), tracks_.end(), [&](const auto& t) { return t.index == index; });
        if (index != kNone && !listed) {
            kxp::NSLog("engine: subtitles: no track %d", index);
            return false;
        }
        // The renderer of the track left is not drawn from again.
        if (index >= 0 && index != chosen_.load()) embedded_.reset();
        was = chosen_.exchange(index);
        changed_ = true;
    }
    // Going from track 3 to 4 gives true; choosing 4 again, the side file or none gives false.
    return index >= 0 && index != was;
}

std::vector<SubtitleStreamInfo> SubtitlePath::tracks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tracks_;
}

std::shared_ptr<const VideoFrame> SubtitlePath::over(std::shared_ptr<const VideoFrame> picture) const {
    const int c = chosen_.load();
    if (c == kNone || !picture) return picture;
    std::shared_ptr<SubtitleRenderer> renderer;
    {
        // The copied pointer keeps the renderer alive for this picture, even if choose() lets go
        // of embedded_ right after.
        std::lock_guard<std::mutex> lock(mutex_);
        renderer = c == kSideLoaded ? sideLoaded_ : embedded_;
    }
    if (!renderer || !renderer->hasTrack()) return picture;
    return std::make_shared<SubtitledPicture>(std::move(picture), std::move(renderer));
}

}  // namespace kxe::ff
