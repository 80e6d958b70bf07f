// libFuzzer target for the whole media path: the bytes are an item on disk,
// played untimed through the engine's own read thread, decoders (frame
// threads on) and BGRA conversion, optionally through the disk cache and a
// seek. Whatever the bytes, the engine must finish (an end or an error)
// within a deadline, every picture must be a whole BGRA frame, every byte
// the cache later claims to hold must be the item's own, and a shut-down
// engine must leave no thread and no descriptor behind.
//
// First byte: bit 0 through the cache, bit 1 a second play that reads what
// the cache kept, bit 2 an accurate seek to the middle once prepared.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/ffmpeg/cache_io.h"
#include "engine/ffmpeg/playback.h"
#include "platform/foundation/log.h"

namespace {

using namespace kxe;

// Generous: a sanitised engine on a busy machine. A hang is a crash.
constexpr double kFinishDeadlineSeconds = 20.0;

std::string gDir;

int countEntries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

void fatal(const char* what) {
    std::fprintf(stderr, "media_fuzz: %s\n", what);
    std::abort();
}

// A thread just joined can still be listed for a moment while the kernel
// finishes its exit; /proc offers nothing to wait on, so look again briefly.
int settledThreads(int expected) {
    int n = countEntries("/proc/self/task");
    for (int i = 0; i < 200 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = countEntries("/proc/self/task");
    }
    return n;
}

// The threads alive, by name, for a report.
void printThreads() {
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        std::fprintf(stderr, "media_fuzz: thread %s %s\n", e->d_name, name.c_str());
    }
    ::closedir(d);
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Observed {
    std::mutex m;
    std::condition_variable cv;
    bool prepared = false;
    int finishes = 0;
};

// Converted at its own size and at a small one, as a surface would draw it.
void checkFrame(const VideoFrame& f) {
    if (f.width <= 0 || f.height <= 0) fatal("a picture with a bad geometry");
    auto full = f.bgra();
    if (!full || full->stride < f.width * 4) fatal("a picture that does not convert");
    if (full->pixels.size() < static_cast<size_t>(full->stride) * f.height) fatal("a picture smaller than its geometry");
    const int w = std::max(1, f.width / 3), h = std::max(1, f.height / 3);
    std::vector<uint8_t> small(VideoFrame::bufferBytes(w, h));
    if (!f.convertRows(w, h, h / 2, h, small.data(), VideoFrame::rowBytes(w))) fatal("a picture that does not scale");
}

// One play of `url`, to its finish (or the deadline).
void playOnce(const std::string& url, const std::shared_ptr<Options>& options, bool seek) {
    auto seen = std::make_shared<Observed>();
    auto self = std::make_shared<std::atomic<ff::Playback*>>(nullptr);
    ff::Playback::Events events;
    events.preparedChanged = [seen] {
        std::lock_guard<std::mutex> lock(seen->m);
        seen->prepared = true;
        seen->cv.notify_all();
    };
    events.finished = [seen](int, ErrorCode) {
        std::lock_guard<std::mutex> lock(seen->m);
        ++seen->finishes;
        seen->cv.notify_all();
    };
    // The presenter waits for each picture to be taken: take it at once.
    events.frame = [self](std::shared_ptr<const VideoFrame> frame, bool) {
        checkFrame(*frame);
        self->load()->frameDelivered();
    };
    std::shared_ptr<ff::Playback> owner = ff::Playback::create(url, options, events);
    ff::Playback& playback = *owner;
    self->store(owner.get());
    playback.start(true);

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFinishDeadlineSeconds);
    std::unique_lock<std::mutex> lock(seen->m);
    if (!seen->cv.wait_until(lock, until, [&] { return seen->prepared || seen->finishes > 0; }))
        fatal("the open never ended");
    if (seek && seen->prepared) {
        const int before = seen->finishes;
        lock.unlock();
        playback.seek(playback.duration() / 2);
        // An item that ended before the seek waits paused at the target.
        playback.play();
        const bool failed = playback.lastError() != ErrorCode::None;
        lock.lock();
        if (!failed && !seen->cv.wait_until(lock, until, [&] { return seen->finishes > before; }))
            fatal("playback never finished after a seek");
    } else if (!seen->cv.wait_until(lock, until, [&] { return seen->finishes > 0; })) {
        fatal("playback never finished");
    }
    lock.unlock();
    playback.shutdown(kFinishDeadlineSeconds);
}

