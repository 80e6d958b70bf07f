#include "engine/ffmpeg/cache_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/time.h>
}

#include "engine/ffmpeg/cache_share.h"
#include "engine/ffmpeg/http_headers.h"
#include "engine/ffmpeg/network_io.h"
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

int64_t now() { return av_gettime_relative(); }

std::string dirname(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `dir` and its parents. On failure `why` names the folder and the
// reason ("... is not a folder" when a file stands in the way).
bool makeDirs(const std::string& dir, std::string* why) {
    if (dir.empty() || dir == "/") return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *why = dir + " is not a folder";
        return false;
    }
    if (errno != ENOENT) {
        *why = dir + ": " + strerror(errno);
        return false;
    }
    if (!makeDirs(dirname(dir), why)) return false;
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    *why = dir + ": " + strerror(errno);
    return false;
}

// Whether a file may grow to `end` bytes: writing past the soft file-size
// limit would raise SIGXFSZ, whose default action ends the process.
bool withinFileSizeLimit(int64_t end) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_FSIZE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return true;
    return end <= static_cast<int64_t>(rl.rlim_cur);
}

// Where, in [start, end), the data file has a hole (its bytes were lost and
// read as zeros), or -1. File systems without hole reporting answer none.
int64_t holeIn(int fd, int64_t start, int64_t end) {
    off_t hole = lseek(fd, start, SEEK_HOLE);
    return hole >= 0 && hole < end ? hole : -1;
}

// Takes the data file's lock, waiting up to `waitUs` for an engine that is
// letting go of it: woken by each close of the file, not by polling.
bool lockDataFile(int fd, const std::string& path, int64_t waitUs, AVIOInterruptCB interrupt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    bool locked = false;
    const int64_t deadline = now() + waitUs;
    if (inotify_add_watch(watch, path.c_str(), IN_CLOSE) >= 0) {
        while (!(locked = flock(fd, LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK) {
            const int64_t left = deadline - now();
            if (left <= 0 || (interrupt.callback && interrupt.callback(interrupt.opaque))) break;
            pollfd p{watch, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>((left + 999) / 1000)) > 0) {
                char events[4096];
                while (::read(watch, events, sizeof events) > 0) {
                }
            }
        }
    }
    ::close(watch);
    return locked;
}

}  // namespace

// ---- the cache

// The data file, made if need be, locked; -1 with `result` filled in when
// the cache cannot be used.
int CacheIo::openDataFile(const Config& config, AVIOInterruptCB interrupt, OpenResult* result) {
    std::string why;
    if (!validCachePaths(config.dataPath, config.mapPath, &why)) {
        result->refusal = Refusal::BadPath;
        result->message = "cache paths refused: " + why;
        return -1;
    }
    if (!makeDirs(dirname(config.dataPath), &why) || !makeDirs(dirname(config.mapPath), &why)) {
        result->refusal = Refusal::Disk;
        result->message = "cannot create the cache folder: " + why;
        return -1;
    }
    int fd = ::open(config.dataPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        result->refusal = Refusal::Disk;
        result->message = "cannot open the cache file " + config.dataPath + ": " + strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result->refusal = Refusal::Disk;
        result->message = "the cache file " + config.dataPath + " is not a regular file";
        return -1;
    }
    // An engine that just ended on this item may still be saving its map.
    if (!lockDataFile(fd, config.dataPath, static_cast<int64_t>(kLockWaitSeconds * 1e6), interrupt)) {
        ::close(fd);
        result->refusal = Refusal::Busy;
        result->message = "cache file in use by another player";
        return -1;
    }
    return fd;
}

