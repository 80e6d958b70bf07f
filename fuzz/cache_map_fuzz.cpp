// libFuzzer target for the disk cache's map parser: nothing it is given may
// crash it or read out of bounds, and whatever it accepts must be a sound
// map that survives a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/ffmpeg/cache_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kxe::ff::CacheMap map;
    std::string why;
    if (!kxe::ff::parseCacheMap(data, size, &map, &why)) return 0;

    int64_t last = 0;
    for (const auto& [start, end] : map.ranges.list()) {
        if (start < last || end <= start) std::abort();
        if (map.totalSize >= 0 && end > map.totalSize) std::abort();
        last = end;
    }
    auto bytes = kxe::ff::serializeCacheMap(map);
    kxe::ff::CacheMap again;
    if (!kxe::ff::parseCacheMap(bytes.data(), bytes.size(), &again, &why)) std::abort();
    if (again.url != map.url || again.totalSize != map.totalSize || again.ranges.list() != map.ranges.list())
        std::abort();
    return 0;
}
