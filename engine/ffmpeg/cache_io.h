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
//
// What the map claims is never trusted blindly: it names the data file it
// describes (inode) and the upstream's validators (ETag, Last-Modified,
// length); a map for another file or a changed upstream is dropped. Before
// every save and before serving or writing, the data file is checked (still
// the file at its path, not shorter than what was written, no holes where the
// map claims bytes); whatever it lost is forgotten and fetched again. Any
// write failure (full disk, the file-size limit, I/O error) stops the
// caching, never the playback; no write goes past the soft RLIMIT_FSIZE, so
// SIGXFSZ is never raised.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/error.h"
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

class CacheShare;
class NetworkIo;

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
    void remove(int64_t start, int64_t end);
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

// What says whether the upstream still is the item a cache was filled from.
struct UpstreamValidators {
    bool known = false;        // the upstream answered the check
    std::string etag;          // "" when it sent none
    std::string lastModified;  // "" when it sent none
};

struct CacheMap {
    // 2: validators and the data file's inode. Older maps are set aside.
    static constexpr uint32_t kVersion = 2;
    int64_t totalSize = -1;  // of the item; -1 unknown
    std::string url;         // the upstream it was filled from
    std::string etag;
    std::string lastModified;
    uint64_t dataInode = 0;  // of the data file it describes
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

// Asks the upstream for its validators: for http(s) a one-byte ranged GET
// with the request headers in `options` ("headers"), bounded by its
// "timeout" and by `interrupt`; for a local file its inode and modification
// time. `known` is false when the upstream did not answer.
UpstreamValidators probeValidators(const std::string& url, const AVDictionary* options, AVIOInterruptCB interrupt);

class CacheIo {
public:
    struct Config {
        std::string dataPath;
        std::string mapPath;
        bool parseMap = true;  // read the saved map at open
        bool autoSave = true;  // save the map after writes (on a timer) and at close
        // Writes to the data file go through this when set (tests make the
        // disk fail with it); ::pwrite otherwise.
        std::function<ssize_t(int fd, const void* data, size_t size, off_t offset)> pwrite;
        // An http(s) upstream is read through the engine's own network AVIO
        // (its deadline, bounded reconnects, servers that ignore Range)
        // rather than FFmpeg's http alone; `reconnect` as the item asks.
        bool networkUpstream = false;
        bool reconnect = false;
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
    // Reads answered from the cache file, and reads that went upstream.
    int64_t hits() const { return hits_.load(std::memory_order_relaxed); }
    int64_t misses() const { return misses_.load(std::memory_order_relaxed); }
    // The last upstream failure (0: none).
    int lastUpstreamError() const { return lastUpstreamError_; }
    // What the upstream's server answered for it, when FFmpeg's code lumps
    // the status with others (NetworkIo::failureDetail), else "".
    std::string upstreamDetail() const;
    // Syncs the data file, checks it, and saves the map of what it holds
    // (any thread). False when nothing could be saved.
    bool saveMap();

    // How long after a write, at most, the map is saved (also while the
    // upstream stalls).
    static constexpr double kSaveIntervalSeconds = 1.0;
    // How long an open waits for another engine to let go of the cache file.
    static constexpr double kLockWaitSeconds = 0.5;

private:
    CacheIo() = default;
    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seekPacket(void* opaque, int64_t offset, int whence);
    int read(uint8_t* buf, int size);
    int64_t seek(int64_t offset, int whence);
    static int openDataFile(const Config& config, AVIOInterruptCB interrupt, OpenResult* result);
    bool makeAvio();
    int openUpstream();
    AVIOContext* upstreamIo() const;
    UpstreamValidators upstreamValidators() const;
    void closeUpstream();
    void setAside(const std::string& why);
    void loadMap();
    void checkUpstream(int64_t size);
    bool sameUpstream(int64_t size, const UpstreamValidators& v, std::string* change) const;
    int revalidate();
    int readHeld(uint8_t* buf, int64_t want);
    void storeFetched(const uint8_t* buf, int n);
    void stopCaching(const std::string& why);
    bool checkDataFile();
    void reconcile();
    void saverLoop();
    // Tells the readers beside it what the map holds now. Caller holds mu_.
    void shareHeld();

    std::string url_;
    Config config_;
    Dict upstreamOptions_;
    AVIOInterruptCB interrupt_{};
    std::function<void()> progress_;

    int fd_ = -1;  // data file, locked
    CustomIoPtr avio_;
    OpenedIoPtr upstream_;
    std::unique_ptr<NetworkIo> net_;  // the upstream instead, with networkUpstream
    int64_t upstreamPos_ = 0;
    int64_t lastUpstreamAttempt_ = 0;  // av_gettime_relative of a failed open
    int lastUpstreamError_ = 0;
    std::string upstreamWhy_;  // more than lastUpstreamError_ says, or ""
    int64_t pos_ = 0;
    dev_t dataDev_ = 0;
    bool validated_ = false;  // the upstream was checked against the map
    bool replaced_ = false;   // it came back as another item: this play cannot go on

    // Shared by the reading thread, the saver and saveMap's callers.
    std::mutex mu_;
    std::condition_variable wake_;  // the saver: a write made the map dirty, or stop
    CacheMap map_;
    bool writable_ = true;       // false after a failed write: keep playing, stop caching
    bool detached_ = false;      // the data file is no longer the one at its path
    int64_t written_ = 0;        // how long the data file must be
    uint64_t generation_ = 0;    // bumped by every change to map_
    bool dirty_ = false;
    int64_t lastSave_ = 0;       // av_gettime_relative
    bool stop_ = false;
    std::thread saver_;
    std::shared_ptr<CacheShare> share_;  // set at open; its own lock
    std::mutex saveMu_;  // one save at a time

    std::atomic<int64_t> cachedBytes_{0};
    std::atomic<int64_t> totalBytes_{-1};
    std::atomic<int64_t> hits_{0}, misses_{0};
};

}  // namespace kxe::ff
