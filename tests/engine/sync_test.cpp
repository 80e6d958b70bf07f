// Sound and picture together, on the real engine with a fake audio device:
// the device takes a block of samples every 10 ms on its own schedule and
// says each is heard a known latency after it took it. The clip flashes a
// white picture and starts a 1 kHz beep together every half second (over a
// quieter tone, as music has); the offset is the beep's onset as the device
// hears it minus the time the engine presents the flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "engine/api/options.h"
#include "engine/ffmpeg/audio_output.h"
#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/playback.h"

namespace kxe::ff {
namespace {

namespace fs = std::filesystem;

constexpr double kLatency = 0.080;      // what the fake device says, and keeps to
constexpr double kFlashEvery = 0.5;     // seconds of media between flashes
constexpr double kFrame = 1.0 / 30;     // the clip's picture duration

constexpr double kBeep = 0.04;           // media seconds of each beep

// A flash and a beep every half second: the first picture of each is white,
// its first 40 ms of sound 1 kHz at half scale, the rest `under`: a 220 Hz
// tone at a tenth (a cut anywhere in the tone shows as a step it never
// makes), or silence; or, `beeps` false, the tone alone. Made once in a
// folder of this process's, removed at the end.
class Clip {
public:
    static constexpr const char* kTone = "0.1*sin(2*PI*220*t)";
    Clip(bool beeps, const std::string& under) {
        std::string pattern = (fs::temp_directory_path() / "kx-sync-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        dir_ = pattern;
        const std::string out = dir_ + "/flash_beep.mp4";
        const std::string sound = beeps ? "if(lt(mod(t,0.5),0.04),0.5*sin(2*PI*1000*t)," + under + ")" : under;
        const std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y "
            "-f lavfi -i \"color=c=black:s=160x90:r=30:d=12,geq=lum='if(eq(mod(N,15),0),235,16)':cb=128:cr=128\" "
            "-f lavfi -i \"aevalsrc='" + sound + "|" + sound + "':s=48000:d=12\" "
            "-c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest " + out;
        if (std::system(cmd.c_str()) == 0) path_ = out;
    }
    ~Clip() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

const std::string& clip() {
    static const Clip c(true, Clip::kTone);
    return c.path();
}

const std::string& toneClip() {
    static const Clip c(false, Clip::kTone);
    return c.path();
}

const std::string& silentClip() {
    static const Clip c(true, "0");
    return c.path();
}

// What the device heard: beep onsets and the sound's smoothness. Written by
// the device's thread, read by the test once the engine is gone (mutex).
struct DeviceLog {
    std::mutex mutex;
    std::vector<double> onsets;  // when each beep's first loud sample is heard
    std::vector<double> lengths; // from each beep's first loud sample to its last
    float largestStep = 0;       // between neighbouring samples of the tone
    float largestAnyStep = 0;    // the same anywhere once sound came (for the tone alone)
    double longestQuiet = 0;     // seconds of near silence, once sound came
};

class FakeDevice final : public AudioOutput {
public:
    // `startsAfter`: seconds after start() before it takes anything, as a
    // sound server's idle sink may.
    FakeDevice(const AudioFormat& f, Pull pull, std::shared_ptr<DeviceLog> log, double startsAfter)
        : format_(f), pull_(std::move(pull)), log_(std::move(log)), startsAfter_(startsAfter) {}
    ~FakeDevice() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    AudioFormat format() const override { return format_; }
    const char* name() const override { return "fake"; }
    void start() override { thread_ = std::thread([this] { run(); }); }
    void setPaused(bool paused) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paused_ = paused;
        }
        cv_.notify_all();
    }

private:
    static constexpr int kBlock = 480;  // 10 ms at 48 kHz

