#pragma once
// What the audio output has been given, frame by frame, so that the clock
// names the sample being heard now: the one the device's latency behind the
// newest. After a rate change the device still holds samples made at the old
// tempo; their own media time and pace are what is heard, not the new rate's.
// Output thread only.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kxe::ff {

class HeardAudio {
public:
    // One pull of `frames` frames, of which the first `real` are samples of
    // `serial` from media time `pts` on, each standing for `mediaPerFrame`;
    // the rest is silence.
    void add(int frames, int real, double pts, double mediaPerFrame, int serial) {
        if (real > 0) {
            if (serial != serial_) count_ = 0;  // a seek: what came before is another timeline
            serial_ = serial;
            runs_[(first_ + count_) % kRuns] = Run{end_, real, pts, mediaPerFrame};
            if (count_ < kRuns) ++count_;
            else first_ = (first_ + 1) % kRuns;
        }
        end_ += static_cast<uint64_t>(frames > 0 ? frames : 0);
    }

    struct Heard {
        bool known = false;
        double pts = 0.0;
        double mediaPerFrame = 0.0;
    };
    // The frame `framesBack` before the end of what was given, in `serial`.
    // Before the first known samples (the device still plays what came
    // before them) the time runs back from them; in silence after samples
    // (the sound ran dry) it stays at their end.
    Heard at(double framesBack, int serial) const {
        Heard h;
        if (count_ == 0 || serial != serial_) return h;
        const double pos = static_cast<double>(end_) - framesBack;
        for (size_t i = count_; i-- > 0;) {
            const Run& r = runs_[(first_ + i) % kRuns];
            if (pos < static_cast<double>(r.start) && i > 0) continue;
            const double into = pos - static_cast<double>(r.start);
            h.known = true;
            h.mediaPerFrame = r.mediaPerFrame;
            h.pts = r.pts + (into < r.frames ? into : r.frames) * r.mediaPerFrame;
            return h;
        }
        return h;
    }

private:
    static constexpr size_t kRuns = 64;  // well over a device's latency of pulls
    struct Run {
        uint64_t start = 0;  // position of its first frame among all given
        int frames = 0;
        double pts = 0.0;
        double mediaPerFrame = 0.0;
    };
    std::array<Run, kRuns> runs_{};
    size_t first_ = 0, count_ = 0;
    uint64_t end_ = 0;
    int serial_ = -1;
};

}  // namespace kxe::ff
