#pragma once
// The demo's live stream: the ffmpeg tool writes a sliding window of
// one-second HLS segments (a test pattern with a tone, at its own pace)
// into a temporary folder for as long as the demo runs; the loopback
// server serves it under "/live/". Without the tool the item fails to open,
// as a dead stream would.
#include <sys/types.h>

#include <string>

namespace kxdemo {

class LiveSource {
public:
    // The playlist's name inside folder().
    static constexpr const char* kPlaylist = "live.m3u8";

    LiveSource() = default;
    ~LiveSource();  // ends the writer, removes the folder
    LiveSource(const LiveSource&) = delete;
    LiveSource& operator=(const LiveSource&) = delete;

    // A fresh folder under TMPDIR and the writer into it; false when either
    // could not be made.
    bool start();
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    pid_t writer_ = -1;
};

}  // namespace kxdemo
