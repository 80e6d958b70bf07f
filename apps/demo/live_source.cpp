/*
 * Runs an ffmpeg child process that writes a live HLS stream into a temporary folder. Starting
 * makes the folder, then forks the writer; the destructor kills the writer before it deletes the
 * folder.
 */
#include "apps/demo/live_source.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kxdemo {

bool LiveSource::start() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxdemo-live-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return false;
    folder_ = name.data();
    const std::string playlist = folder_ + "/" + kPlaylist;
    const std::string segments = folder_ + "/seg%05d.ts";
    const pid_t parent = getpid();
    writer_ = fork();
    if (writer_ == 0) {
        // It ends with the demo, however the demo ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (getppid() != parent) _exit(1);
        // At 25 frames a second, a keyframe every 25 frames lets each one-second segment start on
        // one; ten listed segments make a window of about ten seconds.
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
               "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-c:v",
               "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-keyint_min", "25",
               "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "1",
               "-hls_list_size", "10", "-hls_flags", "delete_segments", "-hls_segment_filename", segments.c_str(),
               playlist.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails; _exit skips the exit handlers and stdio buffers
        // inherited from the parent.
        _exit(127);
    }
    return writer_ > 0;
}

LiveSource::~LiveSource() {
    if (writer_ > 0) {
        kill(writer_, SIGKILL);
        // Waiting reaps the child and ensures it writes nothing more while the folder is removed.
        waitpid(writer_, nullptr, 0);
    }
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

}  // namespace kxdemo