CacheIo::OpenResult CacheIo::open(const std::string& upstreamUrl, const Config& config,
                                  const AVDictionary* upstreamOptions, AVIOInterruptCB interrupt,
                                  std::function<void()> progress) {
    OpenResult result;
    const int fd = openDataFile(config, interrupt, &result);
    if (fd < 0) return result;
    struct stat st;
    fstat(fd, &st);

    std::unique_ptr<CacheIo> c(new CacheIo());
    c->url_ = upstreamUrl;
    c->config_ = config;
    av_dict_copy(c->upstreamOptions_.addr(), upstreamOptions, 0);
    c->interrupt_ = interrupt;
    c->progress_ = std::move(progress);
    c->fd_ = fd;
    c->dataDev_ = st.st_dev;
    c->map_.url = upstreamUrl;
    c->map_.dataInode = st.st_ino;
    c->written_ = st.st_size;
    if (config.parseMap) c->loadMap();

    int err = c->openUpstream();
    if (err < 0) {
        if (c->map_.ranges.bytes() == 0 || c->map_.totalSize < 0) {
            result.refusal = Refusal::Upstream;
            result.averror = err;
            result.message = err == kErrorCertificateRefused && !c->upstreamWhy_.empty()
                                 ? c->upstreamWhy_
                                 : "cannot open " + upstreamUrl + ": " +
                                       (c->upstreamWhy_.empty() ? errorString(err) : c->upstreamWhy_);
            return result;  // nothing held to play offline
        }
        kxp::NSLog("cache: %s unreachable (%s); playing the cached %lld of %lld bytes", upstreamUrl.c_str(),
                   errorString(err).c_str(), static_cast<long long>(c->map_.ranges.bytes()),
                   static_cast<long long>(c->map_.totalSize));
    } else {
        int64_t size = avio_size(c->upstreamIo());
        if (size < 0) {
            // Without a length the cached part could never be replayed
            // offline, and a live stream would fill the disk.
            result.refusal = Refusal::Unsized;
            result.message = "the upstream does not say its length";
            return result;
        }
        c->checkUpstream(size);
    }
    c->totalBytes_ = c->map_.totalSize;
    c->cachedBytes_ = c->map_.ranges.bytes();

    if (!c->makeAvio()) {
        result.refusal = Refusal::Disk;
        result.message = "out of memory";
        return result;
    }
    c->lastSave_ = now();
    c->share_ = CacheShare::publish(config.dataPath, c->map_.dataInode, upstreamUrl, c->map_.totalSize);
    c->shareHeld();
    if (config.autoSave) c->saver_ = std::thread([raw = c.get()] { raw->saverLoop(); });
    result.cache = std::move(c);
    return result;
}

void CacheIo::shareHeld() {
    if (share_) share_->held(map_.ranges);
}

bool CacheIo::makeAvio() {
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, this, &CacheIo::readPacket, nullptr,
                                                  &CacheIo::seekPacket)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        return false;
    }
    avio_.reset(io);
    if (map_.totalSize < 0) avio_->seekable = 0;
    return true;
}

