#pragma once
// Where decoded audio goes: the PulseAudio server, the SDL audio device, or a
// null sink that consumes samples in real time (or as fast as they come,
// untimed). The null sink serves when KX_AUDIO=null, when there is no audio
// device, and in headless runs. Samples are interleaved 32-bit floats.
#include <memory>
#include <string>

#include <functional>

namespace kxe::ff {

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
};

class AudioOutput {
public:
    // Fills `out` with `frames` frames (silence where it has nothing) and
    // returns how many frames were real samples. `latency` is how long, in
    // seconds, until the first of them is heard. Runs on the output's thread.
    using Pull = std::function<int(float* out, int frames, double latency)>;

    virtual ~AudioOutput() = default;  // stops the output; no pull runs afterwards
    virtual AudioFormat format() const = 0;
    virtual void start() = 0;
    virtual const char* name() const = 0;
    // While paused the output pulls nothing and its thread sleeps. Any thread.
    virtual void setPaused(bool paused) = 0;
    // New samples are waiting: an output that sleeps on an empty pull (the
    // untimed null sink) pulls again. Any thread.
    virtual void wake() {}

    // The device when there is one and KX_AUDIO is not "null" and not
    // `forceNull`, else the null sink. `untimed`: the null sink, as fast as
    // samples come. The device: the PulseAudio server when one runs, else
    // SDL's; KX_AUDIO=pulse or =sdl names one.
    static std::unique_ptr<AudioOutput> open(const AudioFormat& wanted, Pull pull, bool forceNull, bool untimed);

    // Tests put a device of their own in place of the real one (KX_AUDIO
    // aside); an empty factory puts the real one back. Set it while no
    // engine opens an output.
    using Factory = std::function<std::unique_ptr<AudioOutput>(const AudioFormat& wanted, Pull pull)>;
    static void replaceDevice(Factory factory);

    // What the timed null sink plays, for tests that listen to it: each
    // pull's frames (interleaved), and how many of them were real samples.
    // On the sink's thread; set while no sink runs.
    using Listener = std::function<void(const float* samples, int frames, int real, int channels)>;
    static void setNullSinkListener(Listener listener);
};

}  // namespace kxe::ff