    void run() {
        std::vector<float> buf(static_cast<size_t>(kBlock) * format_.channels);
        const double period = static_cast<double>(kBlock) / format_.sampleRate;
        double due = monotonicSeconds() + startsAfter_;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (paused_) {
                cv_.wait(lock, [this] { return stop_ || !paused_; });
                due = monotonicSeconds();  // a paused device plays nothing, so owes nothing
                continue;
            }
            cv_.wait_until(lock, std::chrono::steady_clock::time_point(
                                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(due))),
                           [this] { return stop_; });
            if (stop_) break;
            lock.unlock();
            // Taken at `due`, heard from `due + kLatency` on, one frame a sample
            // period; woken late (a loaded machine), it says how long is left.
            pull_(buf.data(), kBlock, std::max(0.0, due + kLatency - monotonicSeconds()));
            listen(buf, due + kLatency);
            due += period;
            lock.lock();
        }
    }

    void listen(const std::vector<float>& buf, double heardAt) {
        std::lock_guard<std::mutex> lock(log_->mutex);
        for (int i = 0; i < kBlock; ++i) {
            const float v = buf[static_cast<size_t>(i) * format_.channels];
            const double t = heardAt + static_cast<double>(i) / format_.sampleRate;
            if (std::fabs(v) > 0.3f) {
                if (t - lastLoud_ > 0.1) {
                    if (!log_->onsets.empty()) log_->lengths.push_back(lastLoud_ - log_->onsets.back());
                    log_->onsets.push_back(t);
                    pendingStep_ = 0;  // the beep's own rise
                }
                lastLoud_ = t;
            }
            const bool sounding = sounded_;  // the first sample's rise from silence is no step
            if (std::fabs(v) > 0.005f) {
                if (sounded_) log_->longestQuiet = std::max(log_->longestQuiet, t - lastSound_);
                sounded_ = true;
                lastSound_ = t;
            }
            // Steps in the tone, away from the beeps (and the coder's ringing
            // around them): held 5 ms, in case a beep starts.
            if (t - pendingAt_ > 0.005) {
                log_->largestStep = std::max(log_->largestStep, pendingStep_);
                pendingStep_ = 0;
                pendingAt_ = t;
            }
            if (!log_->onsets.empty() && t - lastLoud_ > 0.03) pendingStep_ = std::max(pendingStep_, std::fabs(v - previous_));
            if (sounding) log_->largestAnyStep = std::max(log_->largestAnyStep, std::fabs(v - previous_));
            previous_ = v;
        }
    }

    AudioFormat format_;
    Pull pull_;
    std::shared_ptr<DeviceLog> log_;
    const double startsAfter_;
    std::mutex mutex_;  // guards stop_ and paused_
    std::condition_variable cv_;
    bool stop_ = false;
    bool paused_ = false;
    std::thread thread_;
    // Device thread only.
    double lastLoud_ = -1e9, lastSound_ = 0;
    bool sounded_ = false;
    float previous_ = 0;
    float pendingStep_ = 0;
    double pendingAt_ = 0;
};

