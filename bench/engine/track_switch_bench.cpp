// kx_track_switch_bench: how long an audio track switch takes to be heard,
// and the longest silence it leaves, on the sample maker's clip of two
// languages (440 Hz in English, 1320 Hz in French), through the null sink.
//
//   kx_track_switch_bench [--switches N] CLIP
//
// The clip plays at 1x; every 1.2 s the other track is chosen. Prints
// switch_ms=median switch_max_ms=M longest_silence_ms=S switches=N, where
// a switch is heard at the first pull of the new tone, and the silence is
// the longest run of frames that were no real samples from a switch until
// the next (the seeks back to the start, every 10 s, are left out).
// Exit 1 when the clip does not play or a switch is never heard.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ffmpeg/audio_output.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Heard {
    Clock::time_point at;
    double hz;
};

std::mutex mutex;
std::vector<Heard> heard;  // guarded by mutex
int silentRun = 0, longestSilence = 0;  // frames; guarded by mutex
bool measuring = false;                  // guarded by mutex: off across the seeks back

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int switches = 10;
    std::string clip;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--switches" && i + 1 < argc) switches = std::max(1, std::atoi(argv[++i]));
        else clip = a;
    }
    if (clip.empty()) {
        std::fprintf(stderr, "usage: kx_track_switch_bench [--switches N] CLIP\n");
        return 2;
    }
    ::setenv("KX_AUDIO", "null", 1);
    kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());
    kxe::ff::AudioOutput::setNullSinkListener([](const float* s, int frames, int real, int channels) {
        int crossings = 0;
        for (int i = 1; i < frames; ++i)
            if ((s[(i - 1) * channels] < 0) != (s[i * channels] < 0)) ++crossings;
        std::lock_guard<std::mutex> lock(mutex);
        if (measuring) {
            silentRun = real == frames ? 0 : silentRun + (frames - real);
            longestSilence = std::max(longestSilence, silentRun);
        }
        heard.push_back(Heard{Clock::now(), crossings / 2.0 / (frames / 48000.0)});
    });
    auto& loop = kxp::RunLoop::main();
    auto player = kxe::FFmpegPlayer::create(clip, nullptr, nullptr);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    if (!loop.runUntil([&] { return player->isPlaying() && player->currentPlaybackTime() > 0.5; }, 10)) return 1;
    std::vector<double> ms;
    for (int n = 0; n < switches; ++n) {
        // Back to the start before the clip ends: a seek, not a switch.
        if (player->currentPlaybackTime() > player->duration() - 2.5) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                measuring = false;
            }
            player->setCurrentPlaybackTime(0.5);
            loop.runUntil([] { return false; }, 0.8);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            measuring = true;
            silentRun = 0;
        }
        const int id = n % 2 == 0 ? 2 : 1;
        const double hz = id == 2 ? 1320 : 440;
        const auto asked = Clock::now();
        if (!player->selectTrack(kxe::TrackKind::Audio, id)) return 1;
        loop.runUntil([] { return false; }, 1.2);
        double at = INFINITY;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& h : heard)
                if (h.at >= asked && std::fabs(h.hz - hz) < hz * 0.2) {
                    at = std::chrono::duration<double, std::milli>(h.at - asked).count();
                    break;
                }
        }
        if (!std::isfinite(at)) {
            std::fprintf(stderr, "kx_track_switch_bench: switch %d never heard\n", n);
            return 1;
        }
        ms.push_back(at);
    }
    player->shutdown();
    kxe::ff::AudioOutput::setNullSinkListener(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    std::printf("switch_ms=%.1f switch_max_ms=%.1f longest_silence_ms=%.1f switches=%zu\n", median(ms),
                *std::max_element(ms.begin(), ms.end()), longestSilence / 48.0, ms.size());
    return 0;
}
