// The disk cache's map: the held byte ranges, their file form, and the
// cache paths' checks.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/crc.h>
}

#include "engine/ffmpeg/cache_io.h"

namespace kxe::ff {

// ---- ranges

void RangeSet::add(int64_t start, int64_t end) {
    if (start < 0 || end <= start) return;
    // The ranges are disjoint, so only the one just before this position can hold or touch
    // `start`.
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin()) {
        auto prev = std::prev(it);
        // Touching counts as overlapping, so that a run of bytes is one range. With [0,10) and
        // [20,30) held, add(10, 20) first takes in [0,10), then [20,30), as its start is not past
        // 20, and leaves [0,30).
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

// Cuts the bytes out, splitting a range where needed: remove(30, 50) on [0,100) leaves [0,30) and
// [50,100).
void RangeSet::remove(int64_t start, int64_t end) {
    if (end <= start) return;
    auto it = ranges_.upper_bound(start);
    // The range before may reach past `start`; one that ends at or before it is skipped in the
    // loop.
    if (it != ranges_.begin()) --it;
    while (it != ranges_.end() && it->first < end) {
        const int64_t s = it->first, e = it->second;
        if (e <= start) {
            ++it;
            continue;
        }
        it = ranges_.erase(it);
        if (s < start) ranges_.emplace(s, start);
        // The tail begins at `end`, so the loop stops on it instead of cutting it again.
        if (e > end) it = ranges_.emplace(end, e).first;
    }
}

// Ends are exclusive: with [0,10) held, 9 gives 10 and 10 gives -1.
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

// ---- the map's file form, version 2
//   "KXCM" | u32 version | i64 total | str url | str etag | str last-modified |
//   u64 data inode | u32 count | count x (i64 start, i64 end) | u32 CRC-32 of
//   everything before it
// str: u32 length, bytes. Little-endian throughout. Version 1 had no
// validators and no inode: it cannot say whether it still describes the
// item, so it is refused like a damaged map.

namespace {

constexpr char kMagic[4] = {'K', 'X', 'C', 'M'};
constexpr uint32_t kMaxText = 64 * 1024;
constexpr uint32_t kMaxRanges = 1u << 20;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putText(std::vector<uint8_t>& out, const std::string& text) {
    put32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// av_crc by itself neither starts from all ones nor inverts its result; both are needed for the
// usual CRC-32.
uint32_t crc32(const uint8_t* data, size_t size) {
    return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, data, size) ^ UINT32_MAX;
}

// A cursor over the map's bytes. Each get checks `left` before it touches `p`; after a failed one
// the caller gives up, so the cursor is not wound back.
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
    bool get64(uint64_t* v) {
        if (left < 8) return false;
        *v = 0;
        for (int i = 0; i < 8; ++i) *v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += 8;
        left -= 8;
        return true;
    }
    bool getText(std::string* text) {
        uint32_t n = 0;
        if (!get32(&n) || n > kMaxText || n > left) return false;
        text->assign(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return true;
    }
};

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

std::string dirname(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The order of fields must match parseCacheMap's reads. An unknown total of -1 goes out as all one
// bits and comes back as -1 through the cast.
std::vector<uint8_t> serializeCacheMap(const CacheMap& map) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    put32(out, CacheMap::kVersion);
    put64(out, static_cast<uint64_t>(map.totalSize));
    putText(out, map.url);
    putText(out, map.etag);
    putText(out, map.lastModified);
    put64(out, map.dataInode);
    auto ranges = map.ranges.list();
    put32(out, static_cast<uint32_t>(ranges.size()));
    for (const auto& [s, e] : ranges) {
        put64(out, static_cast<uint64_t>(s));
        put64(out, static_cast<uint64_t>(e));
    }
    put32(out, crc32(out.data(), out.size()));
    return out;
}

// Fills a local map and moves it to `out` only after the last check, so a refused map leaves `out`
// as it was.
bool parseCacheMap(const uint8_t* data, size_t size, CacheMap* out, std::string* why) {
    // Room for magic, version and checksum; below, size - 4 and size - 8 rely on it not to wrap
    // around.
    if (size < 4 + 4 + 4) return fail(why, "too short");
    if (std::memcmp(data, kMagic, 4) != 0) return fail(why, "not a cache map");
    Reader crcAt{data + size - 4, 4};
    uint32_t stored = 0;
    crcAt.get32(&stored);
    if (stored != crc32(data, size - 4)) return fail(why, "checksum mismatch");
    Reader r{data + 4, size - 8};
    uint32_t version = 0, count = 0;
    uint64_t total = 0;
    if (!r.get32(&version) || version != CacheMap::kVersion) return fail(why, "unknown version");
    CacheMap map;
    if (!r.get64(&total) || static_cast<int64_t>(total) < -1) return fail(why, "bad total size");
    map.totalSize = static_cast<int64_t>(total);
    if (!r.getText(&map.url)) return fail(why, "bad url");
    if (!r.getText(&map.etag) || !r.getText(&map.lastModified)) return fail(why, "bad validators");
    if (!r.get64(&map.dataInode)) return fail(why, "too short");
    // What is left must be exactly 16 bytes a range. That lets the loop ignore get64's results,
    // and the cap on count keeps the product from overflowing.
    if (!r.get32(&count) || count > kMaxRanges || r.left != static_cast<size_t>(count) * 16)
        return fail(why, "bad range count");
    int64_t lastEnd = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t us = 0, ue = 0;
        r.get64(&us);
        r.get64(&ue);
        const int64_t s = static_cast<int64_t>(us), e = static_cast<int64_t>(ue);
        // `lastEnd` starts at 0, which also refuses a negative first start. A range may begin
        // right where the last one ended; add then joins the two.
        if (s < lastEnd || e <= s) return fail(why, "ranges out of order");
        if (map.totalSize >= 0 && e > map.totalSize) return fail(why, "range past the end");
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
        // C calls would end the path at the NUL and so open another file than the one checked
        // here.
        if (path.find('\0') != std::string::npos) return fail(why, "NUL in a path");
        if (path.back() == '/') return fail(why, (what + " has no file name").c_str());
        size_t i = 1;
        // Compares whole components, so a name like a..b passes while /a/../b is refused at its
        // second part.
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
    // The trailing slash keeps a sibling out: for /cache/a.bin the folder is /cache/, which
    // /cache2/a.map does not begin with. A map in a subfolder passes.
    std::string folder = dirname(dataPath);
    if (folder != "/") folder += "/";
    if (mapPath.compare(0, folder.size(), folder) != 0) return fail(why, "cache map outside the cache folder");
    // Refuses one path for both, and a map that would need the data file to be a folder. Data
    // inside the map is already excluded: the map lies below the data file's folder, so it cannot
    // be a parent of the data file.
    if (mapPath == dataPath || mapPath.compare(0, dataPath.size() + 1, dataPath + "/") == 0)
        return fail(why, "cache map inside the cache file");
    return true;
}

}  // namespace kxe::ff