CacheIo::~CacheIo() {
    if (share_) share_->close();
    if (saver_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        wake_.notify_all();
        saver_.join();
    }
    avio_.reset();
    closeUpstream();
    bool dirty;
    {
        std::lock_guard<std::mutex> lock(mu_);
        dirty = dirty_;
    }
    if (dirty && config_.autoSave) saveMap();
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

// At open, before any other thread runs.
void CacheIo::loadMap() {
    int mfd = ::open(config_.mapPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (mfd < 0) return;
    struct stat mst;
    if (fstat(mfd, &mst) != 0 || !S_ISREG(mst.st_mode)) {
        // Not ours to move: the map will not be saved over it either.
        kxp::NSLog("cache: the cache map %s is not a file; the cache will not outlive this play", config_.mapPath.c_str());
        ::close(mfd);
        return;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    ssize_t n;
    while ((n = ::read(mfd, buf, sizeof buf)) > 0 && bytes.size() < (64u << 20)) bytes.insert(bytes.end(), buf, buf + n);
    ::close(mfd);
    CacheMap loaded;
    std::string why;
    struct stat st;
    if (fstat(fd_, &st) != 0) st.st_size = 0;
    if (!parseCacheMap(bytes.data(), bytes.size(), &loaded, &why)) return setAside(why);
    if (loaded.url != url_) return setAside("the map is for another address");
    if (loaded.dataInode != map_.dataInode) return setAside("the map describes another cache file");
    if (loaded.ranges.maxEnd() > st.st_size) return setAside("the map claims more than the cache file holds");
    for (const auto& [s, e] : loaded.ranges.list())
        if (holeIn(fd_, s, e) >= 0) return setAside("the cache file lost bytes the map claims");
    map_ = std::move(loaded);
}

void CacheIo::setAside(const std::string& why) {
    std::string aside = config_.mapPath + ".bad";
    kxp::NSLog("cache: map %s set aside as %s (%s); rebuilding the cache", config_.mapPath.c_str(), aside.c_str(),
               why.c_str());
    if (rename(config_.mapPath.c_str(), aside.c_str()) != 0) unlink(config_.mapPath.c_str());
    map_.ranges.clear();
    if (ftruncate(fd_, 0) != 0) writable_ = false;
    written_ = 0;
    dirty_ = true;
}

// Whether the upstream still is the item the map was filled from; `change`
// says what differs.
bool CacheIo::sameUpstream(int64_t size, const UpstreamValidators& v, std::string* change) const {
    if (map_.totalSize >= 0 && size != map_.totalSize)
        *change = "length " + std::to_string(size) + ", was " + std::to_string(map_.totalSize);
    else if (!v.known && !(map_.etag.empty() && map_.lastModified.empty()))
        *change = "its validators could not be checked";
    else if (v.known && map_.etag != v.etag)
        *change = "ETag " + v.etag + ", was " + map_.etag;
    else if (v.known && map_.lastModified != v.lastModified)
        *change = "Last-Modified " + v.lastModified + ", was " + map_.lastModified;
    return change->empty();
}

// At open: drops what is held when the upstream is no longer the item it
// was filled from, and records what the upstream says now.
void CacheIo::checkUpstream(int64_t size) {
    const UpstreamValidators v = upstreamValidators();
    std::string change;
    const bool same = sameUpstream(size, v, &change);
    if (!same && map_.ranges.count() > 0) {
        kxp::NSLog("cache: %s changed (%s); rebuilding the cache", url_.c_str(), change.c_str());
        map_.ranges.clear();
        if (ftruncate(fd_, 0) != 0) writable_ = false;
        written_ = 0;
    }
    if (!same) dirty_ = true;
    map_.totalSize = size;
    map_.etag = v.etag;
    map_.lastModified = v.lastModified;
    validated_ = true;
}

// The upstream is back after an offline start. If it is another item now,
// what was served from the cache cannot be joined to it: the cache is
// dropped and this play ends; the next one starts afresh.
int CacheIo::revalidate() {
    if (validated_) return 0;
    const int64_t size = avio_size(upstreamIo());
    const UpstreamValidators v = upstreamValidators();
    std::lock_guard<std::mutex> lock(mu_);
    std::string change;
    validated_ = true;
    if (sameUpstream(size, v, &change)) return 0;
    kxp::NSLog("cache: %s changed while its cached part played (%s); dropping the cache", url_.c_str(), change.c_str());
    map_.ranges.clear();
    if (ftruncate(fd_, 0) != 0) writable_ = false;
    written_ = 0;
    ++generation_;
    shareHeld();
    dirty_ = true;
    cachedBytes_ = 0;
    writable_ = false;
    replaced_ = true;
    closeUpstream();
    return AVERROR(ESTALE);
}

// A network upstream's first request already asked for them.
UpstreamValidators CacheIo::upstreamValidators() const {
    return net_ ? net_->validators() : probeValidators(url_, upstreamOptions_.get(), interrupt_);
}

AVIOContext* CacheIo::upstreamIo() const { return net_ ? net_->avio() : upstream_.get(); }

void CacheIo::closeUpstream() {
    upstream_.reset();
    net_.reset();
}

std::string CacheIo::upstreamDetail() const {
    if (!lumpsStatuses(lastUpstreamError_)) return "";
    return net_ ? net_->failureDetail() : upstreamWhy_;
}

int CacheIo::openUpstream() {
    int err = 0;
    if (config_.networkUpstream) {
        upstreamWhy_.clear();
        net_ = NetworkIo::open(url_, upstreamOptions_.get(), interrupt_, config_.reconnect, &err, &upstreamWhy_);
        if (net_ && !net_->answeredHttp()) {
            net_.reset();
            err = AVERROR_HTTP_SERVER_ERROR;  // a reply without an HTTP status line
        }
    } else {
        Dict opts;
        av_dict_copy(opts.addr(), upstreamOptions_.get(), 0);
        AVIOContext* io = nullptr;
        err = avio_open2(&io, url_.c_str(), AVIO_FLAG_READ, &interrupt_, opts.addr());
        if (err >= 0) upstream_.reset(io);
    }
    if (err < 0 || !upstreamIo()) {
        lastUpstreamError_ = err < 0 ? err : AVERROR(EIO);
        lastUpstreamAttempt_ = now();
        return lastUpstreamError_;
    }
    upstreamPos_ = 0;
    lastUpstreamError_ = 0;
    return 0;
}

// Forgets what the data file no longer holds: everything past its end, and
// every hole (bytes lost and read back as zeros). Caller holds mu_.
void CacheIo::reconcile() {
    struct stat st;
    if (fstat(fd_, &st) != 0) return;
    const int64_t before = map_.ranges.bytes();
    map_.ranges.remove(st.st_size, INT64_MAX);
    for (const auto& [s, e] : map_.ranges.list()) {
        int64_t at = s;
        while (at < e) {
            const int64_t hole = holeIn(fd_, at, e);
            if (hole < 0) break;
            const off_t data = lseek(fd_, hole, SEEK_DATA);
            const int64_t holeEnd = data < 0 ? e : std::min<int64_t>(data, e);
            map_.ranges.remove(hole, holeEnd);
            at = holeEnd;
        }
    }
    written_ = st.st_size;
    const int64_t lost = before - map_.ranges.bytes();
    if (lost <= 0) return;
    kxp::NSLog("cache: the cache file %s lost %lld bytes its map held; fetching them again", config_.dataPath.c_str(),
               static_cast<long long>(lost));
    ++generation_;
    shareHeld();
    dirty_ = true;
    cachedBytes_ = map_.ranges.bytes();
}

// Whether the data file still is the one at its path; if so, forgets what
// it lost. Caller holds mu_.
bool CacheIo::checkDataFile() {
    struct stat at;
    if (lstat(config_.dataPath.c_str(), &at) != 0 || at.st_dev != dataDev_ || at.st_ino != map_.dataInode) {
        if (!detached_) {
            kxp::NSLog("cache: the cache file %s was replaced or removed; no longer caching %s",
                       config_.dataPath.c_str(), url_.c_str());
        }
        detached_ = true;
        writable_ = false;
        return false;
    }
    reconcile();
    return true;
}

// Caller holds mu_.
void CacheIo::stopCaching(const std::string& why) {
    if (!writable_) return;
    writable_ = false;
    kxp::NSLog("cache: cannot write the cache file %s (%s); playing on uncached", config_.dataPath.c_str(), why.c_str());
}

bool CacheIo::saveMap() {
    std::lock_guard<std::mutex> saving(saveMu_);
    if (fd_ < 0) return false;
    CacheMap snapshot;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (detached_) return false;
        snapshot = map_;
        generation = generation_;
    }
    // Data first: the map may only claim bytes that are on the disk, and
    // only those the data file still holds.
    bool ok = fdatasync(fd_) == 0;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(mu_);
        ok = ok && checkDataFile();
        if (ok && generation != generation_) {
            RangeSet kept;
            for (const auto& [s, e] : snapshot.ranges.list()) {
                for (const auto& [cs, ce] : map_.ranges.list())
                    if (cs < e && ce > s) kept.add(std::max(s, cs), std::min(e, ce));
            }
            snapshot.ranges = kept;
        }
        if (ok) bytes = serializeCacheMap(snapshot);
        ok = ok && withinFileSizeLimit(static_cast<int64_t>(bytes.size()));
        lastSave_ = now();  // a failing save is retried an interval later, not at once
    }
    if (ok) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        ok = kxp::writeFileAtomically(config_.mapPath, text, kxp::AtomicReplace::Replace, 0644) == 0;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (ok && generation == generation_) dirty_ = false;
    return ok;
}

// Saves the map an interval after it turned dirty: woken by the write that
// dirtied it, asleep until the save is due, so a stalled upstream does not
// hold back what was already written.
void CacheIo::saverLoop() {
    const int64_t interval = static_cast<int64_t>(kSaveIntervalSeconds * 1e6);
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
        if (!dirty_ || detached_) {
            wake_.wait(lock);
            continue;
        }
        const int64_t left = lastSave_ + interval - now();
        if (left > 0) {
            wake_.wait_for(lock, std::chrono::microseconds(left));
            continue;
        }
        lock.unlock();
        saveMap();
        lock.lock();
    }
}

