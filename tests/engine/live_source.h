#pragma once
// A live HLS source for tests: the ffmpeg tool writes a sliding window of
// one-second segments (a test pattern and a tone, at their own pace) into a
// folder while the test runs. pause() holds the writer as a stalled encoder
// or link would; on resume it writes what it owes at once (-re keeps to the
// wall clock).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kxtest {

class LiveWriter {
public:
    static constexpr int kListSize = 6;
    static constexpr double kSegmentSeconds = 1.0;

    // Writes `dir`/live.m3u8 and its segments.
    explicit LiveWriter(const std::string& dir) : dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string out = dir + "/live.m3u8";
            const std::string segments = dir + "/seg%05d.ts";
            const std::string list = std::to_string(kListSize);
            execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                   "testsrc=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-c:v",
                   "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-keyint_min", "25",
                   "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "1",
                   "-hls_list_size", list.c_str(), "-hls_flags", "delete_segments", "-hls_segment_filename",
                   segments.c_str(), out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~LiveWriter() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    LiveWriter(const LiveWriter&) = delete;
    LiveWriter& operator=(const LiveWriter&) = delete;

    std::string playlist() const { return dir_ + "/live.m3u8"; }

    // The media sequence of the playlist's first segment and how many it
    // lists; -1 / 0 before the first is written.
    int64_t firstSequence() const { return field("#EXT-X-MEDIA-SEQUENCE:", 0); }
    int segments() const {
        std::ifstream in(playlist());
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind("#EXTINF:", 0) == 0;
        return n;
    }
    // Waits (the wall clock; ffmpeg runs apart) until the window is full.
    bool waitFull(double timeout = 20.0) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (std::chrono::steady_clock::now() < until) {
            if (segments() >= kListSize) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void pause() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }

private:
    int64_t field(const char* tag, int64_t none) const {
        std::ifstream in(playlist());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(tag, 0) == 0) return std::stoll(line.substr(std::string(tag).size()));
        return none;
    }

    std::string dir_;
    pid_t pid_ = -1;
};

}  // namespace kxtest
