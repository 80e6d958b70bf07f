// The disk cache: its map, its paths, filling it, replaying it offline,
// setting a damaged map aside, and two engines on one cache file.
#include <gtest/gtest.h>

#include <thread>

extern "C" {
#include <libavutil/crc.h>
}

#include "engine/ffmpeg/cache_io.h"
#include "tests/engine/io/cache_fixture.h"

using kxe::ErrorCode;
using kxe::errorCodeName;
using kxe::ff::CacheMap;
using kxe::ff::RangeSet;
using namespace kxtest;

namespace {

// Ranges are half-open, start held and end not. Traced: {10,20} and {30,40} stand apart; adding
// 20-25 touches the first and gives {10,25}; adding 5-12 moves its start to 5. That leaves {5,25}
// and {30,40}, so bytes() is 20 + 10 = 30.
TEST(DiskCacheRanges, MergesAndAnswersLookups) {
    RangeSet r;
    r.add(10, 20);
    r.add(30, 40);
    r.add(20, 25);  // touching: merged
    r.add(5, 12);   // overlapping the start
    r.add(50, 50);  // empty: ignored
    EXPECT_EQ(r.list(), (std::vector<std::pair<int64_t, int64_t>>{{5, 25}, {30, 40}}));
    EXPECT_EQ(r.bytes(), 30);
    EXPECT_EQ(r.endOfRangeAt(5), 25);
    EXPECT_EQ(r.endOfRangeAt(24), 25);
    // The end is exclusive: byte 24 is the last one held, so a lookup at 25 finds nothing and
    // answers -1, as does 0, which lies before the first range.
    EXPECT_EQ(r.endOfRangeAt(25), -1);
    EXPECT_EQ(r.endOfRangeAt(0), -1);
    EXPECT_EQ(r.nextStartAfter(25), 30);
    // Strictly after: the range that starts at 30 does not count for a position of 30, and there
    // is no later one, so the answer is -1.
    EXPECT_EQ(r.nextStartAfter(30), -1);
    r.add(0, 100);  // swallows everything
    EXPECT_EQ(r.list(), (std::vector<std::pair<int64_t, int64_t>>{{0, 100}}));

    r.add(200, 300);
    r.remove(10, 20);   // splits
    // The set is {0,10}, {20,100}, {200,300} at this point. Removing 90-250 cuts the tail of the
    // second range and the head of the third, leaving {20,90} and {250,300}.
    r.remove(90, 250);  // trims both sides of a gap
    r.remove(400, 500); // nothing there
    EXPECT_EQ(r.list(), (std::vector<std::pair<int64_t, int64_t>>{{0, 10}, {20, 90}, {250, 300}}));
    // INT64_MAX serves as "to the end", so this must drop every range without overflowing.
    r.remove(0, INT64_MAX);
    EXPECT_EQ(r.count(), 0u);
}

// A valid map with every field set. Its ranges leave a hole at 100-200, and the last one ends
// exactly at totalSize, which must be accepted because ends are exclusive.
CacheMap sampleMap() {
    CacheMap m;
    m.totalSize = 1000;
    m.url = "http://example.com/a.mp4";
    m.ranges.add(0, 100);
    m.ranges.add(200, 1000);
    m.etag = "\"abc\"";
    m.lastModified = "Thu, 31 Dec 2026 10:00:00 GMT";
    // Needs more than 32 bits, so a form that stored the inode in four bytes would fail the round
    // trip.
    m.dataInode = 0x1234567890ull;
    return m;
}

// The first file form: magic, version 1, total, url, ranges, CRC-32.
std::string firstVersionMap(const std::string& url, int64_t total) {
    std::string out = "KXCM";
    // Appends the low `bytes` bytes of v, lowest first, whatever the host's byte order: put(1, 4)
    // gives 01 00 00 00.
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(1, 4);
    put(static_cast<uint64_t>(total), 8);
    // The address is stored as a four-byte length followed by its characters, with no terminator.
    put(url.size(), 4);
    out += url;
    // One range, from 0 to total: the map claims the whole item.
    put(1, 4);
    put(0, 8);
    put(static_cast<uint64_t>(total), 8);
    // Starting from all ones and inverting the result gives the usual CRC-32. It covers everything
    // written so far, magic included, so it has to be computed before the checksum itself is
    // appended.
    uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, reinterpret_cast<const uint8_t*>(out.data()),
                          out.size()) ^ UINT32_MAX;
    put(crc, 4);
    return out;
}

