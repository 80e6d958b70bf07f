#include "engine/ffmpeg/audio_output.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/pull_lead.h"
#include "engine/ffmpeg/pulse_output.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

AudioOutput::Listener& nullSinkListener() {
    static AudioOutput::Listener listener;
    return listener;
}

class NullAudioOutput final : public AudioOutput {
public:
    NullAudioOutput(const AudioFormat& f, Pull pull, bool untimed) : format_(f), pull_(std::move(pull)), untimed_(untimed) {}
    ~NullAudioOutput() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    AudioFormat format() const override { return format_; }
    const char* name() const override { return "null"; }
    void start() override {
        if (thread_.joinable()) return;
        thread_ = std::thread([this] { run(); });
    }
    void setPaused(bool paused) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (paused_ == paused) return;
            paused_ = paused;
            ++rings_;
        }
        cv_.notify_all();
    }
    void wake() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++rings_;
        }
        cv_.notify_all();
    }

private:
    // Sleeps while paused; true once stopped.
    bool waitWhilePaused(std::unique_lock<std::mutex>& lock) {
        cv_.wait(lock, [this] { return stop_ || !paused_; });
        return stop_;
    }

    void run() {
        std::vector<float> scratch(static_cast<size_t>(kBlock) * format_.channels);
        if (untimed_) runUntimed(scratch);
        else runTimed(scratch);
    }

    // As fast as samples come; an empty pull sleeps until wake().
    void runUntimed(std::vector<float>& scratch) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!waitWhilePaused(lock)) {
            uint64_t seen = rings_;
            lock.unlock();
            int got = pull_(scratch.data(), kBlock, 0.0);
            lock.lock();
            if (got == 0) cv_.wait(lock, [&] { return stop_ || rings_ != seen; });
        }
    }

    // In real time: every period, the frames that came due.
    void runTimed(std::vector<float>& scratch) {
        std::unique_lock<std::mutex> lock(mutex_);
        double last = monotonicSeconds();
        double owed = 0.0;  // frames due but not consumed yet
        while (!stop_) {
            if (paused_) {
                if (waitWhilePaused(lock)) break;
                last = monotonicSeconds();  // the pause is not owed
                owed = 0.0;
            }
            cv_.wait_for(lock, kPeriod, [this] { return stop_ || paused_; });
            if (stop_ || paused_) continue;
            lock.unlock();
            double now = monotonicSeconds();
            owed += (now - last) * format_.sampleRate;
            last = now;
            // A long hiccup (a suspended process) must not be played back in a burst.
            if (owed > format_.sampleRate * 0.2) owed = format_.sampleRate * 0.2;
            while (owed >= 1.0) {
                int n = static_cast<int>(std::min<double>(owed, kBlock));
                const int real = pull_(scratch.data(), n, 0.0);
                if (const auto& listen = nullSinkListener()) listen(scratch.data(), n, real, format_.channels);
                owed -= n;
            }
            lock.lock();
        }
    }

    static constexpr int kBlock = 1024;
    static constexpr std::chrono::milliseconds kPeriod{10};
    AudioFormat format_;
    Pull pull_;
    bool untimed_;
    std::mutex mutex_;  // guards the three below
    std::condition_variable cv_;
    bool stop_ = false;
    bool paused_ = false;
    uint64_t rings_ = 0;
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
        // SDL says nothing of the device's delay: the pulls' timing tells what
        // a device fills ahead. SDL's own PulseAudio driver shows none of
        // the server's buffer that way (one pull a buffer from the start;
        // the estimate stays at two buffers, about 25 ms short there), which
        // is why our PulseAudio output, which reports it, is opened first.
        out->lead_.emplace(have.freq, have.samples);
        return out;
    }
    ~SdlAudioOutput() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    AudioFormat format() const override { return format_; }
    const char* name() const override { return "sdl"; }
    void start() override {
        started_ = true;
        SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
    }
    // A paused device stops calling back. Called from the engine's threads
    // one at a time (under the engine's output lock).
    void setPaused(bool paused) override {
        paused_ = paused;
        if (!started_) return;
        if (!paused) {
            // The device starts afresh: its pulls are timed from the first
            // again (the lock keeps the callback out meanwhile).
            SDL_LockAudioDevice(device_);
            lead_->restart();
            SDL_UnlockAudioDevice(device_);
        }
        SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    }

private:
    explicit SdlAudioOutput(Pull pull) : pull_(std::move(pull)) {}
    static void callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlAudioOutput*>(user);
        int frames = len / static_cast<int>(sizeof(float) * self->format_.channels);
        self->pull_(reinterpret_cast<float*>(stream), frames, self->lead_->pulled(monotonicSeconds(), frames));
    }

    Pull pull_;
    SDL_AudioDeviceID device_ = 0;
    AudioFormat format_;
    std::optional<PullLead> lead_;  // the callback's; restarted while it cannot run
    bool started_ = false;
    bool paused_ = false;
};

AudioOutput::Factory& replacement() {
    static AudioOutput::Factory f;
    return f;
}

bool named(const char* env, const char* name) { return env && std::strcmp(env, name) == 0; }

}  // namespace

void AudioOutput::replaceDevice(Factory factory) { replacement() = std::move(factory); }
void AudioOutput::setNullSinkListener(Listener listener) { nullSinkListener() = std::move(listener); }

std::unique_ptr<AudioOutput> AudioOutput::open(const AudioFormat& wanted, Pull pull, bool forceNull, bool untimed) {
    const char* env = std::getenv("KX_AUDIO");
    if (!forceNull && !untimed && replacement()) {
        if (auto fake = replacement()(wanted, pull)) return fake;
    }
    bool useNull = forceNull || untimed || named(env, "null");
    if (!useNull && !named(env, "sdl")) {
        if (auto pulse = openPulseOutput(wanted, pull)) return pulse;
    }
    if (!useNull && !named(env, "pulse")) {
        if (auto sdl = SdlAudioOutput::open(wanted, pull)) return sdl;
    }
    return std::make_unique<NullAudioOutput>(wanted, std::move(pull), untimed);
}

}  // namespace kxe::ff
