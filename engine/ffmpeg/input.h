#pragma once
// Opening an item: file paths, file:, http(s):, HLS, and the disk-cache form
// (CacheUrlPrefix + absolute URL). The Input owns the demuxer context and the
// custom I/O under it, and keeps the I/O time-out working after the open:
// read and seek through readFrame()/seek(), which run the stall clock.
//
// Format options honoured: "probesize", "timeout" (microseconds), "reconnect",
// "headers" ("referer:VALUE"), "cache_file_path", "cache_map_path",
// "parse_cache_map", "auto_save_map", "cache_reader" (1: the disk-cache
// form is read through the cache an engine holds now, as it fetches, never
// upstream; the open fails when none holds it), "ca_file" (a PEM file of the
// authorities https trusts in place of the system's store; one that cannot
// be read fails the open), "tls_insecure" (1: certificates are not checked;
// said in the log once per server and process), "subtitle_file" (1: the
// input is a subtitle file, which holds subtitles rather than sound or
// pictures).
//
// Every https connection (the item, its redirects, segments, the cache's
// upstream and the engine's own requests) checks the certificate and the
// host name in it; a refusal ends the open with IoCertificateRefused and a
// message naming the host and the reason, before any request is sent.
//
// A network input (http, https, HLS) may open network protocols only. A
// header value carrying CR or LF fails the open before anything is sent.
// A local input that is not a file the engine can read (a FIFO, a socket, a
// folder, a symlink loop) is refused before it is opened, as is any such
// file a local playlist names. A playlist reached again through its own
// entries (it lists itself, or one that lists it), or more than 64
// playlists, fail the open; one variant listed twice and segments shared
// by variants do not.
// Playlists and items of unknown length play uncached; bad cache paths or a
// cache file held by another engine play uncached too (logged).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/error.h"
#include "engine/api/options.h"
#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/playlist_guard.h"

namespace kxe::ff {

class CacheIo;
class CacheShareReader;
class NetworkIo;
class Input;
struct OpenResult;
// Sees the text of every playlist the demuxer reads, on the reading thread:
// the open's, and the reloads of a live one. `opening`: during the open,
// when an answer is the live_start_index hls starts at.
using PlaylistWatcher = std::function<std::optional<int>(const std::string& text, bool opening)>;
OpenResult openInput(const std::string& url, const std::vector<Option>& options, std::function<bool()> interrupted,
                     PlaylistWatcher watcher = {});

class Input {
public:
    ~Input();  // demuxer first, then the custom I/O (network or cache; map saved)
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    AVFormatContext* get() const { return ctx_.get(); }

    // av_read_frame with the progress deadline running: a read that has
    // neither finished nor received 64 KiB within the time-out ends with
    // AVERROR(ETIMEDOUT). New connections do not count as progress. After
    // the open, an open or read under the demuxer that fails (a playlist's
    // segment, which FFmpeg would skip) fails every read with its error.
    int readFrame(AVPacket* packet);
    // avformat_seek_file with the progress deadline running.
    int seek(int streamIndex, int64_t minTs, int64_t ts, int64_t maxTs, int flags);
    // Whether a read that failed with `averror` is the item's end: a stall,
    // a refused open or a failed segment never is; a demuxer's complaint
    // is when the bytes under it ended cleanly.
    bool endedNormally(int averror) const;

    // The ErrorCode for a failure of readFrame()/seek() (or any call on get()):
    // a stall reads IoTimeout, the caller's interruption IoUnspecified.
    ErrorCode errorFor(int averror) const;
    // What that failure said beyond its code: the status the server answered
    // when FFmpeg lumps it with others ("Server returned 503 Service
    // Unavailable"), else "".
    std::string failureDetail() const;

    bool isNetwork() const { return network_; }
    // Reads go through the disk cache (false: uncached, e.g. the cache file
    // is held by another engine or the paths were refused).
    bool isCached() const { return cache_ != nullptr; }
    // Reads go through the cache another engine holds ("cache_reader").
    bool readsSharedCache() const { return shared_ != nullptr; }
    // Reads there that found their bytes neither held nor coming.
    int64_t sharedCacheMisses() const;
    // Bytes of the item held in the cache file, and its total size (-1 when
    // unknown); 0/-1 when uncached.
    int64_t cachedBytes() const;
    int64_t totalBytes() const;
    // Reads the disk cache answered, and reads it fetched; 0 when uncached.
    int64_t cacheHits() const;
    int64_t cacheMisses() const;
    // Saves the cache map now (it is also saved while reading and at close).
    void flushCache();

    int64_t timeoutMicros() const { return timeoutUs_; }
    // An HLS master's subtitle renditions (FFmpeg's hls demuxer plays none).
    std::vector<SubtitleRendition> subtitleRenditions() const;

    struct Watch;  // the interrupt callback's state
    struct Opener;  // the steps of openInput

private:
    friend OpenResult openInput(const std::string&, const std::vector<Option>&, std::function<bool()>, PlaylistWatcher);
    Input();
    int watchedFailure(int ret) const;

    InputContextPtr ctx_;
    std::unique_ptr<CacheIo> cache_;
    std::unique_ptr<CacheShareReader> shared_;
    std::unique_ptr<NetworkIo> net_;
    std::unique_ptr<Watch> watch_;
    bool network_ = false;
    int64_t timeoutUs_ = 0;
};

struct OpenResult {
    std::unique_ptr<Input> input;  // null on failure
    ErrorCode error = ErrorCode::None;
    std::string message;  // for the log
};

// Opens `url` (avformat_open_input, then avformat_find_stream_info unless the
// header says enough: header_probe.h) with the format
// options of `options` (a snapshot). `interrupted` is polled while blocked and
// for the Input's whole life: returning true cuts any I/O short (shutdown).
OpenResult openInput(const std::string& url, const std::vector<Option>& options, std::function<bool()> interrupted,
                     PlaylistWatcher watcher);

// Context-free mapping of an AVERROR to an ErrorCode.
ErrorCode errorFromAv(int averror);

// "Referer: VALUE\r\n" for a "referer:VALUE" option text (other "Name:value"
// lines likewise, one per line). Empty with IoInvalidHeader when a value
// carries CR/LF or a name is not a token.
struct HeaderResult {
    std::string headers;
    ErrorCode error = ErrorCode::None;
};
HeaderResult buildRequestHeaders(const std::string& optionText);

}  // namespace kxe::ff