// Compares field by field after a write and a read. The first-version bytes that follow are well
// formed and carry a matching checksum, so their refusal has to come from the version number; the
// reason text confirms it.
TEST(DiskCacheMapFile, RoundTrips) {
    auto bytes = kxe::ff::serializeCacheMap(sampleMap());
    CacheMap back;
    std::string why;
    ASSERT_TRUE(kxe::ff::parseCacheMap(bytes.data(), bytes.size(), &back, &why)) << why;
    EXPECT_EQ(back.totalSize, 1000);
    EXPECT_EQ(back.url, "http://example.com/a.mp4");
    EXPECT_EQ(back.ranges.list(), sampleMap().ranges.list());
    EXPECT_EQ(back.etag, "\"abc\"");
    EXPECT_EQ(back.lastModified, "Thu, 31 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(back.dataInode, 0x1234567890ull);

    std::string old = firstVersionMap("http://example.com/a.mp4", 1000);
    EXPECT_FALSE(kxe::ff::parseCacheMap(reinterpret_cast<const uint8_t*>(old.data()), old.size(), &back, &why));
    EXPECT_EQ(why, "unknown version");
}

// Tries every single-byte change and every shorter length, from 0 (empty input) to one byte less
// than the whole. A null reason pointer is passed here, so the parser must accept callers that do
// not want the text.
TEST(DiskCacheMapFile, RefusesEveryDamagedOrCutForm) {
    auto bytes = kxe::ff::serializeCacheMap(sampleMap());
    CacheMap out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto damaged = bytes;
        // XOR with a nonzero mask changes the byte whatever its value, so no round tests an
        // undamaged map by accident.
        damaged[i] ^= 0x5a;
        EXPECT_FALSE(kxe::ff::parseCacheMap(damaged.data(), damaged.size(), &out, nullptr)) << "byte " << i;
        EXPECT_FALSE(kxe::ff::parseCacheMap(bytes.data(), i, &out, nullptr)) << "cut at " << i;
    }
    // Well-formed and checksummed, but claiming past the total size.
    CacheMap over = sampleMap();
    // Merges with the sample's 200-1000 into 200-2000, while totalSize stays 1000. The serializer
    // writes it with a matching checksum, so only the range check can refuse it.
    over.ranges.add(900, 2000);
    auto overBytes = kxe::ff::serializeCacheMap(over);
    std::string why;
    EXPECT_FALSE(kxe::ff::parseCacheMap(overBytes.data(), overBytes.size(), &out, &why));
    EXPECT_EQ(why, "range past the end");
}

// In the two accepted pairs the map is <folder>/map/<name>.tmp for data at <folder>/<name>. The
// refused ones break that layout, have a name that is empty, "." or "..", hold a further
// separator, or are relative.
TEST(DiskCachePaths, KeepsTheCacheInsideItsFolder) {
    struct Case {
        const char* data;
        const char* map;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{
             {"/h/Library/Caches/videos/a.mp4", "/h/Library/Caches/videos/map/a.mp4.tmp", true},
             {"/h/Library/Caches/videos//a.mp4", "/h/Library/Caches/videos//map/a.mp4.tmp", true},  // "videos/" as folder
             {"/h/Library/Caches/videos/", "/h/Library/Caches/videos/map/.tmp", false},          // empty name
             {"/h/Library/Caches/videos/.", "/h/Library/Caches/videos/map/..tmp", false},        // "."
             {"/h/Library/Caches/videos/..", "/h/Library/Caches/videos/map/...tmp", false},      // ".."
             {"/h/Library/Caches/videos/../../x", "/h/Library/Caches/videos/map/x.tmp", false},  // climbs out
             {"/h/Library/Caches/videos/a/b", "/h/Library/Caches/videos/map/a/b.tmp", false},    // separator
             {"/h/Library/Caches/videos/a.mp4", "/h/Library/Caches/videos/a.mp4/map/a.mp4.tmp", false},  // inside the file
             {"/h/Library/Caches/videos/a.mp4", "/h/elsewhere/a.mp4.tmp", false},
             {"/h/Library/Caches/videos/a.mp4", "/h/Library/Caches/videos/a.mp4", false},
             {"relative/a.mp4", "relative/map/a.mp4.tmp", false},
         }) {
        std::string why;
        EXPECT_EQ(kxe::ff::validCachePaths(c.data, c.map, &why), c.ok) << c.data << " " << c.map << ": " << why;
    }
}

