#include "engine/ffmpeg/cache_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/time.h>
}

#include "platform/foundation/log.h"

namespace kxe::ff {

// ---- ranges

void RangeSet::add(int64_t start, int64_t end) {
    if (start < 0 || end <= start) return;
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin()) {
        auto prev = std::prev(it);
        if (prev->second >= start) {
            start = prev->first;
            end = std::max(end, prev->second);
            it = ranges_.erase(prev);
        }
    }
    while (it != ranges_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = ranges_.erase(it);
    }
    ranges_.emplace(start, end);
}

int64_t RangeSet::endOfRangeAt(int64_t pos) const {
    auto it = ranges_.upper_bound(pos);
    if (it == ranges_.begin()) return -1;
    --it;
    return pos < it->second ? it->second : -1;
}

int64_t RangeSet::nextStartAfter(int64_t pos) const {
    auto it = ranges_.upper_bound(pos);
    return it == ranges_.end() ? -1 : it->first;
}

int64_t RangeSet::bytes() const {
    int64_t n = 0;
    for (const auto& [s, e] : ranges_) n += e - s;
    return n;
}

int64_t RangeSet::maxEnd() const { return ranges_.empty() ? 0 : ranges_.rbegin()->second; }

// ---- the map's file form
//   "KXCM" | u32 version | i64 total | u32 url length | url | u32 count |
//   count x (i64 start, i64 end) | u32 CRC-32 of everything before it
// little-endian throughout.

namespace {

constexpr char kMagic[4] = {'K', 'X', 'C', 'M'};
constexpr uint32_t kMaxUrl = 64 * 1024;
constexpr uint32_t kMaxRanges = 1u << 20;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, int64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

uint32_t crc32(const uint8_t* data, size_t size) {
    return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, data, size) ^ UINT32_MAX;
}

struct Reader {
    const uint8_t* p;
    size_t left;
    bool get32(uint32_t* v) {
        if (left < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(p[i]) << (8 * i);
        p += 4;
        left -= 4;
        return true;
    }
    bool get64(int64_t* v) {
        if (left < 8) return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
        *v = static_cast<int64_t>(u);
        p += 8;
        left -= 8;
        return true;
    }
};

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

int64_t now() { return av_gettime_relative(); }

std::string dirname(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeDirs(const std::string& dir) {
    if (dir.empty() || dir == "/") return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!makeDirs(dirname(dir))) return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> serializeCacheMap(const CacheMap& map) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    put32(out, CacheMap::kVersion);
    put64(out, map.totalSize);
    put32(out, static_cast<uint32_t>(map.url.size()));
    out.insert(out.end(), map.url.begin(), map.url.end());
    auto ranges = map.ranges.list();
    put32(out, static_cast<uint32_t>(ranges.size()));
    for (const auto& [s, e] : ranges) {
        put64(out, s);
        put64(out, e);
    }
    put32(out, crc32(out.data(), out.size()));
    return out;
}

bool parseCacheMap(const uint8_t* data, size_t size, CacheMap* out, std::string* why) {
    if (size < 4 + 4 + 8 + 4 + 4 + 4) return fail(why, "too short");
    if (std::memcmp(data, kMagic, 4) != 0) return fail(why, "not a cache map");
    Reader crcAt{data + size - 4, 4};
    uint32_t stored = 0;
    crcAt.get32(&stored);
    if (stored != crc32(data, size - 4)) return fail(why, "checksum mismatch");
    Reader r{data + 4, size - 8};
    uint32_t version = 0, urlLen = 0, count = 0;
    int64_t total = 0;
    if (!r.get32(&version) || version != CacheMap::kVersion) return fail(why, "unknown version");
    if (!r.get64(&total) || total < -1) return fail(why, "bad total size");
    if (!r.get32(&urlLen) || urlLen > kMaxUrl || urlLen > r.left) return fail(why, "bad url");
    std::string url(reinterpret_cast<const char*>(r.p), urlLen);
    r.p += urlLen;
    r.left -= urlLen;
    if (!r.get32(&count) || count > kMaxRanges || r.left != static_cast<size_t>(count) * 16)
        return fail(why, "bad range count");
    CacheMap map;
    map.totalSize = total;
    map.url = std::move(url);
    int64_t lastEnd = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int64_t s = 0, e = 0;
        r.get64(&s);
        r.get64(&e);
        if (s < lastEnd || e <= s) return fail(why, "ranges out of order");
        if (total >= 0 && e > total) return fail(why, "range past the end");
        map.ranges.add(s, e);
        lastEnd = e;
    }
    *out = std::move(map);
    return true;
}

