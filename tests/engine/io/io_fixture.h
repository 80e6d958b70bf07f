#pragma once
// What the input and cache tests share: a scratch folder served by the fault
// server (links to the samples plus files a test writes), option sets, and a
// reader that drains an Input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/options.h"
#include "engine/api/player.h"
#include "engine/api/player_setup.h"
#include "engine/ffmpeg/input.h"
#include "tests/engine/io/fault_server.h"
#include "tests/support/fetch_body.h"

namespace kxtest {

namespace fs = std::filesystem;

inline std::string samplesDir() {
    const char* dir = std::getenv("KX_SAMPLES_DIR");
    return dir ? dir : "build/samples";
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh folder under the temporary directory, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string base = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kx_io_XXXXXX";
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data()) ? buf.data() : "";
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Drained {
    int packets = 0;
    uint64_t checksum = 0;  // over every packet's bytes and stream index
    int error = 0;          // the read that ended it (AVERROR_EOF at the end)
};

// Reads up to `maxPackets` packets (all when negative).
inline Drained drain(kxe::ff::Input& input, int maxPackets = -1) {
    Drained d;
    kxe::ff::PacketPtr pkt = kxe::ff::makePacket();
    while (maxPackets < 0 || d.packets < maxPackets) {
        int ret = input.readFrame(pkt.get());
        if (ret < 0) {
            d.error = ret;
            break;
        }
        ++d.packets;
        for (int i = 0; i < pkt->size; ++i) d.checksum = d.checksum * 1099511628211ull + pkt->data[i];
        d.checksum = d.checksum * 31 + static_cast<uint64_t>(pkt->stream_index);
        av_packet_unref(pkt.get());
    }
    return d;
}

inline double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The wall-clock bound a test holds an I/O step to, given what the engine's
// own time-outs allow (`seconds`): twice that and 2 s more, for a loaded
// machine. What it catches runs far past it: a stall never cut, a retry loop
// without end.
inline double loadedDeadline(double seconds) { return 2 * seconds + 2.0; }

// The option set the controller builds (a time-out in seconds; 0: none).
inline std::shared_ptr<kxe::Options> controllerOptions(double timeoutSeconds = 5.0) {
    return kxe::playerOptions(kxe::PlayerSetup{10 << 20, true, static_cast<int64_t>(timeoutSeconds * 1000 * 1000)});
}

inline void setCachePaths(kxe::Options& o, const std::string& data, const std::string& map) {
    kxe::setCacheFiles(o, kxe::CacheFiles{data, map});
}

inline kxe::ff::OpenResult open(const std::string& url, const kxe::Options& o) {
    return kxe::ff::openInput(url, o.snapshot(), [] { return false; });
}

// How many requests the server has had, over all paths.
inline int requestCount(const FaultServer& server) {
    std::string counts = fetchBody(server.url("_count"));
    int total = 0;
    for (size_t at = counts.find(": "); at != std::string::npos; at = counts.find(": ", at + 1))
        total += std::atoi(counts.c_str() + at + 2);
    return total;
}

// The sample segments' names, and a media playlist of all five; entry i is
// `entry(i)`.
inline std::string segmentName(int i) { return "seg_00" + std::to_string(i) + ".ts"; }

template <typename Entry>
std::string mediaPlaylist(Entry entry) {
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 5; ++i) text += "#EXTINF:2.0,\n" + entry(i) + "\n";
    return text + "#EXT-X-ENDLIST\n";
}

// A media playlist of the sample segments on the fault server, with segments
// first..last through `fault`: a fault path prefix ("_stall_after/0/"), or
// "" for names the server does not have.
inline std::string failingPlaylist(int first, int last, const std::string& fault) {
    return mediaPlaylist([&](int i) {
        if (i < first || i > last) return "/hls/" + segmentName(i);
        return fault.empty() ? "/hls/missing_" + segmentName(i) : "/" + fault + "hls/" + segmentName(i);
    });
}

// The served folder: links to the samples, and whatever a test adds.
class ServedDir {
public:
    ServedDir() {
        for (const char* name : {"sample_360p.mp4", "sample_720p.mp4", "video_only.mp4", "audio_only.m4a", "hls"})
            symlink((samplesDir() + "/" + name).c_str(), (dir_ / name).c_str());
    }
    const ScratchDir& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ / name; }

private:
    ScratchDir dir_;
};

}  // namespace kxtest