// GoogleTest builds a new fixture object for each test, so no test starts with a cache or a server
// left by another.
class DiskCache : public DiskCacheFixture {};

TEST_F(DiskCache, FirstReadFillsItAndASecondPlaysWithTheServerGone) {
    // Read straight from the served file, without the server or the cache, so it is an independent
    // measure of a right play.
    Drained expected = reference();
    {
        // The input lives only in this block. Its end closes the cache before the map and the data
        // file are examined and before the second open, which would otherwise find the cache file
        // in use.
        auto r = open(cachedUrl(), *cacheOptions());
        ASSERT_TRUE(r.input) << r.message;
        EXPECT_TRUE(r.input->isCached());
        EXPECT_EQ(r.input->totalBytes(), fileSize());
        Drained d = drain(*r.input);
        EXPECT_EQ(d.packets, expected.packets);
        EXPECT_EQ(d.checksum, expected.checksum);
        EXPECT_EQ(r.input->cachedBytes(), fileSize());
        EXPECT_GT(r.input->cacheMisses(), 0) << "the first play fetches";
    }
    EXPECT_TRUE(fs::exists(mapPath()));
    EXPECT_EQ(readFile(dataPath()), readFile(samplesDir() + "/sample_360p.mp4"));

    std::string url = cachedUrl();
    server_->stop();
    auto r = open(url, *cacheOptions());
    ASSERT_TRUE(r.input) << r.message;
    Drained d = drain(*r.input);
    EXPECT_EQ(d.error, AVERROR_EOF);
    EXPECT_EQ(d.packets, expected.packets);
    EXPECT_EQ(d.checksum, expected.checksum);
    EXPECT_GT(r.input->cacheHits(), 0);
    EXPECT_EQ(r.input->cacheMisses(), 0) << "the second is answered from the file alone";
}

// A partly filled cache plays what it holds once the server is gone, then reports a network error
// instead of an ordinary end of file, so a truncated play cannot pass for a complete one.
TEST_F(DiskCache, OfflineReplaysThePartHeldAndThenFailsCleanly) {
    Drained expected = reference();
    {
        auto r = open(cachedUrl(), *cacheOptions());
        ASSERT_TRUE(r.input) << r.message;
        // Stopping after 60 packets leaves the cache partly filled; the two checks below make sure
        // it is neither empty nor whole, or the offline part would prove nothing.
        drain(*r.input, 60);
        EXPECT_GT(r.input->cachedBytes(), 0);
        EXPECT_LT(r.input->cachedBytes(), fileSize());
    }
    std::string url = cachedUrl();
    server_->stop();
    auto t0 = std::chrono::steady_clock::now();
    auto r = open(url, *cacheOptions());
    ASSERT_TRUE(r.input) << r.message;
    Drained d = drain(*r.input);
    // At least 60, not exactly 60: the first input may have fetched bytes beyond the last packet
    // it handed out, and those replay too.
    EXPECT_GE(d.packets, 60);
    EXPECT_LT(d.packets, expected.packets);
    EXPECT_STREQ(errorCodeName(r.input->errorFor(d.error)), "IoNetworkUnreachable") << kxe::ff::errorString(d.error);
    // Guards against a play that gives the right error only after long retries.
    EXPECT_LT(secondsSince(t0), loadedDeadline(3.0));
}

// The cache folder is still empty here, so the open itself must fail, with the network code rather
// than one about the cache.
TEST_F(DiskCache, WithNothingCachedAGoneServerIsAnError) {
    std::string url = cachedUrl();
    server_->stop();
    auto r = open(url, *cacheOptions());
    EXPECT_FALSE(r.input);
    EXPECT_STREQ(errorCodeName(r.error), "IoNetworkUnreachable") << r.message;
}

