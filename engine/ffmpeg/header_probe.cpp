#include "engine/ffmpeg/header_probe.h"

#include <algorithm>
#include <cstring>

namespace kxe::ff {

bool headerSuffices(const AVFormatContext* ic) {
    // The MP4 demuxer reads every stream's parameters and its whole sample
    // index from the header; others (transport streams, playlists, raw
    // streams) learn them from the packets.
    if (!ic->iformat || std::strncmp(ic->iformat->name, "mov,", 4) != 0) return false;
    bool media = false;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        const AVCodecParameters* p = st->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        media = true;
        if (p->codec_id == AV_CODEC_ID_NONE || avformat_index_get_entries_count(st) <= 0) return false;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) return false;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)) return false;
    }
    return media;
}

void completeFromHeader(AVFormatContext* ic) {
    int64_t start = AV_NOPTS_VALUE;
    int64_t bitRate = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->start_time != AV_NOPTS_VALUE) {
            const int64_t s = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
            start = start == AV_NOPTS_VALUE ? s : std::min(start, s);
        }
        if (st->codecpar->bit_rate > 0) bitRate += st->codecpar->bit_rate;
    }
    if (ic->start_time == AV_NOPTS_VALUE) ic->start_time = start;
    // As the probe has it: the file's bytes over its duration where both
    // are known, else what the streams declare.
    const int64_t bytes = ic->pb ? avio_size(ic->pb) : -1;
    if (bytes > 0 && ic->duration > 0) bitRate = static_cast<int64_t>(bytes * 8.0 * AV_TIME_BASE / ic->duration);
    if (ic->bit_rate <= 0) ic->bit_rate = bitRate;
}

}  // namespace kxe::ff
