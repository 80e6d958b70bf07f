// The disk cache under faults: its data file cut or replaced while it fills,
// a crash while the upstream stalls, the upstream replaced by other content,
// a full disk and the file-size limit, a cache folder that cannot be made.
// Each ends with the item playable and the map claiming only bytes the
// upstream sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/foundation/log.h"
#include "tests/engine/io/cache_fixture.h"

using kxe::ff::CacheIo;
using namespace kxtest;

namespace {

class DiskCacheFault : public DiskCacheFixture {};

TEST_F(DiskCacheFault, DataFileChangedWhileFillingIsNeverClaimed) {
    const Drained expected = reference();
    const std::string source = readFile(sample());
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"cut to nothing", [&] { fs::resize_file(dataPath(), 0); }},
        {"cut inside a block", [&] { fs::resize_file(dataPath(), 4096 + 123); }},
        {"replaced by another file",
         [&] {
             fs::remove(dataPath());
             writeFile(dataPath(), std::string(static_cast<size_t>(fileSize()), 'Z'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_ / "videos");
        {
            auto r = open(cachedUrl(), *cacheOptions());
            ASSERT_TRUE(r.input && r.input->isCached()) << r.message;
            Drained head = drain(*r.input, 60);
            c.change();
            Drained rest = drain(*r.input);
            EXPECT_EQ(rest.error, AVERROR_EOF) << kxe::ff::errorString(rest.error);
            EXPECT_EQ(head.packets + rest.packets, expected.packets);
        }
        expectMapTruthful(mapPath(), dataPath(), source);
        auto r = open(cachedUrl(), *cacheOptions());
        ASSERT_TRUE(r.input && r.input->isCached()) << r.message;
        Drained d = drain(*r.input);
        EXPECT_EQ(d.checksum, expected.checksum);
        EXPECT_EQ(r.input->cachedBytes(), fileSize());
        r.input.reset();
        EXPECT_EQ(expectMapTruthful(mapPath(), dataPath(), source), fileSize());
    }
}

// Waits, woken by each rename into the map's folder, until the saved map
// claims `bytes`; false after `seconds`.
bool waitForSavedMap(const std::string& mapPath, int64_t bytes, double seconds) {
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    inotify_add_watch(watch, fs::path(mapPath).parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool done = false;
    while (!(done = savedMap(mapPath).ranges.bytes() >= bytes)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
        }
    }
    close(watch);
    return done;
}

// A crash (kill -9) while the upstream stalls after a megabyte keeps that
// megabyte: the map is saved on a timer, not only when reads return.
TEST_F(DiskCacheFault, KillDuringAStallKeepsWhatWasDownloaded) {
    constexpr int64_t kSent = 1 << 20;
    const std::string name = "sample_720p.mp4";
    const std::string data = cache_ / "v/sample_720p.mp4", map = cache_ / "v/map/sample_720p.mp4.tmp";
    const std::string url = std::string(kxe::CacheUrlPrefix) + server_->url("_stall_after/" + std::to_string(kSent) + "/" + name);
    fs::create_directories(cache_ / "v/map");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto o = controllerOptions(30.0);
        setCachePaths(*o, data, map);
        auto r = open(url, *o);
        if (r.input) drain(*r.input);  // blocks in the stall until killed
        _exit(r.input ? 0 : 2);
    }
    const bool saved = waitForSavedMap(map, kSent, 2 * CacheIo::kSaveIntervalSeconds + 2.0);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(saved) << "no map claims the megabyte the upstream sent before it stalled";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the reader ended before the kill";
    EXPECT_EQ(expectMapTruthful(map, data, readFile(samplesDir() + "/" + name)), kSent);

    // The next run replays it with the server gone.
    server_->stop();
    auto o = controllerOptions(2.0);
    setCachePaths(*o, data, map);
    auto r = open(url, *o);
    ASSERT_TRUE(r.input) << r.message;
    EXPECT_EQ(r.input->cachedBytes(), kSent);
    EXPECT_GT(drain(*r.input).packets, 100);
}

// Two players on one item in two processes: the one that holds the cache
// fills it, the other plays uncached and writes nothing.
TEST_F(DiskCacheFault, TwoPlayersInTwoProcessesShareOneSoundCache) {
    const Drained expected = reference();
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto r = open(cachedUrl(), *cacheOptions());
        const bool cached = r.input && r.input->isCached();
        Drained head = cached ? drain(*r.input, 60) : Drained{};
        char c = cached ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
        Drained rest = cached ? drain(*r.input) : Drained{};
        r.input.reset();
        _exit(cached && head.packets + rest.packets == expected.packets ? 0 : 4);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    {
        kxp::LogCapture log;
        auto r = open(cachedUrl(), *cacheOptions());
        ASSERT_TRUE(r.input) << r.message;
        EXPECT_FALSE(r.input->isCached());
        EXPECT_EQ(drain(*r.input).checksum, expected.checksum);
        EXPECT_TRUE(log.contains("cache file in use by another player"));
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
    EXPECT_EQ(expectMapTruthful(mapPath(), dataPath(), readFile(sample())), fileSize());

    server_->stop();
    auto r = open(cachedUrl(), *cacheOptions());
    ASSERT_TRUE(r.input) << r.message;
    EXPECT_EQ(drain(*r.input).checksum, expected.checksum);
}

// The upstream's bytes, read through a cache opened directly.
std::string readThrough(CacheIo& cache) {
    std::string out;
    uint8_t buf[65536];
    int n;
    while ((n = avio_read(cache.avio(), buf, sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), n);
    return out;
}

CacheIo::OpenResult openCache(const std::string& url, const std::string& data, const std::string& map,
                              CacheIo::Config config = {}) {
    config.dataPath = data;
    config.mapPath = map;
    kxe::ff::Dict opts;
    opts.set("timeout", 2000000);
    return CacheIo::open(url, config, opts.get(), AVIOInterruptCB{nullptr, nullptr}, {});
}

// A disk that fills (or fails) part way: the item still reads whole and
// exact, and the map claims only what reached the disk.
TEST_F(DiskCacheFault, FailingWritesPlayOnUncached) {
    const std::string source = readFile(sample());
    struct Case {
        const char* name;
        int64_t room;  // bytes the disk takes
        int error;
    };
    for (const Case& c : std::vector<Case>{{"full at once", 0, ENOSPC},
                                           {"full part way, with a short write", 200000 + 777, ENOSPC},
                                           {"I/O error", 300000, EIO}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string data = dir / "a.mp4", map = dir / "map/a.mp4.tmp";
        auto room = std::make_shared<int64_t>(c.room);
        CacheIo::Config config;
        config.pwrite = [room, error = c.error](int fd, const void* buf, size_t size, off_t offset) -> ssize_t {
            if (*room <= 0) {
                errno = error;
                return -1;
            }
            size_t n = std::min<size_t>(size, static_cast<size_t>(*room));
            ssize_t w = ::pwrite(fd, buf, n, offset);
            if (w > 0) *room -= w;
            return w;
        };
        {
            auto opened = openCache(server_->url("sample_360p.mp4"), data, map, config);
            ASSERT_TRUE(opened.cache) << opened.message;
            EXPECT_TRUE(readThrough(*opened.cache) == source);
            EXPECT_LE(opened.cache->cachedBytes(), c.room);
        }
        EXPECT_LE(expectMapTruthful(map, data, source), c.room);
        server_->stop();
        auto offline = openCache(server_->url("sample_360p.mp4"), data, map);
        if (c.room > 0) {
            ASSERT_TRUE(offline.cache) << offline.message;
            std::string held = readThrough(*offline.cache);
            EXPECT_GT(held.size(), 0u);
            EXPECT_TRUE(source.compare(0, held.size(), held) == 0);
        }
        server_ = std::make_unique<FaultServer>(served_.dir().path());
    }
}

// Under a file-size limit (a small disk quota), writing past it raises
// SIGXFSZ, which ends the process: the cache stops short of the limit.
TEST_F(DiskCacheFault, FileSizeLimitNeverKillsThePlayer) {
    const Drained expected = reference();
    const std::string source = readFile(sample());
    for (rlim_t limit : {rlim_t{64}, rlim_t{300000}}) {
        SCOPED_TRACE(limit);
        fs::remove_all(cache_ / "videos");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            // The limit holds for every file the child writes: its log
            // must not be one (ctest may send it to a file).
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            struct rlimit rl;
            getrlimit(RLIMIT_FSIZE, &rl);
            rl.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &rl);
            auto r = open(cachedUrl(), *cacheOptions());
            Drained d = r.input ? drain(*r.input) : Drained{};
            r.input.reset();
            ssize_t w = write(fds[1], &d, sizeof d);
            _exit(w == static_cast<ssize_t>(sizeof d) ? 0 : 3);
        }
        close(fds[1]);
        Drained d;
        ssize_t got = read(fds[0], &d, sizeof d);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof d));
        EXPECT_EQ(d.packets, expected.packets);
        EXPECT_EQ(d.checksum, expected.checksum);
        EXPECT_LE(expectMapTruthful(mapPath(), dataPath(), source), static_cast<int64_t>(limit));
        EXPECT_LE(static_cast<int64_t>(fs::file_size(dataPath())), static_cast<int64_t>(limit));
    }
}