TEST_F(DiskCache, UpstreamErrorsKeepTheirCodesThroughTheCache) {
    struct Case {
        const char* path;
        const char* code;
    };
    for (const Case& c : std::vector<Case>{{"_404", "IoHttpClientError"},
                                           {"_500", "IoHttpServerError"},
                                           {"_redirect/0", "IoTooManyRedirects"},
                                           {"_stall", "IoTimeout"}}) {
        SCOPED_TRACE(c.path);
        // A one-second timeout, so the stalled case can end within the two-second limit checked
        // below.
        auto o = controllerOptions(1.0);
        setCachePaths(*o, cache_ / "e/x.mp4", cache_ / "e/map/x.mp4.tmp");
        auto t0 = std::chrono::steady_clock::now();
        auto r = open(std::string(kxe::CacheUrlPrefix) + server_->url(c.path), *o);
        EXPECT_STREQ(errorCodeName(r.error), c.code) << r.message;
        EXPECT_LT(secondsSince(t0), loadedDeadline(2.0));
    }
}

// Each round fills the cache, spoils the map or the data file while no input is open, and opens
// again. The open must move the map to ".bad", and the play must then be exact and leave the cache
// whole. Later rounds start from the cache the previous round rebuilt.
TEST_F(DiskCache, DamagedOrOverclaimingMapIsSetAsideAndTheCacheRebuilt) {
    Drained expected = reference();
    // The input is closed when the lambda returns, so the damage is done to files at rest. A
    // failed ASSERT in here leaves only the lambda, not the test.
    auto fill = [&] {
        auto r = open(cachedUrl(), *cacheOptions());
        ASSERT_TRUE(r.input) << r.message;
        drain(*r.input);
    };
    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Damage> damages = {
        {"flipped byte",
         [&] {
             std::string m = readFile(mapPath());
             m[m.size() / 2] ^= 0x20;
             writeFile(mapPath(), m);
         }},
        {"cut short", [&] { writeFile(mapPath(), readFile(mapPath()).substr(0, 10)); }},
        {"data file shorter than the map claims", [&] { fs::resize_file(dataPath(), 1000); }},
        {"map of another address",
         [&] {
             // This map parses and its checksum matches; what gives it away is that its address is
             // not the one being opened.
             CacheMap other;
             other.url = "http://elsewhere/sample_360p.mp4";
             other.totalSize = fileSize();
             other.ranges.add(0, 100);
             auto b = kxe::ff::serializeCacheMap(other);
             writeFile(mapPath(), std::string(b.begin(), b.end()));
         }},
        // Sound and true, but without validators or the data file's inode.
        {"map of the first version", [&] { writeFile(mapPath(), firstVersionMap(server_->url("sample_360p.mp4"), fileSize())); }},
        // Cut and grown back behind the cache's back: zeros where the map
        // claims bytes.
        {"hole in the data file",
         [&] {
             // Resizing twice keeps the same inode and ends at the right size, so neither of those
             // shows the damage: bytes from 1000 on now read as zeros.
             fs::resize_file(dataPath(), 1000);
             fs::resize_file(dataPath(), static_cast<uintmax_t>(fileSize()));
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        fill();
        // Clears what the previous round set aside; otherwise the check for ".bad" would pass on
        // an old file.
        fs::remove(mapPath() + ".bad");
        damage.apply();
        auto r = open(cachedUrl(), *cacheOptions());
        ASSERT_TRUE(r.input) << r.message;
        // Checked before any packet is drained: the map must be set aside by the open, not when a
        // read first meets bad bytes.
        EXPECT_TRUE(fs::exists(mapPath() + ".bad"));
        EXPECT_TRUE(r.input->isCached());
        Drained d = drain(*r.input);
        EXPECT_EQ(d.checksum, expected.checksum);
        EXPECT_EQ(r.input->cachedBytes(), fileSize());
    }
}

// Paths the cache refuses must not stop the item from playing; it is read directly from the
// upstream instead. Nothing may be created, neither through a path that climbs out nor in the
// cache folder itself.
TEST_F(DiskCache, BadItemNamesPlayUncachedAndWriteNothingOutside) {
    // A second scratch folder as the target of the climbing path: from cache_/videos, "../../"
    // leads to the folder that holds cache_, and the name added after it picks this one if the two
    // are siblings.
    ScratchDir outside;
    const std::string folder = cache_ / "videos";
    struct Case {
        std::string data, map;
    };
    for (const Case& c : std::vector<Case>{
             {folder + "/", folder + "/map/.tmp"},
             {folder + "/..", folder + "/map/...tmp"},
             {folder + "/../../" + fs::path(outside.path()).filename().string() + "/x",
              folder + "/map/../../" + fs::path(outside.path()).filename().string() + "/x.tmp"},
             {folder + "/a/b", folder + "/map/a/b.tmp"},
             {folder + "/sample_360p.mp4", folder + "/sample_360p.mp4/map/sample_360p.mp4.tmp"},
         }) {
        SCOPED_TRACE(c.data);
        auto o = controllerOptions();
        setCachePaths(*o, c.data, c.map);
        auto r = open(cachedUrl(), *o);
        ASSERT_TRUE(r.input) << r.message;
        EXPECT_FALSE(r.input->isCached());
        EXPECT_EQ(drain(*r.input, 20).packets, 20);
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // Not even the folder may exist, so the paths have to be refused before any directory is made.
    EXPECT_FALSE(fs::exists(folder));
}

// Two inputs in one process on the same cache file: the first to open holds it and fills it, the
// second plays without it. Reading in turns would show whether the second disturbs what the first
// writes.
TEST_F(DiskCache, SecondEngineOnOneCacheFilePlaysUncached) {
    Drained expected = reference();
    auto first = open(cachedUrl(), *cacheOptions());
    ASSERT_TRUE(first.input) << first.message;
    ASSERT_TRUE(first.input->isCached());
    auto second = open(cachedUrl(), *cacheOptions());
    ASSERT_TRUE(second.input) << second.message;
    EXPECT_FALSE(second.input->isCached());

    // Interleaved reads: both play the whole item, the cache stays sound.
    Drained a, b;
    // The cap bounds the test at 5000 packets for each input, so one that never reports an end
    // fails the packet counts instead of hanging.
    for (int round = 0; round < 1000; ++round) {
        Drained da = drain(*first.input, 5), db = drain(*second.input, 5);
        // Packet counts can be added up over the rounds; checksums of separate drains cannot, so
        // only the counts are compared here. The bytes are checked through the map and the offline
        // replay.
        a.packets += da.packets;
        b.packets += db.packets;
        if (da.error && db.error) break;
    }
    EXPECT_EQ(a.packets, expected.packets);
    EXPECT_EQ(b.packets, expected.packets);
    // Both are closed first, so that the map on disk is the final one when it is compared with the
    // data file.
    first.input.reset();
    second.input.reset();
    EXPECT_EQ(expectMapTruthful(mapPath(), dataPath(), readFile(sample())), fileSize());

    // The cache the first one wrote replays offline.
    std::string url = cachedUrl();
    server_->stop();
    auto again = open(url, *cacheOptions());
    ASSERT_TRUE(again.input) << again.message;
    EXPECT_EQ(drain(*again.input).checksum, expected.checksum);
}

// The first input lets go about 150 ms after the second open begins. That open must wait for it
// instead of falling back at once to an uncached play.
TEST_F(DiskCache, OpenWaitsBrieflyForAnEngineThatIsLettingGo) {
    auto first = open(cachedUrl(), *cacheOptions());
    ASSERT_TRUE(first.input && first.input->isCached()) << first.message;
    drain(*first.input);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        first.input.reset();
    });
    auto second = open(cachedUrl(), *cacheOptions());
    // Joined before any ASSERT: a failed one returns from the test, and destroying a std::thread
    // that is still joinable ends the whole process. The join also ends the other thread's use of
    // `first`.
    closer.join();
    ASSERT_TRUE(second.input) << second.message;
    EXPECT_TRUE(second.input->isCached());
    // Nothing has been drained from the second input, so the full count can only come from the map
    // the first one saved.
    EXPECT_EQ(second.input->cachedBytes(), fileSize());
}

TEST_F(DiskCache, SeeksAndReportsTheUpstreamSize) {
    auto r = open(cachedUrl(), *cacheOptions());
    ASSERT_TRUE(r.input) << r.message;
    AVFormatContext* ctx = r.input->get();
    EXPECT_EQ(avio_size(ctx->pb), fileSize());
    // Forward past anything fetched, then back to the start.
    for (double target : {7.0, 0.0, 4.0}) {
        // AV_TIME_BASE is FFmpeg's microsecond unit: 7.0 seconds becomes 7000000.
        int64_t ts = static_cast<int64_t>(target * AV_TIME_BASE);
        // Stream -1 means the times are in AV_TIME_BASE units. With the upper bound equal to the
        // target and no lower bound, the seek may land on an earlier key frame but not a later
        // one.
        ASSERT_GE(r.input->seek(-1, INT64_MIN, ts, ts, 0), 0);
        kxe::ff::PacketPtr pkt = kxe::ff::makePacket();
        ASSERT_GE(r.input->readFrame(pkt.get()), 0);
        AVStream* st = ctx->streams[pkt->stream_index];
        // The packet's time is in its own stream's units, so it is converted to seconds first. The
        // wide tolerance allows for the distance to the key frame: for 7.0, anything from 4.9 to
        // 9.1 passes.
        EXPECT_NEAR(pkt->pts * av_q2d(st->time_base), target, 2.1);
    }
    // Jumping about must fetch only the parts read, so the cache still has gaps.
    EXPECT_LT(r.input->cachedBytes(), fileSize());
}

// A stream of unknown length cannot be replayed offline (nothing says where
// it ends): it plays uncached, and its end is an end, not a reconnect loop.
TEST_F(DiskCache, UpstreamOfUnknownLengthPlaysUncachedToItsEnd) {
    Drained expected = reference();
    // Both forms get the same options with cache paths set; only the address prefix asks for the
    // cache. The two must play alike, since the missing length rules the cache out.
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cache form" : "plain");
        std::string url = server_->url("_nolength/sample_360p.mp4");
        auto t0 = std::chrono::steady_clock::now();
        auto r = open(cached ? std::string(kxe::CacheUrlPrefix) + url : url, *cacheOptions());
        ASSERT_TRUE(r.input) << r.message;
        EXPECT_FALSE(r.input->isCached());
        Drained d = drain(*r.input);
        EXPECT_EQ(d.error, AVERROR_EOF) << kxe::ff::errorString(d.error);
        EXPECT_EQ(d.checksum, expected.checksum);
        EXPECT_LT(secondsSince(t0), loadedDeadline(2.0));
    }
    // An empty data file may be left behind, but no bytes of the item.
    EXPECT_FALSE(fs::exists(dataPath()) && fs::file_size(dataPath()) > 0);
}