struct Shown {
    double at;
    double pts;
};

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (clip().empty() || toneClip().empty() || silentClip().empty()) GTEST_SKIP() << "the ffmpeg tool could not make the clip";
        auto log = device_;
        AudioOutput::replaceDevice([log, this](const AudioFormat&, AudioOutput::Pull pull) {
            return std::make_unique<FakeDevice>(AudioFormat{48000, 2}, std::move(pull), log, deviceStartsAfter_);
        });
    }
    void TearDown() override {
        if (engine_) engine_->shutdown();
        engine_.reset();
        AudioOutput::replaceDevice({});
    }

    void open(float rate = 1.0f, const std::string& path = clip()) {
        Playback::Events ev;
        ev.frame = [this](std::shared_ptr<const VideoFrame> f, bool) {
            {
                std::lock_guard<std::mutex> lock(shownMutex_);
                shown_.push_back(Shown{monotonicSeconds(), f->pts});
            }
            if (Playback* p = live_.load()) p->frameDelivered();
        };
        engine_ = Playback::create(path, std::make_shared<Options>(), ev);
        live_ = engine_.get();
        engine_->setRate(rate);
        engine_->start(true);
    }

    // Until the engine's clock reaches `media`; the bound is only there so
    // that a clock that never gets there fails, and is generous for a
    // sanitizer build on a loaded machine.
    void playTo(double media) {
        const double give = monotonicSeconds() + 60.0;
        while (engine_->currentTime() < media && monotonicSeconds() < give)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(engine_->currentTime(), media) << "the clock did not get there";
    }
    double now() const { return monotonicSeconds(); }

    std::vector<Shown> shown() {
        std::lock_guard<std::mutex> lock(shownMutex_);
        return shown_;
    }

    // Beep minus flash for every flash presented in [from, to) of wall time,
    // the beeps as the device heard them.
    std::vector<double> offsets(double from, double to) {
        std::vector<double> onsets;
        {
            std::lock_guard<std::mutex> lock(device_->mutex);
            onsets = device_->onsets;
        }
        std::vector<double> out;
        for (const Shown& s : shown()) {
            if (s.at < from || s.at >= to) continue;
            const double k = std::round(s.pts / kFlashEvery);
            if (k < 1 || std::fabs(s.pts - k * kFlashEvery) > kFrame / 2) continue;
            double best = 1e9;
            for (double o : onsets) {
                if (std::fabs(o - s.at) < std::fabs(best)) best = o - s.at;
            }
            if (std::fabs(best) < 0.2) out.push_back(best);
        }
        return out;
    }

    // The longest a picture stayed up between [from, to) of wall time.
    double longestHold(double from, double to) {
        double most = 0, last = -1;
        for (const Shown& s : shown()) {
            if (s.at < from || s.at >= to) continue;
            if (last >= 0) most = std::max(most, s.at - last);
            last = s.at;
        }
        return most;
    }

    std::shared_ptr<Playback> engine_;
    std::atomic<Playback*> live_{nullptr};
    double deviceStartsAfter_ = 0;
    std::shared_ptr<DeviceLog> device_ = std::make_shared<DeviceLog>();
    std::mutex shownMutex_;  // the presenter's thread appends, the test reads
    std::vector<Shown> shown_;
};

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string said(const std::vector<double>& v) {
    std::string s;
    for (double x : v) s += std::to_string(static_cast<int>(std::lround(x * 1000))) + " ";
    return s + "ms";
}

// Within 10 ms: half of them or more, whatever the scheduling does to a few.
void expectTogether(const std::vector<double>& off, size_t atLeast, const char* when) {
    ASSERT_GE(off.size(), atLeast) << when << ": flashes met by a beep: " << said(off);
    EXPECT_LE(std::fabs(median(off)), 0.010) << when << ": " << said(off);
}

class SyncAtRate : public SyncTest, public ::testing::WithParamInterface<float> {};

// Each rate of the speed list, set before playing: the tempo filter's delay
// and the device's latency, in media time at that rate.
TEST_P(SyncAtRate, TheBeepIsHeardWithItsFlash) {
    const float rate = GetParam();
    open(rate);
    playTo(0.7);
    const double from = now();
    playTo(0.7 + 2.6 * std::max(1.0f, rate));
    expectTogether(offsets(from, now()), 4, "steady");
}

INSTANTIATE_TEST_SUITE_P(SpeedList, SyncAtRate, ::testing::Values(0.5f, 1.0f, 1.5f, 2.0f),
                         [](const auto& info) { return "x" + std::to_string(static_cast<int>(info.param * 100)); });

class SyncOutOfSilence : public SyncAtRate {};

// Beeps out of silence, where the tempo filter has nothing to align its
// windows on: each beep as long as it is at that rate (a millisecond or two
// of the filter's windows aside), and still heard with its flash.
TEST_P(SyncOutOfSilence, EachBeepLastsItsTimeAndIsHeardWithItsFlash) {
    const float rate = GetParam();
    open(rate, silentClip());
    playTo(0.7);
    const double from = now();
    playTo(0.7 + 2.6 * rate);
    expectTogether(offsets(from, now()), 4, "out of silence");
    std::lock_guard<std::mutex> lock(device_->mutex);
    ASSERT_GE(device_->lengths.size(), 4u);
    EXPECT_NEAR(median(device_->lengths), kBeep / rate, 0.003) << "beep lengths: " << said(device_->lengths);
}

