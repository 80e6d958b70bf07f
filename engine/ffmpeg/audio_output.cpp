#include "engine/ffmpeg/audio_output.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/ffmpeg/media_clock.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

class NullAudioOutput final : public AudioOutput {
public:
    NullAudioOutput(const AudioFormat& f, Pull pull, bool untimed) : format_(f), pull_(std::move(pull)), untimed_(untimed) {}
    ~NullAudioOutput() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    AudioFormat format() const override { return format_; }
    const char* name() const override { return "null"; }
    void start() override {
        if (thread_.joinable()) return;
        thread_ = std::thread([this] { run(); });
    }

private:
    void run() {
        constexpr int kBlock = 1024;
        std::vector<float> scratch(static_cast<size_t>(kBlock) * format_.channels);
        double last = monotonicSeconds();
        double owed = 0.0;  // frames due but not consumed yet
        while (!stop_) {
            if (untimed_) {
                if (pull_(scratch.data(), kBlock, 0.0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            double now = monotonicSeconds();
            owed += (now - last) * format_.sampleRate;
            last = now;
            // A long hiccup (a suspended process) must not be played back in a burst.
            if (owed > format_.sampleRate * 0.2) owed = format_.sampleRate * 0.2;
            while (owed >= 1.0 && !stop_) {
                int n = static_cast<int>(std::min<double>(owed, kBlock));
                pull_(scratch.data(), n, 0.0);
                owed -= n;
            }
        }
    }

    AudioFormat format_;
    Pull pull_;
    bool untimed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SdlAudioOutput final : public AudioOutput {
public:
    static std::unique_ptr<SdlAudioOutput> open(const AudioFormat& wanted, Pull pull) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            kxp::NSLog("audio: no audio device (%s), using the null sink", SDL_GetError());
            return nullptr;
        }
        auto out = std::unique_ptr<SdlAudioOutput>(new SdlAudioOutput(std::move(pull)));
        SDL_AudioSpec want{};
        want.freq = wanted.sampleRate;
        want.channels = static_cast<Uint8>(std::min(wanted.channels, 8));
        want.format = AUDIO_F32SYS;
        want.samples = 1024;
        want.callback = &SdlAudioOutput::callback;
        want.userdata = out.get();
        SDL_AudioSpec have{};
        out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                           SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (out->device_ == 0) {
            kxp::NSLog("audio: cannot open the audio device (%s), using the null sink", SDL_GetError());
            return nullptr;  // the destructor quits the subsystem
        }
        out->format_ = AudioFormat{have.freq, have.channels};
        out->latency_ = 2.0 * have.samples / have.freq;  // the device's buffer and the one being filled
        return out;
    }
    ~SdlAudioOutput() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    AudioFormat format() const override { return format_; }
    const char* name() const override { return "sdl"; }
    void start() override { SDL_PauseAudioDevice(device_, 0); }

private:
    explicit SdlAudioOutput(Pull pull) : pull_(std::move(pull)) {}
    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudioOutput*>(user);
        int frames = len / static_cast<int>(sizeof(float) * self->format_.channels);
        self->pull_(reinterpret_cast<float*>(stream), frames, self->latency_);
    }

    Pull pull_;
    SDL_AudioDeviceID device_ = 0;
    AudioFormat format_;
    double latency_ = 0.0;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(const AudioFormat& wanted, Pull pull, bool forceNull, bool untimed) {
    const char* env = std::getenv("KX_AUDIO");
    bool useNull = forceNull || untimed || (env && std::strcmp(env, "null") == 0);
    if (!useNull) {
        if (auto sdl = SdlAudioOutput::open(wanted, pull)) return sdl;
    }
    return std::make_unique<NullAudioOutput>(wanted, std::move(pull), untimed);
}

}  // namespace kxe::ff