// Without chunks either, the close is the end: FFmpeg calls it premature and,
// left to reconnect, would loop for ever. It must end, with every packet.
TEST_F(DiskCache, UpstreamEndingAtItsCloseEndsAfterItsLastPacket) {
    Drained expected = reference();
    auto t0 = std::chrono::steady_clock::now();
    auto r = open(server_->url("_noframing/sample_360p.mp4"), *cacheOptions());
    ASSERT_TRUE(r.input) << r.message;
    Drained d = drain(*r.input);
    // The packet count shows that nothing was lost at the close; the time limit below shows that
    // the play did not keep reconnecting.
    EXPECT_EQ(d.packets, expected.packets);
    EXPECT_LT(secondsSince(t0), loadedDeadline(3.0));
}

// A plain path after the prefix is cached like a network address. The cache file's name comes from
// the options, not from the item: here video_only.mp4 is stored under the name sample_360p.mp4.
TEST_F(DiskCache, CachesALocalFileToo) {
    auto o = controllerOptions();
    setCachePaths(*o, dataPath(), mapPath());
    auto r = open(std::string(kxe::CacheUrlPrefix) + served_.path("video_only.mp4"), *o);
    ASSERT_TRUE(r.input) << r.message;
    EXPECT_TRUE(r.input->isCached());
    drain(*r.input);
    EXPECT_EQ(readFile(dataPath()), readFile(samplesDir() + "/video_only.mp4"));
}

