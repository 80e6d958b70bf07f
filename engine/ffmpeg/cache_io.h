#pragma once
// The disk cache behind the cache-reading URL form: a custom AVIOContext that
// serves bytes from the cache file where the map says they are held and from
// the upstream (network or file) otherwise, writing what it fetches into the
// cache file at the same offsets. The map of held byte ranges is saved beside
// it (versioned, checksummed, written to a temporary name, synced, renamed),
// so a later run plays the cached part with the network gone.
//
// One engine at a time writes a cache file: the data file is locked (flock)
// for the cache's life; a second engine is refused and plays uncached.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/error.h"
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

// An AVIOContext opened by avio_open2.
struct OpenedIoDeleter {
    void operator()(AVIOContext* io) const { avio_close(io); }
};
using OpenedIoPtr = std::unique_ptr<AVIOContext, OpenedIoDeleter>;
// An AVIOContext made by avio_alloc_context, with its buffer.
struct CustomIoDeleter {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using CustomIoPtr = std::unique_ptr<AVIOContext, CustomIoDeleter>;

// Byte ranges [start, end), kept sorted, merged and disjoint.
class RangeSet {
public:
    void add(int64_t start, int64_t end);
    void clear() { ranges_.clear(); }
    // The end of the range holding `pos`, or -1.
    int64_t endOfRangeAt(int64_t pos) const;
    // The start of the first range beginning after `pos`, or -1.
    int64_t nextStartAfter(int64_t pos) const;
    int64_t bytes() const;
    int64_t maxEnd() const;
    size_t count() const { return ranges_.size(); }
    std::vector<std::pair<int64_t, int64_t>> list() const { return {ranges_.begin(), ranges_.end()}; }

private:
    std::map<int64_t, int64_t> ranges_;
};

struct CacheMap {
    static constexpr uint32_t kVersion = 1;
    int64_t totalSize = -1;  // of the item; -1 unknown
    std::string url;         // the upstream it was filled from
    RangeSet ranges;
};

// The map's file form. parseCacheMap refuses anything damaged: wrong magic,
// version or checksum, truncated, unsorted or overlapping ranges, ranges past
// the total size. It never reads outside `data`.
std::vector<uint8_t> serializeCacheMap(const CacheMap& map);
bool parseCacheMap(const uint8_t* data, size_t size, CacheMap* out, std::string* why);

// Whether the two paths are fit for a cache: absolute, no "." or ".."
// component, a real file name, the map inside the data file's folder and
// neither one inside the other. `why` says what is wrong.
bool validCachePaths(const std::string& dataPath, const std::string& mapPath, std::string* why);

class CacheIo {
public:
    struct Config {
        std::string dataPath;
        std::string mapPath;
        bool parseMap = true;  // read the saved map at open
        bool autoSave = true;  // save the map after writes (throttled) and at close
    };

    enum class Refusal {
        None,
        BadPath,   // the paths were refused: play uncached
        Busy,      // another engine holds the cache file: play uncached
        Disk,      // the cache folder or files cannot be made: play uncached
        Unsized,   // the upstream does not say its length: play uncached
        Upstream,  // the item cannot be opened and nothing is cached: fail
    };

    struct OpenResult {
        std::unique_ptr<CacheIo> cache;
        Refusal refusal = Refusal::None;
        int averror = 0;  // for Upstream
        std::string message;
    };

    // `upstreamOptions` is copied for each upstream open; `interrupt` is used
    // for upstream I/O; `progress` is called whenever bytes arrive.
    static OpenResult open(const std::string& upstreamUrl, const Config& config, const AVDictionary* upstreamOptions,
                           AVIOInterruptCB interrupt, std::function<void()> progress);
    ~CacheIo();  // frees the AVIO (after the demuxer is closed), saves the map, unlocks
    CacheIo(const CacheIo&) = delete;
    CacheIo& operator=(const CacheIo&) = delete;

    // The AVIOContext to set as the demuxer's pb (AVFMT_FLAG_CUSTOM_IO).
    AVIOContext* avio() const { return avio_.get(); }

    int64_t cachedBytes() const { return cachedBytes_.load(); }
    int64_t totalBytes() const { return totalBytes_.load(); }
    // The last upstream failure (0: none).
    int lastUpstreamError() const { return lastUpstreamError_; }
    bool saveMap();

    // How often, at most, the map is saved while reading.
    static constexpr double kSaveIntervalSeconds = 1.0;
    // How long an open waits for another engine to let go of the cache file.
    static constexpr double kLockWaitSeconds = 0.5;

private:
    CacheIo() = default;
    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seekPacket(void* opaque, int64_t offset, int whence);
    int read(uint8_t* buf, int size);
    int64_t seek(int64_t offset, int whence);
    int openUpstream();
    void setAside(const std::string& why);
    void maybeSave();

    std::string url_;
    Config config_;
    Dict upstreamOptions_;
    AVIOInterruptCB interrupt_{};
    std::function<void()> progress_;

    int fd_ = -1;  // data file, locked
    CustomIoPtr avio_;
    OpenedIoPtr upstream_;
    int64_t upstreamPos_ = 0;
    int64_t lastUpstreamAttempt_ = 0;  // av_gettime_relative of a failed open
    int lastUpstreamError_ = 0;
    bool writable_ = true;  // false after a failed write: keep playing, stop caching

    CacheMap map_;
    int64_t pos_ = 0;
    bool dirty_ = false;
    int64_t lastSave_ = 0;
    std::atomic<int64_t> cachedBytes_{0};
    std::atomic<int64_t> totalBytes_{-1};
};

}  // namespace kxe::ff
