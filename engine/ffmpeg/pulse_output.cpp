#include "engine/ffmpeg/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {

// What the server keeps queued (about half of it in the sink), and the
// pieces it asks for: enough that a busy machine does not let the stream run
// dry (every underrun makes the server rewind and play the late samples
// afresh), little enough that a seek or a rate change is heard soon. Each
// piece is a whole number of milliseconds at the common rates.
constexpr pa_usec_t kTargetLatencyUs = 100 * 1000;
constexpr pa_usec_t kRequestUs = 10 * 1000;

// Every callback and every call below runs on the mainloop's thread or under
// its lock: the lock guards the stream and the fields of PulseOutput.
class PulseOutput final : public AudioOutput {
public:
    static std::unique_ptr<PulseOutput> open(const AudioFormat& wanted, Pull pull) {
        auto out = std::unique_ptr<PulseOutput>(new PulseOutput(std::move(pull)));
        if (!out->connect(wanted)) return nullptr;
        return out;
    }
    ~PulseOutput() override {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        const unsigned underruns = underruns_;
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);  // joins its thread: no pull runs afterwards
        pa_threaded_mainloop_free(loop_);
        if (underruns > 0) kxp::NSLog("audio: the sound ran dry %u times", underruns);
    }
    AudioFormat format() const override { return format_; }
    const char* name() const override { return "pulse"; }
    void start() override { setRunning(true, paused_); }
    void setPaused(bool paused) override { setRunning(started_, paused); }

private:
    explicit PulseOutput(Pull pull) : pull_(std::move(pull)) {}

    bool connect(const AudioFormat& wanted) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        pa_threaded_mainloop_lock(loop_);
        const bool ok = connectLocked(wanted);
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    bool connectLocked(const AudioFormat& wanted) {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "KXPlayer");
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseOutput::signal, this);
        // Never start a server of our own: without one the next device serves.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start(loop_) < 0)
            return false;
        for (;;) {
            pa_context_state_t s = pa_context_get_state(context_);
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s)) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        pa_sample_spec sample{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(wanted.sampleRate),
                            static_cast<uint8_t>(std::clamp(wanted.channels, 1, 2))};
        stream_ = pa_stream_new(context_, "playback", &sample, nullptr);
        if (!stream_) return false;
        format_ = AudioFormat{static_cast<int>(sample.rate), sample.channels};
        frameBytes_ = pa_frame_size(&sample);
        scratch_.resize(pa_usec_to_bytes(kRequestUs, &sample) / sizeof(float));
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &sample));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUs, &sample));
        attr.fragsize = static_cast<uint32_t>(-1);
        pa_stream_set_state_callback(stream_, &PulseOutput::signal, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::onWrite, this);
        pa_stream_set_underflow_callback(stream_, &PulseOutput::onUnderflow, this);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return false;
        for (;;) {
            pa_stream_state_t s = pa_stream_get_state(stream_);
            if (s == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(s)) return false;
            pa_threaded_mainloop_wait(loop_);
        }
    }

    // Corked while paused or not started: what the server holds stays there,
    // and the reported latency still counts it when the stream goes on.
    void setRunning(bool started, bool paused) {
        pa_threaded_mainloop_lock(loop_);
        const bool wasRunning = started_ && !paused_;
        started_ = started;
        paused_ = paused;
        const bool running = started_ && !paused_;
        if (running != wasRunning) {
            pa_operation_unref(pa_stream_cork(stream_, running ? 0 : 1, nullptr, nullptr));
            // The requests the server made while corked were left unanswered.
            if (running) fill(pa_stream_writable_size(stream_));
        }
        pa_threaded_mainloop_unlock(loop_);
    }

    void fill(size_t bytes) {
        if (!started_ || paused_ || bytes == static_cast<size_t>(-1)) return;
        const size_t most = scratch_.size() / format_.channels;
        for (size_t frames = bytes / frameBytes_; frames > 0;) {
            const size_t n = std::min(frames, most);
            pull_(scratch_.data(), static_cast<int>(n), latencySeconds());
            if (pa_stream_write(stream_, scratch_.data(), n * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            frames -= n;
        }
    }

    // Until a sample written now is heard: what the stream holds ahead of it
    // and the sink's delay, as the server last said, brought up to now.
    double latencySeconds() const {
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &usec, &negative) != 0) {
            // No timing from the server yet (the first request): what it was asked to hold.
            const pa_buffer_attr* a = pa_stream_get_buffer_attr(stream_);
            return a ? pa_bytes_to_usec(a->tlength, pa_stream_get_sample_spec(stream_)) / 1e6 : kTargetLatencyUs / 1e6;
        }
        return negative ? 0.0 : usec / 1e6;
    }

    static void signal(pa_context*, void* user) { pa_threaded_mainloop_signal(static_cast<PulseOutput*>(user)->loop_, 0); }
    static void signal(pa_stream*, void* user) { pa_threaded_mainloop_signal(static_cast<PulseOutput*>(user)->loop_, 0); }
    static void onWrite(pa_stream*, size_t bytes, void* user) { static_cast<PulseOutput*>(user)->fill(bytes); }
    static void onUnderflow(pa_stream*, void* user) { ++static_cast<PulseOutput*>(user)->underruns_; }

    Pull pull_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    AudioFormat format_;
    size_t frameBytes_ = 0;
    std::vector<float> scratch_;  // one request's worth
    bool started_ = false;
    bool paused_ = false;
    unsigned underruns_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> openPulseOutput(const AudioFormat& wanted, AudioOutput::Pull pull) {
    return PulseOutput::open(wanted, std::move(pull));
}

}  // namespace kxe::ff
