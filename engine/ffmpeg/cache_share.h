#pragma once
// What a playing engine's disk cache holds, for readers beside it (the seek
// preview's decoder): they read the cache file where the cache's map says
// its bytes are, and wait for the rest as the cache fetches it, so that the
// item has one upstream connection, the cache's. Only the cache writes.
//
// The cache that holds a file lists its share under the file's path for its
// life (find). Threads: the cache updates what is held from its reading
// thread and its saver; readers read from theirs. `m_` guards what is held
// and whether the cache is gone; the file is read with pread, unlocked.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/ffmpeg/av.h"
#include "engine/ffmpeg/cache_io.h"

namespace kxe::ff {

class CacheShare {
public:
    // Listed under `dataPath` until close(): its own descriptor of the file
    // the cache holds (`inode`), so that no reader keeps the cache's lock.
    // Null when the file cannot be opened again as that file.
    static std::shared_ptr<CacheShare> publish(const std::string& dataPath, uint64_t inode, const std::string& url,
                                               int64_t totalSize);
    // The share of the cache file at `dataPath` filled from `url`, while an
    // engine holds it; null otherwise.
    static std::shared_ptr<CacheShare> find(const std::string& dataPath, const std::string& url);
    ~CacheShare();
    CacheShare(const CacheShare&) = delete;
    CacheShare& operator=(const CacheShare&) = delete;

    // The cache's map changed: what it holds now.
    void held(const RangeSet& ranges);
    // The cache goes: what it held stays readable, nothing more comes.
    void close();

    int64_t totalSize() const { return total_; }
    // How long a reader waits for bytes while the cache fetches nothing.
    static constexpr double kIdleWaitSeconds = 1.0;

    // Up to `size` bytes at `pos`, once some are held there: waited for as
    // long as the cache goes on fetching. AVERROR_EOF at the end,
    // AVERROR_EXIT when `stop` says so, AVERROR(EAGAIN) when the cache went,
    // or fetched nothing for kIdleWaitSeconds.
    int read(int64_t pos, uint8_t* buf, int size, const std::function<bool()>& stop);

private:
    CacheShare() = default;

    std::string path_;
    std::string url_;
    int fd_ = -1;
    int64_t total_ = -1;
    std::mutex m_;
    std::condition_variable arrived_;
    RangeSet held_;          // guarded by m_
    uint64_t changes_ = 0;   // guarded by m_: grows with every held()
    bool closed_ = false;    // guarded by m_
};

// A share as a demuxer's AVIOContext (read and seek; never writes), on the
// reading thread. `stop` ends a wait (shutdown).
class CacheShareReader {
public:
    static std::unique_ptr<CacheShareReader> open(std::shared_ptr<CacheShare> share, std::function<bool()> stop);
    AVIOContext* avio() const { return avio_.get(); }
    // Reads that found the bytes not held and the cache not bringing them.
    int64_t misses() const { return misses_.load(); }

private:
    CacheShareReader() = default;
    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seekPacket(void* opaque, int64_t offset, int whence);

    std::shared_ptr<CacheShare> share_;
    std::function<bool()> stop_;
    int64_t pos_ = 0;
    std::atomic<int64_t> misses_{0};
    CustomIoPtr avio_;
};

}  // namespace kxe::ff