// Every range the saved map claims must hold the item's bytes.
void checkCache(const std::string& dataPath, const std::string& mapPath, const uint8_t* item, size_t size) {
    std::vector<uint8_t> mapBytes = readFile(mapPath);
    if (mapBytes.empty()) return;
    ff::CacheMap map;
    std::string why;
    if (!ff::parseCacheMap(mapBytes.data(), mapBytes.size(), &map, &why)) fatal("the cache saved a map it refuses");
    std::vector<uint8_t> data = readFile(dataPath);
    for (const auto& [start, end] : map.ranges.list()) {
        if (end > static_cast<int64_t>(size) || end > static_cast<int64_t>(data.size()))
            fatal("the cache map claims bytes past the item");
        if (std::memcmp(data.data() + start, item + start, static_cast<size_t>(end - start)) != 0)
            fatal("the cache holds bytes the item does not have");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("KX_AUDIO", "null", 1);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kx-media-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) fatal("no temporary folder");
    gDir = pattern;
    // The folder goes when the run ends; a crash leaves it for a look.
    std::atexit([] { std::filesystem::remove_all(gDir); });
    if (!std::getenv("KX_FUZZ_LOG")) {
        kxp::LogCapture::setEcho(false);
        // FFmpeg's complaints about broken input, millions of them.
        av_log_set_callback([](void*, int, const char*, va_list) {});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint8_t* item = data + 1;
    const size_t itemSize = size - 1;
    const bool cached = mode & 1, replay = mode & 2, seek = mode & 4;

    const int threads = countEntries("/proc/self/task");
    const int fds = countEntries("/proc/self/fd");
    const std::string itemPath = gDir + "/item.mp4";
    const std::string dataPath = gDir + "/cache/item.data";
    const std::string mapPath = gDir + "/cache/item.map";
    ::unlink(dataPath.c_str());
    ::unlink(mapPath.c_str());
    if (!writeFile(itemPath, item, itemSize)) fatal("cannot write the item");

    // Quiet unless asked: the engine logs every failure it meets.
    std::unique_ptr<kxp::LogCapture> quiet;
    if (!std::getenv("KX_FUZZ_LOG")) quiet = std::make_unique<kxp::LogCapture>();

    auto options = Options::defaultOptions();
    options->setPlayerOption("untimed", 1);
    options->setPlayerOption("enable-accurate-seek", seek ? 1 : 0);
    // Frame threads, but not one per core of the machine.
    options->setCodecOption("threads", 2);
    std::string url = itemPath;
    if (cached) {
        ::mkdir((gDir + "/cache").c_str(), 0700);
        url = std::string(CacheUrlPrefix) + "file://" + itemPath;
        options->setFormatOption("cache_file_path", dataPath);
        options->setFormatOption("cache_map_path", mapPath);
        options->setFormatOption("parse_cache_map", 1);
        options->setFormatOption("auto_save_map", 1);
    }
    playOnce(url, options, seek);
    if (cached) {
        checkCache(dataPath, mapPath, item, itemSize);
        if (replay) {
            playOnce(url, options, false);
            checkCache(dataPath, mapPath, item, itemSize);
        }
    }
    if (settledThreads(threads) > threads) {
        printThreads();
        fatal("threads left behind after shutdown");
    }
    if (countEntries("/proc/self/fd") > fds) fatal("descriptors left open after shutdown");
    return 0;
}
