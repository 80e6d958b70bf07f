// kx_engine_play: plays an item headless on the FFmpeg engine with the option
// set the player controller builds (probesize 16384, reconnect, a buffer cap,
// accurate seek, a 30 s time-out), for the benchmarks' memory and start-up
// figures. Optionally through the disk cache (--cache DIR).
//
//   kx_engine_play [--max-buffer MIB] [--for S] [--seek S] [--cache DIR]
//                  [--rate R] [--keyframe-seek] [--exit-on-first]
//                  [--seek-during AFTER TARGET] [--paused-for S] URL
//
// Prints: first_frame_ms=M open_ms=O frames=N peak_rss_kb=K cpu_s=C threads=T
// shown=P dropped=D late=L (first_frame_ms from the process's start, open_ms
// from prepareToPlay; shown, dropped, late: the engine's own counts).
// --exit-on-first ends at the first picture, for whole-process start-up.
// --seek-during seeks to TARGET once the first picture has been shown for
// AFTER seconds, and prints seek_ms: from the seek to its first picture.
// With --paused-for S, after --for S of playback it pauses, lets the engine
// settle and counts for S seconds how often the engine's threads (all but the
// main one) were switched in: paused_wakeups_per_s=W.
// Exit 1 on a playback error.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/api/finish_watch.h"
#include "engine/api/player.h"
#include "engine/api/player_setup.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class CountingSink final : public kxe::VideoSink {
public:
    void presentFrame(std::shared_ptr<const kxe::VideoFrame> frame) override {
        if (!frame) return;
        if (frames == 0) firstFrameMs = since(kStart) * 1000.0;
        ++frames;
    }
    long long frames = 0;
    double firstFrameMs = -1;
};

// Context switches of every thread but the caller, and how many there are.
struct Switches {
    long long count = 0;
    int threads = 0;
};
Switches engineSwitches() {
    Switches s;
    const long self = syscall(SYS_gettid);
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return s;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || std::atol(e->d_name) == self) continue;
        std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) continue;
        ++s.threads;
        char line[256];
        long long v = 0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &v) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &v) == 1)
                s.count += v;
        }
        std::fclose(f);
    }
    closedir(dir);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    double maxBufferMiB = 10, forSeconds = 10, seek = -1, pausedFor = 0, rate = 1, seekAfter = -1, seekTarget = 0;
    bool accurate = true, exitOnFirst = false;
    std::string url, cacheDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--max-buffer" && hasValue) maxBufferMiB = std::atof(argv[++i]);
        else if (a == "--for" && hasValue) forSeconds = std::atof(argv[++i]);
        else if (a == "--seek" && hasValue) seek = std::atof(argv[++i]);
        else if (a == "--cache" && hasValue) cacheDir = argv[++i];
        else if (a == "--paused-for" && hasValue) pausedFor = std::atof(argv[++i]);
        else if (a == "--rate" && hasValue) rate = std::atof(argv[++i]);
        else if (a == "--keyframe-seek") accurate = false;
        else if (a == "--exit-on-first") exitOnFirst = true;
        else if (a == "--seek-during" && i + 2 < argc) {
            seekAfter = std::atof(argv[++i]);
            seekTarget = std::atof(argv[++i]);
        }
        else if (!a.empty() && a[0] != '-' && url.empty()) url = a;
        else {
            std::fprintf(stderr, "usage: kx_engine_play [--max-buffer MIB] [--for S] [--seek S] [--cache DIR] [--rate R] [--keyframe-seek] "
                                 "[--exit-on-first] [--seek-during AFTER TARGET] [--paused-for S] URL\n");
            return 2;
        }
    }
    if (url.empty()) return 2;
    setenv("KX_AUDIO", "null", 1);

    kxp::RunLoop& loop = kxp::RunLoop::main();
    loop.reset(std::make_shared<kxp::RealClock>());

    auto options = kxe::playerOptions(
        kxe::PlayerSetup{static_cast<int64_t>(maxBufferMiB * (1 << 20)), accurate, 30 * 1000 * 1000});
    if (!cacheDir.empty()) {
        const auto files = kxe::cacheFiles(cacheDir, url.substr(url.find_last_of('/') + 1));
        if (!files) {
            std::fprintf(stderr, "kx_engine_play: no cache file name in %s\n", url.c_str());
            return 2;
        }
        kxe::setCacheFiles(*options, *files);
        url = kxe::CacheUrlPrefix + url;
    }

    auto sink = std::make_shared<CountingSink>();
    auto player = kxe::FFmpegPlayer::create(url, options, sink);
    player->setShouldAutoplay(true);
    kxe::FinishWatch finish(player.get());
    int seekObserver = 0;
    Clock::time_point seekAt{};
    double seekMs = -1;
    kxp::NotificationCenter::defaultCenter().addObserver(
        &seekObserver, kxe::FirstVideoFrameRenderedAfterSeekNotification, static_cast<const kxe::Player*>(player.get()),
        [&](const kxp::Notification&) {
            if (seekAt != Clock::time_point{} && seekMs < 0) seekMs = since(seekAt) * 1000.0;
        });
    const Clock::time_point started = Clock::now();
    player->prepareToPlay();
    if (rate != 1) player->setPlaybackRate(static_cast<float>(rate));
    if (seek >= 0) player->setCurrentPlaybackTime(seek);
    double firstShown = -1;  // seconds since `started`
    while (!finish.finished() && since(started) < forSeconds) {
        loop.runOnce(0.005);
        if (sink->frames > 0 && firstShown < 0) firstShown = since(started);
        if (exitOnFirst && sink->frames > 0) break;
        if (seekAfter >= 0 && firstShown >= 0 && seekAt == Clock::time_point{} && since(started) - firstShown >= seekAfter) {
            seekAt = Clock::now();
            player->setCurrentPlaybackTime(seekTarget);
        }
        if (seekMs >= 0 && pausedFor <= 0) break;
    }
    const double openMs = firstShown >= 0 ? firstShown * 1000.0 : -1;
    Switches threadsPlaying = engineSwitches();
    double pausedRate = -1;
    if (pausedFor > 0 && !finish.finished()) {
        player->pause();
        const Clock::time_point settle = Clock::now();
        while (since(settle) < 0.5) loop.runOnce(0.05);
        Switches before = engineSwitches();
        const Clock::time_point t0 = Clock::now();
        while (since(t0) < pausedFor) loop.runOnce(0.5);  // the main thread sleeps too
        Switches after = engineSwitches();
        pausedRate = (after.count - before.count) / since(t0);
    }
    kxp::NotificationCenter::defaultCenter().removeObserver(&seekObserver);
    const kxe::PlaybackStatistics counts = player->statistics();
    player->stop();
    player->shutdown();

    if (finish.failed()) {
        std::fprintf(stderr, "kx_engine_play: playback error %s\n", kxe::errorCodeName(finish.error()));
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    std::printf("first_frame_ms=%.1f open_ms=%.1f frames=%lld peak_rss_kb=%ld cpu_s=%.3f threads=%d", sink->firstFrameMs,
                openMs, sink->frames, ru.ru_maxrss, cpu, threadsPlaying.threads + 1);
    std::printf(" shown=%lld dropped=%lld late=%lld", static_cast<long long>(counts.picturesShown),
                static_cast<long long>(counts.picturesDropped), static_cast<long long>(counts.picturesLate));
    if (seekAfter >= 0) std::printf(" seek_ms=%.1f", seekMs);
    if (pausedRate >= 0) std::printf(" paused_wakeups_per_s=%.1f", pausedRate);
    std::printf("\n");
    return 0;
}
