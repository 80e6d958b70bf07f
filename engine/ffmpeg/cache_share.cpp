/*
 * Lets readers in the same process follow a cache file while it is being filled. publish lists a
 * share by path, and find hands it to a reader that names the same path and url. held replaces the
 * share's copy of the ranges and wakes waiting reads, which then take the bytes from the file
 * through the share's own descriptor. Each CacheShareReader adds a position and an AVIOContext on
 * top. close delists the share and ends waits, but the descriptor lives until the last holder lets
 * go.
 */
#include "engine/ffmpeg/cache_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>

namespace kxe::ff {

namespace {

// How often a reader waiting for bytes looks at its interruption.
constexpr auto kWaitStep = std::chrono::milliseconds(20);

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Guarded by registryMutex(): the shares of the cache files held now.
std::map<std::string, std::weak_ptr<CacheShare>>& registry() {
    static std::map<std::string, std::weak_ptr<CacheShare>> r;
    return r;
}

}  // namespace

std::shared_ptr<CacheShare> CacheShare::publish(const std::string& dataPath, uint64_t inode, const std::string& url,
                                                int64_t totalSize) {
    const int fd = ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The path may name another file by now; the inode tells.
    if (fstat(fd, &st) != 0 || uint64_t(st.st_ino) != inode) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<CacheShare> share(new CacheShare());
    share->path_ = dataPath;
    share->url_ = url;
    share->fd_ = fd;
    share->total_ = totalSize;
    std::lock_guard<std::mutex> lock(registryMutex());
    // The listing is a weak pointer, so it alone keeps no descriptor open. A new share for the
    // same path takes the old one's place.
    registry()[dataPath] = share;
    return share;
}

std::shared_ptr<CacheShare> CacheShare::find(const std::string& dataPath, const std::string& url) {
    std::lock_guard<std::mutex> lock(registryMutex());
    const auto it = registry().find(dataPath);
    auto share = it != registry().end() ? it->second.lock() : nullptr;
    return share && share->url_ == url ? share : nullptr;
}

CacheShare::~CacheShare() {
    if (fd_ >= 0) ::close(fd_);
}

void CacheShare::held(const RangeSet& ranges) {
    {
        std::lock_guard<std::mutex> lock(m_);
        held_ = ranges;
        // Grows even when the ranges are unchanged, so each call restarts a waiting reader's idle
        // time.
        ++changes_;
    }
    arrived_.notify_all();
}

void CacheShare::close() {
    {
        std::lock_guard<std::mutex> registryLock(registryMutex());
        const auto it = registry().find(path_);
        // A later publish may have put another share under this path; that one stays listed.
        if (it != registry().end() && it->second.lock().get() == this) registry().erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
    }
    arrived_.notify_all();
}

int CacheShare::read(int64_t pos, uint8_t* buf, int size, const std::function<bool()>& stop) {
    if (total_ >= 0 && pos >= total_) return AVERROR_EOF;
    if (size <= 0) return 0;
    const auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kIdleWaitSeconds));
    int64_t end;
    {
        std::unique_lock<std::mutex> lock(m_);
        uint64_t seen = changes_;
        auto deadline = std::chrono::steady_clock::now() + idle;
        // Held bytes are returned even after close. `stop` runs with m_ locked, so it must not
        // call back into this share's held, close or read.
        while ((end = held_.endOfRangeAt(pos)) <= pos) {
            if (closed_) return AVERROR(EAGAIN);
            if (stop && stop()) return AVERROR_EXIT;
            const auto now = std::chrono::steady_clock::now();
            if (changes_ != seen) {
                seen = changes_;
                // Any change to what is held moves the deadline, not just bytes at `pos`: one seen
                // 0.9 s into the wait lets it run to about 1.9 s.
                deadline = now + idle;
            } else if (now >= deadline) {
                return AVERROR(EAGAIN);
            }
            // Only held and close signal arrived_, so the wait is cut into steps to notice `stop`
            // turning true.
            arrived_.wait_for(lock, kWaitStep);
        }
    }
    ssize_t n;
    do {
        // Stops at the end of the held range: at 90 in a range ending at 100, a size of 64 reads
        // at most 10 bytes.
        n = pread(fd_, buf, size_t(std::min<int64_t>(size, end - pos)), pos);
    } while (n < 0 && errno == EINTR);
    // Shorter than the map says: the cache finds out and fetches them again.
    if (n <= 0) return n < 0 ? AVERROR(errno) : AVERROR(EAGAIN);
    return int(n);
}

std::unique_ptr<CacheShareReader> CacheShareReader::open(std::shared_ptr<CacheShare> share, std::function<bool()> stop) {
    if (!share) return nullptr;
    std::unique_ptr<CacheShareReader> r(new CacheShareReader());
    r->share_ = std::move(share);
    r->stop_ = std::move(stop);
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    // The context keeps the raw address of the reader, which stays put when the unique_ptr is
    // moved.
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, r.get(), &CacheShareReader::readPacket,
                                                  nullptr, &CacheShareReader::seekPacket)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        return nullptr;
    }
    r->avio_.reset(io);
    return r;
}

int CacheShareReader::readPacket(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<CacheShareReader*>(opaque);
    const int n = r->share_->read(r->pos_, buf, size, r->stop_);
    if (n > 0) r->pos_ += n;
    if (n == AVERROR(EAGAIN)) r->misses_++;
    return n;
}

int64_t CacheShareReader::seekPacket(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<CacheShareReader*>(opaque);
    const int64_t total = r->share_->totalSize();
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return total >= 0 ? total : AVERROR(ENOSYS);
    int64_t to = offset;
    if (whence == SEEK_CUR) to = r->pos_ + offset;
    else if (whence == SEEK_END) to = total >= 0 ? total + offset : -1;
    else if (whence != SEEK_SET) return AVERROR(EINVAL);
    if (to < 0) return AVERROR(EINVAL);
    // Only the position moves. One past a known end is accepted, and the next read there gives
    // AVERROR_EOF.
    r->pos_ = to;
    return to;
}

}  // namespace kxe::ff