namespace {

// "/a//b" -> "/a/b": doubled separators name the same file.
std::string collapseSlashes(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

bool validCachePaths(const std::string& rawData, const std::string& rawMap, std::string* why) {
    auto check = [&](const std::string& path, const std::string& what) {
        if (path.empty() || path[0] != '/') return fail(why, (what + " is not absolute").c_str());
        if (path.find('\0') != std::string::npos) return fail(why, "NUL in a path");
        if (path.back() == '/') return fail(why, (what + " has no file name").c_str());
        size_t i = 1;
        while (i <= path.size()) {
            size_t j = path.find('/', i);
            if (j == std::string::npos) j = path.size();
            std::string part = path.substr(i, j - i);
            if (part == "." || part == "..") return fail(why, (what + " has a '.' or '..' component").c_str());
            i = j + 1;
        }
        return true;
    };
    const std::string dataPath = collapseSlashes(rawData), mapPath = collapseSlashes(rawMap);
    if (!check(dataPath, "cache file path") || !check(mapPath, "cache map path")) return false;
    std::string folder = dirname(dataPath);
    if (folder != "/") folder += "/";
    if (mapPath.compare(0, folder.size(), folder) != 0) return fail(why, "cache map outside the cache folder");
    if (mapPath == dataPath || mapPath.compare(0, dataPath.size() + 1, dataPath + "/") == 0)
        return fail(why, "cache map inside the cache file");
    return true;
}

// ---- the cache

CacheIo::OpenResult CacheIo::open(const std::string& upstreamUrl, const Config& config,
                                  const AVDictionary* upstreamOptions, AVIOInterruptCB interrupt,
                                  std::function<void()> progress) {
    OpenResult result;
    std::string why;
    if (!validCachePaths(config.dataPath, config.mapPath, &why)) {
        result.refusal = Refusal::BadPath;
        result.message = "cache paths refused: " + why;
        return result;
    }
    if (!makeDirs(dirname(config.dataPath)) || !makeDirs(dirname(config.mapPath))) {
        result.refusal = Refusal::Disk;
        result.message = "cannot create the cache folders: " + std::string(strerror(errno));
        return result;
    }
    int fd = ::open(config.dataPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        result.refusal = Refusal::Disk;
        result.message = "cannot open the cache file: " + std::string(strerror(errno));
        return result;
    }
    // An engine that just ended on this item may still be saving its map:
    // wait for it a little before giving up on the cache.
    const int64_t lockDeadline = now() + static_cast<int64_t>(kLockWaitSeconds * 1e6);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && now() < lockDeadline &&
           !(interrupt.callback && interrupt.callback(interrupt.opaque)))
        av_usleep(10000);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        result.refusal = Refusal::Busy;
        result.message = "cache file in use by another player";
        return result;
    }

    std::unique_ptr<CacheIo> c(new CacheIo());
    c->url_ = upstreamUrl;
    c->config_ = config;
    av_dict_copy(c->upstreamOptions_.addr(), upstreamOptions, 0);
    c->interrupt_ = interrupt;
    c->progress_ = std::move(progress);
    c->fd_ = fd;
    c->map_.url = upstreamUrl;