// Other content of the same size at the same address: what the cache held
// of the old one is never served.
TEST_F(DiskCacheFault, UpstreamReplacedBySameSizeContentIsFetchedAnew) {
    const std::string item = served_.path("item.mp4");
    struct Case {
        const char* name;
        std::string url;
    };
    for (const Case& c : std::vector<Case>{{"ETag", server_->url("_validators/etag/item.mp4")},
                                           {"Last-Modified", server_->url("_validators/modified/item.mp4")},
                                           {"both", server_->url("_validators/both/item.mp4")},
                                           {"local file", item}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_ / "videos");
        fs::remove(item);
        fs::copy_file(sample(), item);
        auto o = controllerOptions(2.0);
        setCachePaths(*o, cache_ / "videos/item.mp4", cache_ / "videos/map/item.mp4.tmp");
        const std::string url = std::string(kxe::CacheUrlPrefix) + c.url;
        {
            auto r = open(url, *o);
            ASSERT_TRUE(r.input && r.input->isCached()) << r.message;
            drain(*r.input);
            ASSERT_EQ(r.input->cachedBytes(), fileSize());
        }
        // Rewritten in place, later, with other bytes in the middle.
        std::string other = readFile(sample());
        for (size_t i = other.size() / 2; i < other.size() / 2 + 64; ++i) other[i] = static_cast<char>(~other[i]);
        auto when = fs::last_write_time(item);
        writeFile(item, other);
        fs::last_write_time(item, when + std::chrono::seconds(10));
        const Drained expected = reference("item.mp4");

        auto r = open(url, *o);
        ASSERT_TRUE(r.input && r.input->isCached()) << r.message;
        Drained d = drain(*r.input);
        EXPECT_EQ(d.packets, expected.packets);
        EXPECT_EQ(d.checksum, expected.checksum);
        r.input.reset();
        EXPECT_EQ(expectMapTruthful(cache_ / "videos/map/item.mp4.tmp", cache_ / "videos/item.mp4", other), fileSize());
    }
}

