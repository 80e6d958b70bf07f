// kx_thumbnail_bench: the seek preview's decoder on one item.
//
//   kx_thumbnail_bench [--rounds N] [--play-for S] [--box WxH] URL
//
// Latency: in each of N rounds a new thumbnailer opens the item (its first
// picture, open included, is first_ms) and is then asked for a target past
// each keyframe in turn, the next one once the last has arrived: from the
// request to the picture on the main thread, none of them kept before.
// Prints first_ms=median target_ms=median target_p90_ms=P target_max_ms=M.
//
// Interference: the item played at 1x for S seconds on the engine (null
// sound, each picture converted at 1280 x 720 on the main thread as a view
// would), once alone and once while a thumbnailer is asked for a new target
// every 33 ms, as a pan does. Prints frames_alone= dropped_alone=
// frames_with= dropped_with= thumbnails_with=.
// Exit 1 when the item does not play or gives no picture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/player.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine/ffmpeg/thumbnailer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

// Converts each picture as a view of 1280 x 720 pixels would draw it.
class DrawingSink final : public kxe::VideoSink {
public:
    void presentFrame(std::shared_ptr<const kxe::VideoFrame> frame) override {
        if (!frame) return;
        buffer_.resize(kxe::VideoFrame::bufferBytes(kWidth, kHeight));
        frame->convertRows(kWidth, kHeight, 0, kHeight, buffer_.data(), kxe::VideoFrame::rowBytes(kWidth));
        ++frames;
    }
    long long frames = 0;

private:
    static constexpr int kWidth = 1280, kHeight = 720;
    std::vector<uint8_t> buffer_;
};

struct Options {
    int rounds = 5;
    double playFor = 8;
    int boxWidth = 480, boxHeight = 270;  // 160 x 90 points at scale 3
    std::string url;
};

std::shared_ptr<kxe::Options> playerOptions() {
    auto o = kxe::Options::defaultOptions();
    o->setFormatOption("probesize", 16384);
    o->setPlayerOption("max-buffer-size", 10 << 20);
    return o;
}

struct Latency {
    std::vector<double> first, target;
};

// Keyframes 2 s apart in the bench samples: one target past each.
bool measureLatency(const Options& opt, double duration, Latency* out) {
    auto& loop = kxp::RunLoop::main();
    for (int round = 0; round < opt.rounds; ++round) {
        auto thumbs = kxe::ff::KeyframeThumbnailer::create(opt.url, playerOptions()->snapshot(), opt.boxWidth,
                                                           opt.boxHeight);
        bool arrived = false;
        thumbs->setHandler([&](double, std::shared_ptr<const kxe::VideoFrame>) { arrived = true; });
        // Rounds start at different keyframes, so that no two see the same order.
        std::vector<double> targets;
        for (double t = 0.5; t < duration - 0.5; t += 2) targets.push_back(t);
        std::rotate(targets.begin(), targets.begin() + (round % targets.size()), targets.end());
        for (size_t i = 0; i < targets.size(); ++i) {
            arrived = false;
            const auto start = Clock::now();
            thumbs->requestThumbnail(targets[i]);
            if (!loop.runUntil([&] { return arrived; }, 10.0)) return false;
            (i == 0 ? out->first : out->target).push_back(msSince(start));
        }
        thumbs->shutdown();
    }
    return true;
}

struct Interference {
    long long frames = 0, dropped = 0, thumbnails = 0;
};

bool playAtOneX(const Options& opt, bool withThumbnails, Interference* out) {
    auto& loop = kxp::RunLoop::main();
    auto sink = std::make_shared<DrawingSink>();
    auto player = kxe::FFmpegPlayer::create(opt.url, playerOptions(), sink);
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    if (!loop.runUntil([&] { return sink->frames > 0 || player->lastError() != kxe::ErrorCode::None; }, 10.0) ||
        sink->frames == 0)
        return false;
    std::shared_ptr<kxe::Thumbnailer> thumbs;
    if (withThumbnails) {
        thumbs = player->makeThumbnailer(opt.boxWidth, opt.boxHeight);
        thumbs->setHandler([out](double, std::shared_ptr<const kxe::VideoFrame>) { ++out->thumbnails; });
    }
    const long long framesAtStart = sink->frames;
    const int64_t droppedAtStart = player->droppedFrames();
    const double duration = player->duration();
    const auto start = Clock::now();
    double target = 0;
    while (msSince(start) < opt.playFor * 1000) {
        if (thumbs) {
            // A pan sweeping the item at about a keyframe every four steps.
            target = std::fmod(target + 0.53, std::max(1.0, duration - 0.5));
            thumbs->requestThumbnail(target);
        }
        loop.runUntil([] { return false; }, 0.033);
    }
    out->frames = sink->frames - framesAtStart;
    out->dropped = player->droppedFrames() - droppedAtStart;
    if (thumbs) thumbs->shutdown();
    player->shutdown();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) opt.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--play-for" && i + 1 < argc) opt.playFor = std::atof(argv[++i]);
        else if (a == "--box" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &opt.boxWidth, &opt.boxHeight);
        else opt.url = a;
    }
    if (opt.url.empty()) {
        std::fprintf(stderr, "usage: kx_thumbnail_bench [--rounds N] [--play-for S] [--box WxH] URL\n");
        return 2;
    }
    ::setenv("KX_AUDIO", "null", 0);
    kxp::RunLoop::main().reset(std::make_shared<kxp::RealClock>());

    Interference alone, with;
    if (!playAtOneX(opt, false, &alone) || !playAtOneX(opt, true, &with)) {
        std::fprintf(stderr, "kx_thumbnail_bench: %s does not play\n", opt.url.c_str());
        return 1;
    }
    // The length, from a player that has opened it.
    double duration = 0;
    {
        auto player = kxe::FFmpegPlayer::create(opt.url, playerOptions(), nullptr);
        player->prepareToPlay();
        kxp::RunLoop::main().runUntil([&] { return player->isPreparedToPlay(); }, 10.0);
        duration = player->duration();
        player->shutdown();
    }
    Latency latency;
    if (duration < 3 || !measureLatency(opt, duration, &latency)) {
        std::fprintf(stderr, "kx_thumbnail_bench: no thumbnail of %s\n", opt.url.c_str());
        return 1;
    }
    std::printf("first_ms=%.1f target_ms=%.1f target_p90_ms=%.1f target_max_ms=%.1f targets=%zu\n",
                quantile(latency.first, 0.5), quantile(latency.target, 0.5), quantile(latency.target, 0.9),
                quantile(latency.target, 1.0), latency.target.size());
    std::printf("frames_alone=%lld dropped_alone=%lld frames_with=%lld dropped_with=%lld thumbnails_with=%lld\n",
                alone.frames, alone.dropped, with.frames, with.dropped, with.thumbnails);
    return 0;
}
