#pragma once
// The open's and the reads' watch over FFmpeg: the caller's cancel, the
// progress deadline, what the demuxer may open (protocols, local files,
// playlists that loop) and what failed under it. Installed as the
// interrupt callback and as the demuxer's io_open and io_close2.
//
// Owned by the Input; used on the thread that opens and reads it (the
// interrupt callback runs there too, inside FFmpeg's calls).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/cookie_jar.h"
#include "engine/ffmpeg/input.h"
#include "engine/ffmpeg/input_checks.h"
#include "engine/ffmpeg/network_io.h"
#include "engine/ffmpeg/playlist_guard.h"

extern "C" {
#include <libavutil/time.h>
}

namespace kxe::ff {

// The time-out is a deadline for progress: a read (or the open) fails when
// it has neither finished nor received kProgressBytes within the time-out.
// A trickle of bytes is no progress, and neither is a new connection.
struct Input::Watch {
    static constexpr int64_t kProgressBytes = 64 * 1024;
    // A playlist longer than this is read no further for the guard.
    static constexpr size_t kMaxPlaylistBytes = 4 << 20;

    std::function<bool()> interrupted;
    bool closing = false;  // the Input is going: every I/O may stop
    int64_t timeoutUs = 0;
    int64_t deadline = 0;  // av_gettime_relative; 0: the clock is not running
    bool stalled = false;
    bool cancelled = false;
    bool forbidden = false;
    bool network = false;
    std::string allowed;  // protocols a network input may open
    // Certificate settings for every AVIO the demuxer opens (FFmpeg's hls
    // hands its segments only some of its options), with the time-out, the
    // User-Agent and the redirect limit.
    bool tlsVerify = true;
    Dict tls;
    std::string headers;  // the host's request headers
    // FFmpeg's hls passes one connection's cookies to the next whatever its
    // site; every AVIO gets the jar's for its own site instead.
    CookieJar jar;
    const NetworkIo* net = nullptr;
    int64_t progressMark = 0;  // bytesSeen() when the deadline was last set
    int64_t closedBytes = 0;   // received by AVIOs since closed
    std::vector<AVIOContext*> opened;  // every AVIO the demuxer opened, for progress
    std::map<const AVIOContext*, std::string> urls;  // what each of them is
    // An open or a read under the demuxer that failed (a playlist's segment,
    // key or reload). It is final, as a stall is: FFmpeg's hls would skip
    // the segment and play on, or end early. During the open only a segment's
    // is; any other (a master's variant, which FFmpeg may do without) is the
    // likely cause should the open fail.
    int ioFailure = 0;
    int openCause = 0;
    // What the server answered for either, when FFmpeg lumps the status
    // with others ("Server returned 503 Service Unavailable"), else "".
    std::string ioFailureStatus;
    std::string openCauseStatus;
    // While opening: which playlist lists which.
    bool opening = false;
    PlaylistGuard playlists;
    LocalCheck refusal;  // why an open was refused (error None: it was not)
    // Told of every playlist read (the open's and a live one's reloads:
    // those of playlistUrls).
    PlaylistWatcher playlistWatcher;
    std::set<std::string> playlistUrls;
    int (*defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    int (*defaultClose2)(AVFormatContext*, AVIOContext*) = nullptr;
    AVIOInterruptCB cb{&Watch::callback, this};

    // Starts the deadline for one read, seek or the open. A stall is final:
    // the AVIO under the demuxer keeps the interrupted read's error, so
    // every later failure of this input is the time-out.
    void arm() {
        progressMark = bytesSeen();
        deadline = timeoutUs > 0 ? av_gettime_relative() + timeoutUs : 0;
    }
    void disarm() { deadline = 0; }

    int64_t bytesSeen() const {
        int64_t n = closedBytes + (net ? net->bytesReceived() : 0);
        for (auto* pb : opened) n += pb->bytes_read;
        return n;
    }

    static int callback(void* opaque);

    // An open or read of `url` under the demuxer failed with `err`;
    // `status` is what the server answered, when known.
    void noteFailure(const char* url, int err, const std::string& status = "");

    // The request settings and the host's headers into `out`, for the
    // engine's own requests.
    void requestOptions(Dict* out) const;

    int refuse(ErrorCode code, std::string message);

    // The whole text of the playlist just opened as `io` (its first bytes
    // are in the buffer): from the buffer when it holds all of it, else read
    // once more. `io` is left at its start, or reopened.
    std::string playlistText(AVFormatContext* s, AVIOContext** io, const char* url, int flags,
                             const AVDictionary* options);

    // Back to the start of what was peeked at: in the buffer, or opened anew.
    void rewind(AVFormatContext* s, AVIOContext** io, const char* url, int flags, const AVDictionary* options);

    // A second reading of a playlist, up to kMaxPlaylistBytes.
    std::string readWhole(AVFormatContext* s, const char* url, int flags, const AVDictionary* options);

    // Closes an AVIO the demuxer was never given.
    void closeOpened(AVFormatContext* s, AVIOContext* io);

    // The text of `io` when it is a playlist, else ""; `io` is left at its start.
    std::string peekPlaylist(AVFormatContext* s, AVIOContext** io, const char* url, int flags,
                             const AVDictionary* options);
    // While opening, after `url` was opened as *io for the demuxer: if it is
    // a playlist (its text into *text), whether the guard lets it be read.
    int admit(AVFormatContext* s, AVIOContext** io, const char* url, int flags, const AVDictionary* options,
              std::string* text);
    // A playlist's text to the watcher; the segment it names to start at
    // goes to hls while the input opens.
    void watchPlaylist(AVFormatContext* s, AVIOContext** pb, const std::string& url, const std::string& text,
                       AVDictionary** options);

    // What the demuxer opened, for progress and for what failed.
    void track(AVIOContext* io, const char* url);
    std::string untrack(AVIOContext* io);  // its URL
    // After the demuxer freed what it opened.
    void forgetOpened();

    // A network AVIO's certificate settings and cookies. Before it carries a
    // site's cookies its redirects are followed here, so that FFmpeg's http,
    // which sends its request headers to every hop, meets none; without
    // cookies its Cookie line is empty, so that FFmpeg sends none of its own.
    int prepare(std::string* url, AVDictionary** options);

    // The demuxer's io_open and io_close2.
    static int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options);
    static int ioClose2(AVFormatContext* s, AVIOContext* pb);
};

}  // namespace kxe::ff