int CacheIo::readPacket(void* opaque, uint8_t* buf, int size) { return static_cast<CacheIo*>(opaque)->read(buf, size); }

int64_t CacheIo::seekPacket(void* opaque, int64_t offset, int whence) {
    return static_cast<CacheIo*>(opaque)->seek(offset, whence);
}

// Serves held bytes at pos_, or 0 when the data file turned out to have
// lost them (they are then forgotten and fetched).
int CacheIo::readHeld(uint8_t* buf, int64_t want) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        struct stat st;
        if (fstat(fd_, &st) != 0 || st.st_size < written_ || holeIn(fd_, pos_, pos_ + want) >= 0) {
            reconcile();
            const int64_t held = map_.ranges.endOfRangeAt(pos_);
            if (held <= pos_) return 0;
            want = std::min(want, held - pos_);
        }
    }
    ssize_t n;
    do {
        n = pread(fd_, buf, static_cast<size_t>(want), pos_);
    } while (n < 0 && errno == EINTR);
    if (n > 0) return static_cast<int>(n);
    std::lock_guard<std::mutex> lock(mu_);
    kxp::NSLog("cache: cannot read the cache file at %lld (%s); fetching from the upstream",
               static_cast<long long>(pos_), n < 0 ? strerror(errno) : "end of file");
    map_.ranges.remove(pos_, pos_ + want);
    ++generation_;
    shareHeld();
    dirty_ = true;
    cachedBytes_ = map_.ranges.bytes();
    return 0;
}

