// kxplay: plays a file or URL on the engine alone, in an SDL window or
// headless. For trying the engine and for benchmarks.
//
//   kxplay [options] FILE-OR-URL
//     --help           this text
//     --headless       no window, null audio
//     --for S          stop after S seconds of wall time (a clean end)
//     --seek S         start by seeking to S seconds
//     --rate R         playback rate, 0.5 to 2.0
//     --untimed        decode as fast as possible (no clock waits, null audio,
//                      no picture converted: nothing draws); headless
//     --first-frame    print the milliseconds from start to the first picture
//     --accurate-seek  decode from the keyframe up to the seek target
//     --hw             try hardware decoding
//     --at T:ACTION    at T seconds of wall time: rate=R, pause, play or
//                      seek=S (repeatable; for benchmarks of what follows)
//
// At the end it prints one line to stdout:
//   frames=N dropped=D seconds=S fps=F shown=P late=L
// (shown, late: the engine's own counts of pictures presented, and of those
// presented past their time)
// and, with --first-frame, before it:
//   first_frame_ms=M
// and, when a window showed a picture, after it (its size there, as shown):
//   picture=WxH
// Exit status: 0 at a clean end, 1 on a playback error (its name, then what
// happened in words, on stderr), 2 on bad arguments.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/finish_watch.h"
#include "engine/api/player.h"
#include "engine/ffmpeg/ffmpeg_player.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Args {
    std::string url;
    bool headless = false;
    double forSeconds = -1;
    double seek = -1;
    double rate = 1.0;
    bool untimed = false;
    bool firstFrame = false;
    bool accurateSeek = false;
    bool hw = false;
    struct Action {
        double at = 0;
        std::string what;  // "rate", "pause", "play", "seek"
        double value = 0;
        bool done = false;
    };
    std::vector<Action> actions;
};

int usage(const char* why) {
    std::fprintf(stderr, "kxplay: %s\nusage: kxplay [--headless] [--for S] [--seek S] [--rate R] [--untimed] "
                         "[--first-frame] [--accurate-seek] [--hw] [--at T:ACTION] FILE-OR-URL\n", why);
    return 2;
}

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

// "T:rate=R", "T:pause", "T:play", "T:seek=S".
bool parseAction(const std::string& text, Args::Action& out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseNumber(text.substr(0, colon).c_str(), out.at) || out.at < 0) return false;
    std::string rest = text.substr(colon + 1);
    const size_t eq = rest.find('=');
    out.what = rest.substr(0, eq);
    if (out.what == "pause" || out.what == "play") return eq == std::string::npos;
    if (eq == std::string::npos || !parseNumber(rest.substr(eq + 1).c_str(), out.value)) return false;
    if (out.what == "rate") return out.value >= 0.5 && out.value <= 2.0;
    return out.what == "seek" && out.value >= 0;
}

// Counts pictures; draws them when it has a window.
class Sink final : public kxe::VideoSink {
public:
    bool openWindow(const std::string& title) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "kxplay: no display (%s)\n", SDL_GetError());
            return false;
        }
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 540,
                                   SDL_WINDOW_RESIZABLE);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) {
            std::fprintf(stderr, "kxplay: cannot open a window (%s)\n", SDL_GetError());
            return false;
        }
        return true;
    }
    ~Sink() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void presentFrame(std::shared_ptr<const kxe::VideoFrame> frame) override {
        if (!frame) return;
        if (frames_ == 0) firstFrameMs_ = secondsSince(kStart) * 1000.0;
        ++frames_;
        last_ = frame;
        if (renderer_) draw();
    }
    void draw() {
        if (!renderer_ || !last_) return;
        const kxe::VideoFrame& f = *last_;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        // Fitted as it is shown (its sample aspect and turn), converted once
        // at that size as stored, then turned and mirrored by SDL.
        const kxp::PictureShape& shape = f.shape;
        const double scale = std::min(w / f.shownWidth(), h / f.shownHeight());
        const int shownW = std::max(1, static_cast<int>(f.shownWidth() * scale));
        const int shownH = std::max(1, static_cast<int>(f.shownHeight() * scale));
        const int dw = shape.swapsAxes() ? shownH : shownW, dh = shape.swapsAxes() ? shownW : shownH;
        if (!texture_ || texW_ != dw || texH_ != dh) {
            if (texture_) SDL_DestroyTexture(texture_);
            // BGRA bytes in memory are ARGB8888 as a little-endian word.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, dw, dh);
            texW_ = dw;
            texH_ = dh;
        }
        if (!texture_) return;
        pixels_.resize(kxe::VideoFrame::bufferBytes(dw, dh));
        if (!f.convertRows(dw, dh, 0, dh, pixels_.data(), kxe::VideoFrame::rowBytes(dw))) return;
        SDL_UpdateTexture(texture_, nullptr, pixels_.data(), kxe::VideoFrame::rowBytes(dw));
        // Turned about its centre: placed unturned, centred.
        SDL_Rect dst{(w - dw) / 2, (h - dh) / 2, dw, dh};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopyEx(renderer_, texture_, nullptr, &dst, 90.0 * (shape.quarterTurns % 4), nullptr,
                         shape.mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
        SDL_RenderPresent(renderer_);
        shownW_ = shownW;
        shownH_ = shownH;
    }
    // The picture's size in the window as shown last; 0 x 0 before one.
    int shownWidth() const { return shownW_; }
    int shownHeight() const { return shownH_; }
    bool hasWindow() const { return renderer_ != nullptr; }
    int64_t frames() const { return frames_; }
    double firstFrameMs() const { return firstFrameMs_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    int shownW_ = 0, shownH_ = 0;
    int64_t frames_ = 0;
    double firstFrameMs_ = -1;
    std::shared_ptr<const kxe::VideoFrame> last_;
    std::vector<uint8_t> pixels_;
};

}  // namespace

