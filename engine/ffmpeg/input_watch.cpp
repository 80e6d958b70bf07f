#include "engine/ffmpeg/input_watch.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
}

#include "engine/ffmpeg/http_headers.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

int Input::Watch::callback(void* opaque) {
    auto* w = static_cast<Watch*>(opaque);
    if (w->closing) return 1;
    if (w->cancelled || (w->interrupted && w->interrupted())) {
        w->cancelled = true;
        return 1;
    }
    // A refused open, and a failure under the demuxer, are final: FFmpeg
    // would skip the entry and go on (a live playlist reloads it for ever).
    if (w->refusal.error != ErrorCode::None || w->ioFailure < 0) return 1;
    if (!w->deadline) return 0;
    if (w->stalled) return 1;
    int64_t seen = w->bytesSeen();
    if (seen - w->progressMark >= kProgressBytes) {
        w->progressMark = seen;
        w->deadline = av_gettime_relative() + w->timeoutUs;
    }
    if (av_gettime_relative() > w->deadline) {
        w->stalled = true;
        return 1;
    }
    return 0;
}

void Input::Watch::noteFailure(const char* url, int err, const std::string& status) {
    if (err >= 0 || err == AVERROR_EOF || err == AVERROR_EXIT || cancelled || stalled) return;
    if (opening && !playlists.listsAsSegment(url)) {
        openCause = err;
        openCauseStatus = status;
    } else if (ioFailure == 0) {
        kxp::NSLog("engine: %s failed (%s); the play cannot go on without it", url,
                   (status.empty() ? errorString(err) : status).c_str());
        ioFailure = err;
        ioFailureStatus = status;
    }
}

void Input::Watch::requestOptions(Dict* out) const {
    av_dict_copy(out->addr(), tls.get(), 0);
    if (!headers.empty()) out->set("headers", headers);
}

int Input::Watch::refuse(ErrorCode code, std::string message) {
    kxp::NSLog("engine: %s", message.c_str());
    refusal = {code, std::move(message)};
    return AVERROR_INVALIDDATA;
}

std::string Input::Watch::playlistText(AVFormatContext* s, AVIOContext** io, const char* url, int flags,
                                       const AVDictionary* options) {
    const int64_t bufferedFrom = avio_tell(*io) - ((*io)->buf_ptr - (*io)->buffer);
    const int64_t buffered = (*io)->buf_end - (*io)->buffer;
    const int64_t size = avio_size(*io);
    std::string text;
    if (bufferedFrom == 0 && ((*io)->eof_reached || (size >= 0 && size <= buffered)))
        text.assign(reinterpret_cast<const char*>((*io)->buffer), static_cast<size_t>(buffered));
    else
        text = readWhole(s, url, flags, options);
    rewind(s, io, url, flags, options);
    return text;
}

void Input::Watch::rewind(AVFormatContext* s, AVIOContext** io, const char* url, int flags,
                          const AVDictionary* options) {
    if (avio_seek(*io, 0, SEEK_SET) >= 0) return;
    closeOpened(s, *io);
    *io = nullptr;
    Dict again;
    av_dict_copy(again.addr(), options, 0);
    if (defaultOpen(s, io, url, flags, again.addr()) >= 0 && *io && io != &s->pb) track(*io, url);
}

std::string Input::Watch::readWhole(AVFormatContext* s, const char* url, int flags, const AVDictionary* options) {
    Dict opts;
    av_dict_copy(opts.addr(), options, 0);
    AVIOContext* io = nullptr;
    if (defaultOpen(s, &io, url, flags, opts.addr()) < 0 || !io) return "";
    std::string text;
    unsigned char buf[4096];
    int n;
    while (text.size() < kMaxPlaylistBytes && (n = avio_read(io, buf, sizeof buf)) > 0)
        text.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    defaultClose2 ? defaultClose2(s, io) : avio_close(io);
    return text;
}

void Input::Watch::closeOpened(AVFormatContext* s, AVIOContext* io) {
    untrack(io);
    defaultClose2 ? defaultClose2(s, io) : avio_close(io);
}

std::string Input::Watch::peekPlaylist(AVFormatContext* s, AVIOContext** io, const char* url, int flags,
                                       const AVDictionary* options) {
    static constexpr char kTag[] = "#EXTM3U";
    unsigned char head[sizeof kTag - 1];
    const bool playlist =
        avio_read(*io, head, sizeof head) == static_cast<int>(sizeof head) && std::memcmp(head, kTag, sizeof head) == 0;
    if (!playlist) {
        rewind(s, io, url, flags, options);
        return "";
    }
    return playlistText(s, io, url, flags, options);
}

int Input::Watch::admit(AVFormatContext* s, AVIOContext** io, const char* url, int flags, const AVDictionary* options,
                        std::string* text) {
    std::string base = url;
    uint8_t* location = nullptr;
    if (av_opt_get(*io, "location", AV_OPT_SEARCH_CHILDREN, &location) >= 0 && location && location[0])
        base = reinterpret_cast<char*>(location);
    av_free(location);
    *text = peekPlaylist(s, io, url, flags, options);
    if (text->empty()) return *io ? 0 : AVERROR(EIO);
    const std::string why = playlists.admit(url, base, *text);
    if (why.empty() && *io) return 0;
    if (*io) closeOpened(s, *io);
    *io = nullptr;
    return why.empty() ? AVERROR(EIO) : refuse(ErrorCode::DemuxMalformed, why);
}