// Started offline on the cached part, the upstream comes back as another
// item of the same size: the play ends rather than join the two, and the
// next play is the new item, whole.
TEST_F(DiskCacheFault, UpstreamBackAsAnotherItemEndsThePlayInsteadOfMixing) {
    const std::string item = served_.path("item.mp4");
    fs::copy_file(sample(), item);
    auto o = controllerOptions(2.0);
    const std::string data = cache_ / "videos/item.mp4", map = cache_ / "videos/map/item.mp4.tmp";
    setCachePaths(*o, data, map);
    const std::string url = std::string(kxe::CacheUrlPrefix) + server_->url("_validators/both/item.mp4");
    {
        auto r = open(url, *o);
        ASSERT_TRUE(r.input && r.input->isCached()) << r.message;
        drain(*r.input, 60);
    }
    const int port = server_->port();
    server_->stop();
    std::string other = readFile(sample());
    for (size_t i = other.size() / 2; i < other.size() / 2 + 64; ++i) other[i] = static_cast<char>(~other[i]);
    auto when = fs::last_write_time(item);
    writeFile(item, other);
    fs::last_write_time(item, when + std::chrono::seconds(10));

    auto offline = open(url, *o);
    ASSERT_TRUE(offline.input) << offline.message;
    server_ = std::make_unique<FaultServer>(served_.dir().path(), 120, port);
    ASSERT_TRUE(server_->running());
    // An unreachable upstream is asked again at most once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Drained d = drain(*offline.input);
    EXPECT_NE(d.error, AVERROR_EOF) << "played to the end, the new item's bytes after the old one's";
    offline.input.reset();
    EXPECT_EQ(expectMapTruthful(map, data, other), 0);

    const Drained expected = reference("item.mp4");
    auto r = open(url, *o);
    ASSERT_TRUE(r.input && r.input->isCached()) << r.message;
    Drained again = drain(*r.input);
    EXPECT_EQ(again.checksum, expected.checksum);
    r.input.reset();
    EXPECT_EQ(expectMapTruthful(map, data, other), fileSize());
}

TEST_F(DiskCacheFault, CacheFolderThatCannotBeMadeSaysWhy) {
    struct Case {
        const char* name;
        std::string blocker;  // made before the open
        bool isFolder;
        std::string expected;
        bool cached;  // the item still plays through the cache
    };
    for (const Case& c : std::vector<Case>{
             {"the folder is a file", cache_ / "videos", false, cache_ / "videos is not a folder", false},
             {"the map folder is a file", cache_ / "videos/map", false, cache_ / "videos/map is not a folder", false},
             {"the cache file is a folder", dataPath(), true, dataPath() + ": Is a directory", false},
             {"the map is a folder", mapPath(), true, mapPath() + " is not a file", true},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_ / "videos");
        fs::create_directories(fs::path(c.blocker).parent_path());
        if (c.isFolder)
            fs::create_directories(c.blocker);
        else
            writeFile(c.blocker, "x");
        kxp::LogCapture log;
        auto r = open(cachedUrl(), *cacheOptions());
        ASSERT_TRUE(r.input) << r.message;
        EXPECT_EQ(r.input->isCached(), c.cached);
        EXPECT_EQ(drain(*r.input, 20).packets, 20);
        r.input.reset();
        EXPECT_TRUE(fs::exists(c.blocker));
        EXPECT_TRUE(log.contains(c.expected)) << ::testing::PrintToString(log.lines());
        EXPECT_FALSE(log.contains("Success"));
    }
}

}  // namespace