INSTANTIATE_TEST_SUITE_P(FastRates, SyncOutOfSilence, ::testing::Values(1.5f, 2.0f),
                         [](const auto& info) { return "x" + std::to_string(static_cast<int>(info.param * 100)); });

// A rate change while playing: the clock goes on from where it was (the
// sound then at the new tempo), no picture waits longer than a frame or
// two, and the sound neither breaks off nor jumps.
TEST_F(SyncTest, RateChangesBothWaysKeepTheSoundWithThePicture) {
    open();
    playTo(1.6);
    const double fast = now();
    engine_->setRate(2.0f);
    playTo(2.6);
    const double fastSettled = now();
    playTo(5.6);
    const double slow = now();
    engine_->setRate(1.0f);
    playTo(6.1);
    const double slowSettled = now();
    playTo(8.1);
    const double end = now();
    expectTogether(offsets(fastSettled, slow), 4, "after going to 2x");
    expectTogether(offsets(slowSettled, end), 3, "after going back to 1x");
    EXPECT_LE(longestHold(fast - 0.1, fastSettled), 2 * kFrame + 0.01) << "going to 2x";
    EXPECT_LE(longestHold(slow - 0.1, slowSettled), 2 * kFrame + 0.01) << "going back to 1x";
    std::lock_guard<std::mutex> lock(device_->mutex);
    // The beep moves at most 0.065 a sample at 48 kHz, the tone 0.003.
    // A cut in the tone jumps by up to 0.2; the tone moves at most 0.003 a
    // sample, 0.015 across the tempo filter's own joins at 2x.
    EXPECT_LT(device_->largestStep, 0.04f) << "a click: the sound was cut";
    EXPECT_LT(device_->longestQuiet, 0.005) << "the sound broke off";
}

// The tone alone, through a rate change each way: the old tempo's sound ends
// on its last input sample and the new tempo's starts on the next, so that
// no sample steps further from the last than the tone itself moves (0.0029
// a sample at 48 kHz; the coder's error adds a little; a cut steps by up to
// 0.2), and the sound never breaks off.
TEST_F(SyncTest, ARateChangeJoinsTheTwoTemposWithoutAClick) {
    open(1.0f, toneClip());
    playTo(1.6);
    engine_->setRate(2.0f);
    playTo(4.6);
    engine_->setRate(1.0f);
    playTo(5.8);
    std::lock_guard<std::mutex> lock(device_->mutex);
    EXPECT_LT(device_->largestAnyStep, 0.005f) << "a click at a rate change";
    EXPECT_LT(device_->longestQuiet, 0.005) << "the sound broke off";
}

// The device takes nothing for its first 1.2 s: the pictures go on without
// the sound after a grace, and the sound, once it comes, joins them where
// they are instead of holding them back until it has caught up.
TEST_F(SyncTest, SoundThatStartsLateJoinsThePicturesWithoutHoldingThem) {
    deviceStartsAfter_ = 1.2;
    open();
    playTo(0.1);
    const double started = now();
    playTo(3.0);
    const double caughtUp = now();
    playTo(5.0);
    // The first half second is the grace for the sound to come.
    EXPECT_LE(longestHold(started + 0.6, caughtUp), 2 * kFrame + 0.01);
    expectTogether(offsets(caughtUp, now()), 3, "once the sound came");
}

TEST_F(SyncTest, AfterASeekAndAfterAPauseTheBeepIsStillWithItsFlash) {
    open();
    playTo(1.2);
    engine_->seek(6.0);
    playTo(6.6);
    const double seeked = now();
    playTo(8.1);
    engine_->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the engine's real-time pause, not a UI timer
    engine_->play();
    playTo(8.4);
    const double resumed = now();
    playTo(9.9);
    expectTogether(offsets(seeked, resumed - 0.4), 2, "after the seek");
    expectTogether(offsets(resumed, now()), 2, "after the pause");
}

}  // namespace
}  // namespace kxe::ff