// The probe asks as FFmpeg's http would under the same options: their
// User-Agent and their redirect limit, not copies of FFmpeg's defaults.
TEST_F(DiskCache, ValidatorProbeTakesTheUserAgentAndRedirectLimitOfTheOptions) {
    kxe::ff::Dict opts;
    opts.set("timeout", 1000000);
    opts.set("user_agent", std::string("kx-probe/1"));
    // The limit allows one redirect: the address with one hop is answered, and the one with two
    // hops must come back as not known.
    opts.set("max_redirects", 1);
    const AVIOInterruptCB none{nullptr, nullptr};
    EXPECT_TRUE(kxe::ff::probeValidators(server_->url("_redirect_to/sample_360p.mp4"), opts.get(), none).known);
    EXPECT_FALSE(
        kxe::ff::probeValidators(server_->url("_redirect_to/_redirect_to/sample_360p.mp4"), opts.get(), none).known);
    const std::string seen = fetchBody(server_->url("_headers"));
    EXPECT_NE(seen.find("\"User-Agent\": \"kx-probe/1\""), std::string::npos) << seen;
    // FFmpeg's default User-Agent begins with "Lavf", so finding it would mean the option had been
    // passed over.
    EXPECT_EQ(seen.find("Lavf"), std::string::npos) << seen;
}

