#pragma once
// What the disk-cache tests share: a served folder and a cache folder, the
// cached form of a sample's address, and a check that the saved map claims
// only bytes the upstream sent.
#include <gtest/gtest.h>

#include "engine/ffmpeg/cache_io.h"
#include "tests/engine/io/io_fixture.h"

namespace kxtest {

// The saved map at `mapPath` (empty when there is none or it is refused).
inline kxe::ff::CacheMap savedMap(const std::string& mapPath) {
    kxe::ff::CacheMap map;
    std::string bytes = readFile(mapPath);
    kxe::ff::parseCacheMap(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &map, nullptr);
    return map;
}

// Every range the saved map claims holds, in the data file, the upstream's
// bytes `source`. Returns how many bytes it claims.
inline int64_t expectMapTruthful(const std::string& mapPath, const std::string& dataPath, const std::string& source) {
    kxe::ff::CacheMap map = savedMap(mapPath);
    const std::string data = readFile(dataPath);
    for (const auto& [s, e] : map.ranges.list()) {
        EXPECT_LE(e, static_cast<int64_t>(data.size())) << "claimed past the data file's end";
        EXPECT_LE(e, static_cast<int64_t>(source.size())) << "claimed past the item's end";
        if (e > static_cast<int64_t>(data.size()) || e > static_cast<int64_t>(source.size())) break;
        const size_t n = static_cast<size_t>(e - s);
        EXPECT_TRUE(data.compare(static_cast<size_t>(s), n, source, static_cast<size_t>(s), n) == 0)
            << "the map claims [" << s << ", " << e << ") but the data file holds other bytes there";
    }
    return map.ranges.bytes();
}

class DiskCacheFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_->running()); }

    std::string dataPath() const { return cache_ / "videos/sample_360p.mp4"; }
    std::string mapPath() const { return cache_ / "videos/map/sample_360p.mp4.tmp"; }
    std::string cachedUrl() const { return std::string(kxe::CacheUrlPrefix) + server_->url("sample_360p.mp4"); }
    std::string sample() const { return samplesDir() + "/sample_360p.mp4"; }

    std::shared_ptr<kxe::Options> cacheOptions(double timeout = 2.0) {
        auto o = controllerOptions(timeout);
        setCachePaths(*o, dataPath(), mapPath());
        return o;
    }

    Drained reference(const std::string& name = "sample_360p.mp4") {
        auto whole = open(served_.path(name), *controllerOptions());
        return drain(*whole.input);
    }

    int64_t fileSize() const { return static_cast<int64_t>(fs::file_size(sample())); }

    ServedDir served_;
    ScratchDir cache_;
    std::unique_ptr<FaultServer> server_ = std::make_unique<FaultServer>(served_.dir().path());
};

}  // namespace kxtest