    if (config.parseMap) {
        int mfd = ::open(config.mapPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (mfd >= 0) {
            std::vector<uint8_t> bytes;
            uint8_t buf[65536];
            ssize_t n;
            while ((n = ::read(mfd, buf, sizeof buf)) > 0 && bytes.size() < (64u << 20)) bytes.insert(bytes.end(), buf, buf + n);
            ::close(mfd);
            CacheMap loaded;
            struct stat st;
            fstat(fd, &st);
            if (!parseCacheMap(bytes.data(), bytes.size(), &loaded, &why)) {
                c->setAside(why);
            } else if (loaded.ranges.maxEnd() > st.st_size) {
                c->setAside("the map claims more than the cache file holds");
            } else if (loaded.url != upstreamUrl) {
                c->setAside("the map is for another address");
            } else {
                c->map_ = std::move(loaded);
            }
        }
    }

    int err = c->openUpstream();
    if (err < 0) {
        if (c->map_.ranges.bytes() == 0 || c->map_.totalSize < 0) {
            result.refusal = Refusal::Upstream;
            result.averror = err;
            result.message = "cannot open " + upstreamUrl + ": " + errorString(err);
            return result;  // nothing held to play offline
        }
        kxp::NSLog("cache: %s unreachable (%s); playing the cached %lld of %lld bytes", upstreamUrl.c_str(),
                   errorString(err).c_str(), static_cast<long long>(c->map_.ranges.bytes()),
                   static_cast<long long>(c->map_.totalSize));
    } else {
        int64_t size = avio_size(c->upstream_.get());
        if (size < 0) {
            // Without a length the cached part could never be replayed
            // offline, and a live stream would fill the disk.
            result.refusal = Refusal::Unsized;
            result.message = "the upstream does not say its length";
            return result;
        }
        if (size >= 0 && c->map_.totalSize >= 0 && size != c->map_.totalSize) {
            kxp::NSLog("cache: %s changed size (%lld, was %lld); rebuilding the cache", upstreamUrl.c_str(),
                       static_cast<long long>(size), static_cast<long long>(c->map_.totalSize));
            c->map_.ranges.clear();
            if (ftruncate(fd, 0) != 0) c->writable_ = false;
            c->dirty_ = true;
        }
        c->map_.totalSize = size;
    }
    c->totalBytes_ = c->map_.totalSize;
    c->cachedBytes_ = c->map_.ranges.bytes();

    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, c.get(), &CacheIo::readPacket, nullptr,
                                                  &CacheIo::seekPacket)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        result.refusal = Refusal::Disk;
        result.message = "out of memory";
        return result;
    }
    c->avio_.reset(io);
    if (c->map_.totalSize < 0) c->avio_->seekable = 0;
    c->lastSave_ = now();
    result.cache = std::move(c);
    return result;
}

