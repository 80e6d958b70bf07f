#pragma once
// ScreenRecorder: writes what the screen shows to a video file through
// FFmpeg's encoders (H.264 by libx264 when present, else the mpeg4 encoder).
//
// Frames come from a Renderer of its own at the screen's scale (a shared
// one would take the changes a window's redraw looks for), sampled by a
// repeating timer on the main run loop (every mode, so a finger on a slider does not
// stop it). Each frame is stamped with the run loop's clock: a script on the
// manual clock records in simulated time, one on the real clock in real
// time, and a frame the loop was too busy to sample is simply held longer.
//
// The picture size is fixed at the first frame as a square of the screen's
// longer side, so turning the device keeps the scale; each frame sits in
// its middle on black. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/render/renderer.h"

namespace kxp {

class ScreenRecorder {
public:
    static constexpr double defaultFramesPerSecond = 30;

    ScreenRecorder();
    ~ScreenRecorder();  // finishes the file
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Opens the file and starts sampling the screen. False, with the reason
    // in error, when the file or the encoder cannot be opened.
    bool start(const std::string& path, double fps = defaultFramesPerSecond, std::string* error = nullptr);
    // Stops the timer, flushes the encoder and closes the file. False when
    // nothing was recorded or the file could not be completed.
    bool finish(std::string* error = nullptr);
    bool isRecording() const;

    // Encodes one frame shown at `time` (run-loop seconds); a frame whose
    // slot is already filled is skipped. The timer calls this.
    bool addFrame(const PixelBuffer& frame, TimeInterval time);
    int64_t framesWritten() const { return written_; }
    // The encoder in use ("libx264", "mpeg4"), "" before start.
    const std::string& encoderName() const { return encoderName_; }

private:
    struct Impl;
    bool open(int side, std::string* error);
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Timer> timer_;
    Renderer renderer_;
    std::string path_;
    std::string encoderName_;
    double fps_ = defaultFramesPerSecond;
    TimeInterval startTime_ = 0;
    int64_t lastPts_ = -1;
    int64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace kxp
