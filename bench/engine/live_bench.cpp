// kx_live_bench: a live HLS item's seeks and its latency after a stall. The
// ffmpeg tool writes a sliding window of one-second segments (ten in the
// playlist) into a temporary folder; the engine plays it over loopback HTTP
// (python3's http.server), or from the folder with --file.
//
//   kx_live_bench [--seeks N] [--stall SECONDS] [--file]
//
// N seeks to random points of the window, each timed from the request to
// the first picture after it, each followed by a join of the live edge;
// every seek is asked half a second after the last landed, when the reader
// at the edge waits for the playlist to grow. Then the writer stops for
// SECONDS and goes on (writing what it owes at once), and the catch-up is
// timed from then to its landing. Prints seek_ms=median seek_max_ms=M
// edge_ms=median edge_lag_s=L stall_lag_s=S (how far behind the engine
// found itself) caught_up_s=C lag_after_s=A.
// Exit 1 when the item does not play, a seek never lands or the lag is
// never caught up.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/api/player_setup.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

pid_t spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

pid_t startWriter(const std::string& dir) {
    return spawn({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                  "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-c:v",
                  "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-keyint_min", "25",
                  "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "1",
                  "-hls_list_size", "10", "-hls_flags", "delete_segments", "-hls_segment_filename",
                  dir + "/seg%05d.ts", dir + "/live.m3u8"});
}

// A free loopback port, for the server to bind.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    int seeks = 10;
    double stall = 8.0;
    bool file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--file") file = true;
        else if (a == "--seeks" && i + 1 < argc) seeks = std::max(1, std::atoi(argv[++i]));
        else if (a == "--stall" && i + 1 < argc) stall = std::max(1.0, std::atof(argv[++i]));
    }
    ::setenv("KX_AUDIO", "null", 1);
    kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());
    auto& loop = kxp::RunLoop::main();
    auto wait = [&](double seconds) { loop.runUntil([] { return false; }, seconds); };

    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_live_bench_XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return 1;
    const std::string dir = name.data();
    const pid_t writer = startWriter(dir);
    const int port = file ? 0 : freePort();
    const pid_t server = file ? -1
                              : spawn({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir,
                                       std::to_string(port)});
    const std::string url = file ? dir + "/live.m3u8" : "http://127.0.0.1:" + std::to_string(port) + "/live.m3u8";
    int status = 1;
    {
        kxp::LogCapture log;
        wait(11.0);  // the window full: ten segments
        auto player = kxe::FFmpegPlayer::create(url,
                                                kxe::playerOptions(kxe::PlayerSetup{10 << 20, true, 10 * 1000 * 1000}),
                                                nullptr);
        int landed = 0;
        auto& nc = kxp::NotificationCenter::defaultCenter();
        nc.addObserver(&landed, kxe::FirstVideoFrameRenderedAfterSeekNotification, player.get(),
                       [&landed](const kxp::Notification&) { ++landed; });
        player->setShouldAutoplay(true);
        player->prepareToPlay();
        auto seekAndTime = [&](double seconds) {
            const int before = landed;
            const auto t0 = Clock::now();
            player->setCurrentPlaybackTime(seconds);
            return loop.runUntil([&] { return landed > before; }, 15.0) ? since(t0) * 1000 : NAN;
        };
        auto lag = [&] { return player->liveWindow().edge - player->currentPlaybackTime(); };
        std::vector<double> seekMs, edgeMs, edgeLag;
        std::mt19937 random(7);
        bool ok = loop.runUntil([&] { return player->isPreparedToPlay() && player->currentPlaybackTime() > 0; }, 20.0) &&
                  player->liveWindow().live;
        for (int i = 0; ok && i < seeks; ++i) {
            const kxe::LiveWindow w = player->liveWindow();
            wait(0.5);
            seekMs.push_back(seekAndTime(w.start + std::uniform_real_distribution<double>(0.0, w.edge - w.start)(random)));
            wait(0.5);
            edgeMs.push_back(seekAndTime(player->liveWindow().end));
            wait(0.5);
            edgeLag.push_back(lag());
            ok = !std::isnan(seekMs.back()) && !std::isnan(edgeMs.back());
        }
        double stallLag = NAN, caughtUp = NAN, after = NAN;
        if (ok) {
            kill(writer, SIGSTOP);
            wait(stall);
            kill(writer, SIGCONT);
            const auto resumed = Clock::now();
            const int before = landed;
            ok = loop.runUntil([&] { return landed > before; }, 30.0);
            for (const auto& line : log.lines())
                if (const auto at = line.find("engine: "); line.find("behind the live edge") != std::string::npos)
                    stallLag = std::atof(line.c_str() + at + 8);
            caughtUp = since(resumed);
            wait(1.0);
            after = lag();
        }
        std::printf("seek_ms=%.1f seek_max_ms=%.1f edge_ms=%.1f edge_lag_s=%.2f stall_lag_s=%.1f caught_up_s=%.2f "
                    "lag_after_s=%.2f seeks=%zu\n",
                    median(seekMs), seekMs.empty() ? NAN : *std::max_element(seekMs.begin(), seekMs.end()),
                    median(edgeMs), median(edgeLag), stallLag, caughtUp, after, seekMs.size());
        nc.removeObserver(&landed);
        player->shutdown();
        status = ok ? 0 : 1;
    }
    for (pid_t child : {writer, server}) {
        if (child <= 0) continue;
        kill(child, SIGCONT);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