// Writes fetched bytes at pos_ and records them; any failure stops caching.
void CacheIo::storeFetched(const uint8_t* buf, int n) {
    const int64_t at = pos_, end = pos_ + n;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!writable_) return;
        if (!withinFileSizeLimit(end)) return stopCaching("it would pass the file-size limit");
        struct stat st;
        if (fstat(fd_, &st) != 0 || st.st_size < written_) reconcile();
    }
    size_t done = 0;
    int err = 0;
    while (done < static_cast<size_t>(n)) {
        const size_t left = static_cast<size_t>(n) - done;
        const off_t offset = static_cast<off_t>(at + static_cast<int64_t>(done));
        ssize_t w = config_.pwrite ? config_.pwrite(fd_, buf + done, left, offset) : ::pwrite(fd_, buf + done, left, offset);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(w);
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (done < static_cast<size_t>(n)) return stopCaching(strerror(err));
    map_.ranges.add(at, end);
    written_ = std::max(written_, end);
    ++generation_;
    shareHeld();
    cachedBytes_ = map_.ranges.bytes();
    if (!dirty_) {
        dirty_ = true;
        wake_.notify_one();
    }
}

int CacheIo::read(uint8_t* buf, int size) {
    const int64_t total = totalBytes_.load();
    if (total >= 0 && pos_ >= total) return AVERROR_EOF;
    if (size <= 0) return 0;

    int64_t held;
    {
        std::lock_guard<std::mutex> lock(mu_);
        held = map_.ranges.endOfRangeAt(pos_);
    }
    if (held > pos_) {
        int n = readHeld(buf, std::min<int64_t>(size, held - pos_));
        if (n > 0) {
            hits_.fetch_add(1, std::memory_order_relaxed);
            pos_ += n;
            if (progress_) progress_();
            return n;
        }
    }

    if (replaced_) return AVERROR(ESTALE);
    if (!upstreamIo()) {
        // Offline: try again, but not more than once a second.
        if (lastUpstreamError_ < 0 && now() - lastUpstreamAttempt_ < 1000000) return lastUpstreamError_;
        int err = openUpstream();
        if (err < 0) return err;
        if ((err = revalidate()) < 0) return err;
    }
    if (upstreamPos_ != pos_) {
        int64_t r = avio_seek(upstreamIo(), pos_, SEEK_SET);
        if (r < 0) {
            lastUpstreamError_ = static_cast<int>(r);
            return static_cast<int>(r);
        }
        upstreamPos_ = pos_;
    }
    int64_t limit = size;
    int64_t next;
    {
        std::lock_guard<std::mutex> lock(mu_);
        next = map_.ranges.nextStartAfter(pos_);
    }
    if (next > pos_) limit = std::min<int64_t>(limit, next - pos_);
    int n = avio_read_partial(upstreamIo(), buf, static_cast<int>(limit));
    if (n < 0) {
        if (n != AVERROR_EOF) lastUpstreamError_ = n;
        return n;
    }
    if (n == 0) return AVERROR_EOF;  // a read callback never answers 0
    storeFetched(buf, n);
    misses_.fetch_add(1, std::memory_order_relaxed);
    pos_ += n;
    upstreamPos_ += n;
    if (progress_) progress_();
    return n;
}

int64_t CacheIo::seek(int64_t offset, int whence) {
    const int64_t total = totalBytes_.load();
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return total >= 0 ? total : AVERROR(ENOSYS);
    int64_t target;
    switch (whence) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = pos_ + offset; break;
        case SEEK_END:
            if (total < 0) return AVERROR(ENOSYS);
            target = total + offset;
            break;
        default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    pos_ = target;
    return pos_;
}

}  // namespace kxe::ff
