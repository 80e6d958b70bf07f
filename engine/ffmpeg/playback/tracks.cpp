/*
 * Lists the container's audio and subtitle streams and keeps which of them is in use or asked for.
 * A subtitle choice is stored at once, while an audio choice waits in pendingAudio_ until
 * takeAudioSwitch() collects it. audio_ changes only through set() and audioSwitched(), so it
 * names the track in use, not the one wanted.
 */
#include "engine/ffmpeg/playback/tracks.h"

#include "engine/ffmpeg/av.h"

namespace kxe::ff {

namespace {
std::string tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e && e->value ? e->value : "";
}
}  // namespace

std::vector<Track> TrackChoice::list(const AVFormatContext* ic) {
    std::vector<Track> out;
    for (unsigned i = 0; ic && i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) continue;
        Track t;
        // The id is the stream's index in the container, so ids may have gaps where video streams
        // lie.
        t.id = static_cast<int>(i);
        t.kind = type == AVMEDIA_TYPE_AUDIO ? TrackKind::Audio : TrackKind::Subtitle;
        t.language = tag(st->metadata, "language");
        if (t.language == "und") t.language.clear();  // "undetermined" says nothing
        t.title = tag(st->metadata, "title");
        t.codec = avcodec_get_name(st->codecpar->codec_id);
        t.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
        out.push_back(std::move(t));
    }
    return out;
}

void TrackChoice::set(std::vector<Track> tracks, int audio) {
    std::lock_guard<std::mutex> lock(mutex_);
    tracks_ = std::move(tracks);
    audio_ = audio;
}

std::vector<Track> TrackChoice::tracks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tracks_;
}

int TrackChoice::selected(TrackKind kind) const {
    if (kind == TrackKind::Subtitle) return subtitle_.load();
    // A waiting switch is reported as if already made, so the caller sees its choice at once.
    const int pending = pendingAudio_.load();
    return pending >= 0 ? pending : audio_.load();
}

bool TrackChoice::has(TrackKind kind, int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : tracks_)
        if (t.id == id && t.kind == kind) return true;
    return false;
}

bool TrackChoice::select(TrackKind kind, int id) {
    if (kind == TrackKind::Subtitle) {
        if (id != -1 && !has(kind, id)) return false;
        subtitle_ = id;
        return true;
    }
    if (!has(kind, id) || audio_.load() < 0) return false;  // no sound plays: nothing to switch
    // Choosing the track already playing cancels a waiting switch: with 1 playing and 2 waiting,
    // select 1 stores -1.
    pendingAudio_ = id == audio_.load() ? -1 : id;
    return true;
}

int TrackChoice::takeAudioSwitch() {
    if (pendingAudio_.load() < 0) return -1;
    // The exchange hands each request out once, and returns the newest if select() replaced it
    // after the check above.
    return pendingAudio_.exchange(-1);
}

}  // namespace kxe::ff