int main(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        auto number = [&](double& out) {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], out)) return false;
            ++i;
            return true;
        };
        if (s == "--help" || s == "-h") {
            std::printf("kxplay: plays a file or URL on the engine alone, in an SDL window or headless.\n"
                        "usage: kxplay [--headless] [--for S] [--seek S] [--rate R] [--untimed] [--first-frame] "
                        "[--accurate-seek] [--hw] [--at T:ACTION]... FILE-OR-URL\n"
                        "At the end: frames=N dropped=D seconds=S fps=F shown=P late=L. Exit status: 0 at a clean end,\n"
                        "1 on a playback error, 2 on bad arguments.\n");
            return 0;
        }
        if (s == "--headless") a.headless = true;
        else if (s == "--untimed") a.untimed = a.headless = true;
        else if (s == "--first-frame") a.firstFrame = true;
        else if (s == "--accurate-seek") a.accurateSeek = true;
        else if (s == "--hw") a.hw = true;
        else if (s == "--for") { if (!number(a.forSeconds) || a.forSeconds < 0) return usage("--for needs seconds"); }
        else if (s == "--seek") { if (!number(a.seek) || a.seek < 0) return usage("--seek needs seconds"); }
        else if (s == "--rate") { if (!number(a.rate) || a.rate < 0.5 || a.rate > 2.0) return usage("--rate needs 0.5 to 2.0"); }
        else if (s == "--at") {
            Args::Action act;
            if (i + 1 >= argc || !parseAction(argv[++i], act)) return usage("--at needs T:rate=R, T:pause, T:play or T:seek=S");
            a.actions.push_back(act);
        }
        else if (s.size() > 1 && s[0] == '-' && s != "-") return usage(("unknown option " + s).c_str());
        else if (a.url.empty()) a.url = s;
        else return usage("one input only");
    }
    if (a.url.empty()) return usage("no input");
    // SDL_VIDEODRIVER names a display of its own (offscreen, for tests).
    if (!a.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "kxplay: no display, playing headless\n");
        a.headless = true;
    }
    if (a.headless) setenv("KX_AUDIO", "null", 1);

    kxp::RunLoop& loop = kxp::RunLoop::main();
    loop.reset(std::make_shared<kxp::RealClock>());

    auto sink = std::make_shared<Sink>();
    if (!a.headless && !sink->openWindow("kxplay " + a.url)) a.headless = true;

    auto options = kxe::Options::defaultOptions();
    options->setPlayerOption("framedrop", a.untimed ? 0 : 1);
    options->setPlayerOption("enable-accurate-seek", a.accurateSeek ? 1 : 0);
    options->setPlayerOption("videotoolbox", a.hw ? 1 : 0);
    if (a.untimed) options->setPlayerOption("untimed", 1);

    auto player = kxe::FFmpegPlayer::create(a.url, options, sink);
    player->setShouldAutoplay(true);
    if (a.rate != 1.0) player->setPlaybackRate(static_cast<float>(a.rate));

    kxe::FinishWatch finish(player.get());

    const Clock::time_point started = Clock::now();
    player->prepareToPlay();
    if (a.seek >= 0) player->setCurrentPlaybackTime(a.seek);

    bool quit = false;
    while (!finish.finished() && !quit) {
        loop.runOnce(0.005);
        if (sink->hasWindow()) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_q || e.key.keysym.sym == SDLK_ESCAPE)))
                    quit = true;
                else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_SPACE)
                    player->isPlaying() ? player->pause() : player->play();
                else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    sink->draw();
            }
        }
        for (Args::Action& act : a.actions) {
            if (act.done || secondsSince(started) < act.at) continue;
            act.done = true;
            if (act.what == "rate") player->setPlaybackRate(static_cast<float>(act.value));
            else if (act.what == "pause") player->pause();
            else if (act.what == "play") player->play();
            else player->setCurrentPlaybackTime(act.value);
        }
        if (a.forSeconds >= 0 && secondsSince(started) >= a.forSeconds) quit = true;
    }
    const double seconds = secondsSince(started);
    const long long dropped = static_cast<long long>(player->droppedFrames());
    const kxe::PlaybackStatistics counts = player->statistics();
    player->stop();
    player->shutdown();

    if (finish.failed()) {
        std::fprintf(stderr, "kxplay: playback error %s\n", kxe::errorCodeName(finish.error()));
        std::fprintf(stderr, "kxplay: %s\n", player->lastErrorDescription().c_str());
        return 1;
    }
    if (a.firstFrame) std::printf("first_frame_ms=%.1f\n", sink->firstFrameMs());
    std::printf("frames=%lld dropped=%lld seconds=%.3f fps=%.1f shown=%lld late=%lld\n",
                static_cast<long long>(sink->frames()), dropped, seconds, seconds > 0 ? sink->frames() / seconds : 0.0,
                static_cast<long long>(counts.picturesShown), static_cast<long long>(counts.picturesLate));
    if (sink->shownWidth() > 0) std::printf("picture=%dx%d\n", sink->shownWidth(), sink->shownHeight());
    return 0;
}