CacheIo::~CacheIo() {
    avio_.reset();
    upstream_.reset();
    if (dirty_ && config_.autoSave) saveMap();
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

int CacheIo::openUpstream() {
    Dict opts;
    av_dict_copy(opts.addr(), upstreamOptions_.get(), 0);
    AVIOContext* io = nullptr;
    int err = avio_open2(&io, url_.c_str(), AVIO_FLAG_READ, &interrupt_, opts.addr());
    if (err < 0) {
        lastUpstreamError_ = err;
        lastUpstreamAttempt_ = now();
        return err;
    }
    upstream_.reset(io);
    upstreamPos_ = 0;
    lastUpstreamError_ = 0;
    return 0;
}

void CacheIo::setAside(const std::string& why) {
    std::string aside = config_.mapPath + ".bad";
    kxp::NSLog("cache: map %s set aside as %s (%s); rebuilding the cache", config_.mapPath.c_str(), aside.c_str(),
               why.c_str());
    if (rename(config_.mapPath.c_str(), aside.c_str()) != 0) unlink(config_.mapPath.c_str());
    map_.ranges.clear();
    if (ftruncate(fd_, 0) != 0) writable_ = false;
    dirty_ = true;
}

bool CacheIo::saveMap() {
    if (fd_ < 0) return false;
    // Data first: the map may only claim bytes that are on the disk.
    if (fdatasync(fd_) != 0) return false;
    auto bytes = serializeCacheMap(map_);
    std::string tmp = config_.mapPath + ".new";
    int mfd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (mfd < 0) return false;
    bool ok = writeAll(mfd, bytes.data(), bytes.size()) && fsync(mfd) == 0;
    ::close(mfd);
    if (!ok || rename(tmp.c_str(), config_.mapPath.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    dirty_ = false;
    lastSave_ = now();
    return true;
}

void CacheIo::maybeSave() {
    if (!config_.autoSave || !dirty_) return;
    if (now() - lastSave_ >= static_cast<int64_t>(kSaveIntervalSeconds * 1e6)) saveMap();
}

int CacheIo::readPacket(void* opaque, uint8_t* buf, int size) { return static_cast<CacheIo*>(opaque)->read(buf, size); }

int64_t CacheIo::seekPacket(void* opaque, int64_t offset, int whence) {
    return static_cast<CacheIo*>(opaque)->seek(offset, whence);
}

int CacheIo::read(uint8_t* buf, int size) {
    const int64_t total = map_.totalSize;
    if (total >= 0 && pos_ >= total) return AVERROR_EOF;
    if (size <= 0) return 0;

    int64_t held = map_.ranges.endOfRangeAt(pos_);
    if (held > pos_) {
        size_t want = static_cast<size_t>(std::min<int64_t>(size, held - pos_));
        ssize_t n;
        do {
            n = pread(fd_, buf, want, pos_);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            pos_ += n;
            if (progress_) progress_();
            return static_cast<int>(n);
        }
        // The file lost what the map claims (truncated behind our back):
        // forget it and fetch from the upstream.
        kxp::NSLog("cache: cache file shorter than its map at %lld; refetching", static_cast<long long>(pos_));
        map_.ranges.clear();
        cachedBytes_ = 0;
        dirty_ = true;
    }

    if (!upstream_) {
        // Offline: try again, but not more than once a second.
        if (lastUpstreamError_ < 0 && now() - lastUpstreamAttempt_ < 1000000) return lastUpstreamError_;
        int err = openUpstream();
        if (err < 0) return err;
    }
    if (upstreamPos_ != pos_) {
        int64_t r = avio_seek(upstream_.get(), pos_, SEEK_SET);
        if (r < 0) {
            lastUpstreamError_ = static_cast<int>(r);
            return static_cast<int>(r);
        }
        upstreamPos_ = pos_;
    }
    int64_t limit = size;
    int64_t next = map_.ranges.nextStartAfter(pos_);
    if (next > pos_) limit = std::min<int64_t>(limit, next - pos_);
    int n = avio_read_partial(upstream_.get(), buf, static_cast<int>(limit));
    if (n < 0) {
        if (n != AVERROR_EOF) lastUpstreamError_ = n;
        return n;
    }
    if (n == 0) return AVERROR_EOF;  // a read callback never answers 0
    if (writable_) {
        ssize_t w;
        size_t done = 0;
        while (done < static_cast<size_t>(n)) {
            w = pwrite(fd_, buf + done, static_cast<size_t>(n) - done, pos_ + static_cast<int64_t>(done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        if (done == static_cast<size_t>(n)) {
            map_.ranges.add(pos_, pos_ + n);
            cachedBytes_ = map_.ranges.bytes();
            dirty_ = true;
        } else {
            kxp::NSLog("cache: cannot write the cache file (%s); playing on uncached", strerror(errno));
            writable_ = false;
        }
    }
    pos_ += n;
    upstreamPos_ += n;
    if (progress_) progress_();
    maybeSave();
    return n;
}

int64_t CacheIo::seek(int64_t offset, int whence) {
    const int64_t total = map_.totalSize;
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