void Input::Watch::watchPlaylist(AVFormatContext* s, AVIOContext** pb, const std::string& url, const std::string& text,
                                 AVDictionary** options) {
    if (!playlistWatcher || text.empty()) return;
    playlistUrls.insert(url);
    const std::optional<int> index = playlistWatcher(text, opening);
    if (!index || !opening) return;
    // hls picks its first segment once the playlists are read: the item's
    // own playlist is read before the demuxer exists, and what its open
    // leaves of `options` becomes the demuxer's options; a variant's comes
    // later, with the demuxer there to be told.
    if (pb == &s->pb && options) av_dict_set_int(options, "live_start_index", *index, 0);
    else if (s->priv_data) av_opt_set_int(s, "live_start_index", *index, AV_OPT_SEARCH_CHILDREN);
}

int Input::Watch::ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    auto* w = static_cast<Watch*>(s->opaque);
    const char* proto = avio_find_protocol_name(url);
    if (w->network) {
        if (!proto || av_match_list(proto, w->allowed.c_str(), ',') <= 0) {
            kxp::NSLog("engine: refused to open %s from a network input", proto ? proto : "an unknown protocol");
            w->forbidden = true;
            return AVERROR(EPERM);
        }
    } else if (proto && std::strcmp(proto, "file") == 0) {
        LocalCheck check = checkLocalInput(localPathOf(url));
        if (check.error != ErrorCode::None) return w->refuse(check.error, check.message);
    }
    std::string target = url;
    if (w->network && options) {
        if (int err = w->prepare(&target, options); err < 0) return err;
    }
    Dict asked;  // the open takes what it uses out of `options`
    if ((w->opening || w->playlistWatcher) && options) av_dict_copy(asked.addr(), *options, 0);
    int ret = w->defaultOpen(s, pb, target.c_str(), flags, options);
    // The demuxer's own pb is freed by avformat_open_input's failure path
    // or avformat_close_input without io_close2, before its connection
    // closes (a TLS close still calls the interrupt callback): the open
    // tracks it only once it has been handed over.
    if (ret >= 0 && *pb && pb != &s->pb) w->track(*pb, url);
    if (ret >= 0 && *pb && w->network) keepResponseCookies(w->jar, *pb, target);
    // FFmpeg's tls reports a refused certificate as EIO, and hls would
    // skip the segment and go on.
    if (ret == AVERROR(EIO) && w->network && w->tlsVerify) {
        if (std::string why = certificateRefusal(target, w->tls.get(), w->cb); !why.empty())
            return w->refuse(ErrorCode::IoCertificateRefused, certificateMessage(target, why));
    }
    // FFmpeg names few statuses: the server is asked for its own words,
    // once, only for a request that failed so.
    std::string status;
    if (w->network && lumpsStatuses(ret) && !w->cancelled && !w->stalled) {
        Dict look;
        w->requestOptions(&look);
        status = askFailedStatus(target, w->jar, look.get(), w->cb);
    }
    w->noteFailure(url, ret, status);
    std::string text;
    if (ret >= 0 && *pb && w->opening) ret = w->admit(s, pb, target.c_str(), flags, asked.get(), &text);
    // A live playlist's reloads, for its window.
    else if (ret >= 0 && *pb && w->playlistUrls.count(url)) text = w->peekPlaylist(s, pb, target.c_str(), flags, asked.get());
    if (ret >= 0 && *pb) w->watchPlaylist(s, pb, url, text, options);
    return ret;
}

int Input::Watch::prepare(std::string* url, AVDictionary** options) {
    av_dict_copy(options, tls.get(), 0);
    av_dict_set(options, "cookies", nullptr, 0);
    const std::string scheme = schemeOf(*url);
    if ((scheme == "http" || scheme == "https") && !jar.cookieHeader(*url, cookieClockNow()).empty()) {
        Dict look;
        requestOptions(&look);
        Resolved r = resolveRedirects(*url, jar, look.get(), cb);
        if (r.averror == kErrorCertificateRefused) return refuse(ErrorCode::IoCertificateRefused, r.why);
        if (r.averror < 0) return r.averror;
        *url = r.url;
    }
    // The host's headers, not the ones hls copies from the connection
    // before (they carry that connection's cookies).
    std::string sent = withCookieHeader(headers, jar, *url);
    // FFmpeg's http would send a cookie that a redirecting response on the
    // way set to the next hop, whatever its site; with a Cookie line in the
    // request it sends none of its store, so one goes even when empty.
    if (!hasCookieHeader(sent)) sent += "Cookie: \r\n";
    av_dict_set(options, "headers", sent.c_str(), 0);
    return 0;
}

int Input::Watch::ioClose2(AVFormatContext* s, AVIOContext* pb) {
    auto* w = static_cast<Watch*>(s->opaque);
    if (std::find(w->opened.begin(), w->opened.end(), pb) != w->opened.end()) {
        const std::string url = w->untrack(pb);
        // A read that failed ends the segment early, never the play's
        // end: FFmpeg's hls goes on with the next segment. Its EIO is a
        // body that ended before its length.
        w->noteFailure(url.c_str(), pb->error == AVERROR(EIO) ? AVERROR(ECONNRESET) : pb->error);
    }
    if (w->defaultClose2) return w->defaultClose2(s, pb);
    return avio_close(pb);
}

void Input::Watch::track(AVIOContext* io, const char* url) {
    opened.push_back(io);
    urls[io] = url;
}

std::string Input::Watch::untrack(AVIOContext* io) {
    opened.erase(std::remove(opened.begin(), opened.end(), io), opened.end());
    closedBytes += io->bytes_read;
    auto at = urls.find(io);
    std::string url = at != urls.end() ? at->second : "";
    if (at != urls.end()) urls.erase(at);
    return url;
}

void Input::Watch::forgetOpened() {
    opened.clear();
    urls.clear();
}

}  // namespace kxe::ff