// `known` says that the upstream answered, apart from whether it sent validators: a plain answer
// with neither is known with both strings empty, while a 404, a stall or a missing file is not
// known.
TEST_F(DiskCache, ValidatorsAreAskedForWithOneByteAndTheRequestHeaders) {
    struct Case {
        std::string url;
        bool known, etag, modified;
    };
    for (const Case& c : std::vector<Case>{
             {server_->url("_validators/both/sample_360p.mp4"), true, true, true},
             {server_->url("_validators/modified/sample_360p.mp4"), true, false, true},
             {server_->url("sample_360p.mp4"), true, false, false},                          // none sent
             {server_->url("_redirect_to/_validators/etag/sample_360p.mp4"), true, true, false},  // the last answer's
             {server_->url("_noframing/sample_720p.mp4"), true, false, false},  // range ignored: headers only
             {server_->url("_404"), false, false, false},
             {server_->url("_stall"), false, false, false},
             {served_.path("sample_360p.mp4"), true, true, true},  // a local file: inode and mtime
             {served_.path("missing.mp4"), false, false, false},
         }) {
        SCOPED_TRACE(c.url);
        kxe::ff::Dict opts;
        // In microseconds, so one second: the stalled address must give up within the limit
        // checked after the probe.
        opts.set("timeout", 1000000);
        opts.set("headers", std::string("Referer: https://example.com/page\r\n"));
        auto t0 = std::chrono::steady_clock::now();
        auto v = kxe::ff::probeValidators(c.url, opts.get(), AVIOInterruptCB{nullptr, nullptr});
        EXPECT_LT(secondsSince(t0), loadedDeadline(1.5));
        EXPECT_EQ(v.known, c.known);
        EXPECT_EQ(!v.etag.empty(), c.etag) << v.etag;
        EXPECT_EQ(!v.lastModified.empty(), c.modified) << v.lastModified;
    }
    std::string seen = fetchBody(server_->url("_headers"));
    EXPECT_NE(seen.find("\"Range\": \"bytes=0-0\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"Referer\": \"https://example.com/page\""), std::string::npos) << seen;
}

// An HLS playlist only names the segments that hold the media, so caching that one address would
// not make the item playable offline. It must still play, through the prefixed address but without
// the cache.
TEST_F(DiskCache, PlaylistsPlayUncached) {
    auto r = open(std::string(kxe::CacheUrlPrefix) + server_->url("hls/index.m3u8"), *cacheOptions());
    ASSERT_TRUE(r.input) << r.message;
    EXPECT_FALSE(r.input->isCached());
    EXPECT_EQ(drain(*r.input, 30).packets, 30);
}

}  // namespace
