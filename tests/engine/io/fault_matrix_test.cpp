// Every way an HTTP server can fail the engine, each on a loopback fault
// server of its own: the row ends with its code (or a normal end carrying
// every byte) within the time-out plus a second, and without a storm of
// requests. Rows run in parallel to keep the whole run short.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "tests/engine/io/https_server.h"
#include "tests/engine/io/io_fixture.h"

using kxe::errorCodeName;
using namespace kxtest;

namespace {

constexpr double kTimeout = 1.5;

// What reading an input gave: packets and their checksum, and the code it
// ended with ("None" for a normal end).
struct Walk {
    int packets = 0;
    uint64_t checksum = 0;
    std::string code = "None";
    std::string message;
    double seconds = 0;
    int requests = 0;
};

// Reads everything; with `seek`, seeks forward and back on the way.
void walkInput(kxe::ff::Input& input, bool seek, Walk* w) {
    auto take = [&](int n) {
        Drained d = drain(input, n);
        w->packets += d.packets;
        w->checksum = w->checksum * 1099511628211ull + d.checksum;
        if (d.error == 0 || d.error == AVERROR_EOF) return d.error == 0;
        w->code = errorCodeName(input.errorFor(d.error));
        w->message = kxe::ff::errorString(d.error);
        return false;
    };
    if (seek) {
        if (!take(30)) return;
        for (double at : {6.0, 1.0}) {
            int64_t ts = static_cast<int64_t>(at * AV_TIME_BASE);
            int ret = input.seek(-1, INT64_MIN, ts, ts, 0);
            if (ret < 0) {
                w->code = errorCodeName(input.errorFor(ret));
                w->message = "seek: " + kxe::ff::errorString(ret);
                return;
            }
            if (!take(10)) return;
        }
    }
    take(-1);
}

// `cacheDir` not empty: the item through the disk cache, kept there.
// `extra`: format options set on top of the controller's.
Walk walkUrl(const std::string& url, bool seek, const std::string& cacheDir = "",
             const std::vector<kxe::Option>& extra = {}) {
    Walk w;
    auto t0 = std::chrono::steady_clock::now();
    auto options = controllerOptions(kTimeout);
    for (const auto& o : extra) options->set(o.category, o.key, o.value);
    if (!cacheDir.empty()) setCachePaths(*options, cacheDir + "/item.mp4", cacheDir + "/map/item.mp4.tmp");
    auto r = open(cacheDir.empty() ? url : std::string(kxe::CacheUrlPrefix) + url, *options);
    if (r.input) {
        walkInput(*r.input, seek, &w);
    } else {
        w.code = errorCodeName(r.error);
        w.message = r.message;
    }
    w.seconds = secondsSince(t0);
    return w;
}

struct Row {
    const char* name;
    std::string path;  // on the row's own server; "" for a port that refuses
    const char* code;  // "None": plays to its end, every byte as the file has it
    int maxRequests;
    bool seek = false;
    // For a row that plays: the served file whose walk from the disk it
    // matches ("": the sample).
    std::string same = "";
};


class FaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(served_.path("empty.mp4"), "");
        // Playlists whose segments fail.
        writeFile(served_.path("stall_all.m3u8"), failingPlaylist(0, 4, "_stall_after/0/"));
        writeFile(served_.path("stall_late.m3u8"), failingPlaylist(2, 4, "_stall_after/40000/"));
        writeFile(served_.path("short_late.m3u8"), failingPlaylist(2, 4, "_short/100000/"));
        writeFile(served_.path("missing_0.m3u8"), failingPlaylist(0, 0, ""));
        writeFile(served_.path("missing_1.m3u8"), failingPlaylist(1, 1, ""));
        writeFile(served_.path("missing_late.m3u8"), failingPlaylist(2, 4, ""));
        writeFile(served_.path("missing_all.m3u8"), failingPlaylist(0, 4, ""));
        // Masters that play: one variant listed twice, two variants (of one
        // and the same media) sharing their segments, and one whose second
        // variant is missing (FFmpeg plays the first).
        fs::create_directory(served_.path("vod"));
        for (int i = 0; i < 5; ++i)
            fs::create_symlink(samplesDir() + "/hls/" + segmentName(i), served_.path("vod/" + segmentName(i)));
        const std::string media = mediaPlaylist(segmentName);
        writeFile(served_.path("vod/media.m3u8"), media);
        writeFile(served_.path("vod/other.m3u8"), media);
        const std::string variant = "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n";
        writeFile(served_.path("vod/twice.m3u8"), "#EXTM3U\n" + variant + "media.m3u8\n" + variant + "media.m3u8\n");
        writeFile(served_.path("vod/broken.m3u8"), "#EXTM3U\n" + variant + "media.m3u8\n" + variant + "gone.m3u8\n");
        writeFile(served_.path("vod/shared.m3u8"), "#EXTM3U\n" + variant + "media.m3u8\n" +
                                                      "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=640x360\n" +
                                                      "other.m3u8\n");
    }

    Walk runRow(const Row& row, bool cached = false) {
        ScratchDir cache;
        FaultServer server(served_.dir().path(), 30);
        if (!server.running()) {
            Walk failed;
            failed.code = "the fault server did not start";
            return failed;
        }
        if (row.path.empty()) server.stop();
        Walk w = walkUrl(row.path.empty() ? server.url("sample_360p.mp4") : server.url(row.path), row.seek,
                         cached ? cache.path() : std::string());
        w.requests = row.path.empty() ? 0 : requestCount(server);
        return w;
    }

    // A row's ending: its code in time within its requests, and a row that
    // plays delivers the packets a walk of its file from the disk does.
    void expectRow(const Row& row, const Walk& w, const Walk& whole, const Walk& seeking) const {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(w.code, row.code) << w.message;
        EXPECT_LT(w.seconds, loadedDeadline(kTimeout + 1.0));
        EXPECT_LE(w.requests, row.maxRequests);
        if (std::string(row.code) != "None") return;
        const Walk expected = row.same.empty() ? (row.seek ? seeking : whole) : walkUrl(served_.path(row.same), row.seek);
        EXPECT_EQ(expected.code, "None") << expected.message;
        EXPECT_EQ(w.packets, expected.packets);
        EXPECT_EQ(w.checksum, expected.checksum);
    }

    ServedDir served_;
};

TEST_F(FaultMatrix, EachFaultEndsWithItsCodeInTimeWithoutARequestStorm) {
    const std::string file = "sample_360p.mp4";
    const std::vector<Row> rows = {
        {"whole file", file, "None", 4},
        {"whole file, seeking", file, "None", 8, true},
        {"400", "_status/400", "IoHttpClientError", 3},
        {"401", "_status/401", "IoHttpClientError", 3},
        {"403", "_status/403", "IoHttpClientError", 3},
        {"404", "_status/404", "IoHttpClientError", 3},
        {"410", "_status/410", "IoHttpClientError", 3},
        {"500", "_status/500", "IoHttpServerError", 3},
        {"502", "_status/502", "IoHttpServerError", 3},
        {"503", "_status/503", "IoHttpServerError", 3},
        {"one redirect", "_redirect_to/" + file, "None", 8, true},
        {"three redirects", "_redirect_chain/3/" + file, "None", 12},
        {"redirect to itself", "_redirect_self", "IoTooManyRedirects", 20},
        {"endless redirects", "_redirect/0", "IoTooManyRedirects", 20},
        {"too many redirects", "_redirect_chain/12/" + file, "IoTooManyRedirects", 20},
        {"port refuses", "", "IoNetworkUnreachable", 0},
        {"stall before the headers", "_stall", "IoTimeout", 3},
        {"stall mid-body", "_stall_after/150000/" + file, "IoTimeout", 4},
        {"headers, then silence", "_stall_after/0/" + file, "IoTimeout", 4},
        {"headers trickled", "_trickle_headers/50", "IoTimeout", 3},
        {"body trickled", "_trickle/50/" + file, "IoTimeout", 3},
        {"endless headers", "_trickle_headers/0", "IoTimeout", 3},
        {"huge headers", "_huge_headers/256/" + file, "None", 4},
        {"garbage status line", "_garbage", "IoHttpServerError", 4},
        {"no status line, then a body", "_garbage_then/" + file, "IoHttpServerError", 2},
        {"dropped once", "_drop/400000/" + file, "None", 6},
        {"dropped every 200 kB", "_drop_each/200000/" + file, "None", 12, true},
        {"dropped before any byte", "_drop_each/0/" + file, "IoNetworkUnreachable", 8},
        {"dropped after every byte", "_drop_each/1/" + file, "IoNetworkUnreachable", 8},
        {"body short of its length", "_short/300000/" + file, "IoNetworkUnreachable", 8},
        {"body short by its last 9 bytes", "_short/918200/" + file, "IoNetworkUnreachable", 8},
        {"transport stream cut short", "_short/200000/hls/seg_000.ts", "IoNetworkUnreachable", 14},
        {"body longer than its length", "_long/5000/" + file, "None", 4},
        {"no length, ends at the close", "_noframing/" + file, "None", 3},
        {"no length, chunked", "_nolength/" + file, "None", 3},
        {"Range ignored", "_norange/" + file, "None", 8, true},
        {"cookie wanted on every range", "_cookie/" + file, "None", 8, true},
        {"host-only cookie kept from a redirect's next host",
         "_cookie_redirect/localhost/_refuse_cookie/kxsid/" + file, "None", 8, true},
        {"cookie set by a redirect, back to its host", "_cookie_redirect/127.0.0.1/_need_cookie/kxsid/" + file, "None", 8,
         true},
        {"empty body", "empty.mp4", "DemuxMalformed", 4},
        {"chunk size not hexadecimal", "_chunk_bad/300000/" + file, "IoNetworkUnreachable", 8},
        {"chunk of 2^63 bytes", "_chunk_huge/300000/" + file, "IoNetworkUnreachable", 8},
        {"HLS, every segment stalls", "stall_all.m3u8", "IoTimeout", 4},
        {"HLS, later segments stall", "stall_late.m3u8", "IoTimeout", 10},
        {"HLS, later segments short", "short_late.m3u8", "IoNetworkUnreachable", 12},
        {"HLS, every segment missing", "missing_all.m3u8", "IoHttpClientError", 7},
        {"HLS, the first segment missing", "missing_0.m3u8", "IoHttpClientError", 16},
        {"HLS, the second segment missing", "missing_1.m3u8", "IoHttpClientError", 16},
        {"HLS, later segments missing", "missing_late.m3u8", "IoHttpClientError", 9},
        {"HLS master, one variant twice", "vod/twice.m3u8", "None", 24, false, "vod/twice.m3u8"},
        {"HLS master, a variant missing", "vod/broken.m3u8", "None", 24, false, "vod/broken.m3u8"},
        {"HLS master, shared segments", "vod/shared.m3u8", "None", 24, false, "vod/shared.m3u8"},
    };
    const Walk whole = walkUrl(samplesDir() + "/" + file, false);
    const Walk seeking = walkUrl(samplesDir() + "/" + file, true);
    ASSERT_EQ(whole.code, "None");
    ASSERT_EQ(seeking.code, "None");

    // A few rows at a time: CI has two cores, and a row's time is its budget.
    constexpr size_t kParallel = 8;
    std::vector<Walk> results(rows.size());
    for (size_t first = 0; first < rows.size(); first += kParallel) {
        std::vector<std::future<Walk>> running;
        for (size_t i = first; i < std::min(rows.size(), first + kParallel); ++i)
            running.push_back(std::async(std::launch::async, [this, &rows, i] { return runRow(rows[i]); }));
        for (size_t i = 0; i < running.size(); ++i) results[first + i] = running[i].get();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Walk& w = results[i];
        std::printf("%-50s %-22s %5.2f s %3d requests\n", row.name, w.code.c_str(), w.seconds, w.requests);
        expectRow(row, w, whole, seeking);
    }
}

// The same faults through the disk cache: its upstream meets the same
// deadline and the same bounded resumes, and a server that ignores Range
// still serves every seek. One request more than uncached checks the
// upstream's validators.
TEST_F(FaultMatrix, ThroughTheCacheTheSameFaultsEndTheSameWay) {
    const std::string file = "sample_360p.mp4";
    const std::vector<Row> rows = {
        {"whole file", file, "None", 5},
        {"whole file, seeking", file, "None", 9, true},
        {"404", "_status/404", "IoHttpClientError", 4},
        {"stall mid-body", "_stall_after/150000/" + file, "IoTimeout", 5},
        {"body trickled", "_trickle/50/" + file, "IoTimeout", 4},
        {"garbage status line", "_garbage", "IoHttpServerError", 5},
        {"dropped every 200 kB", "_drop_each/200000/" + file, "None", 13, true},
        {"dropped after every byte", "_drop_each/1/" + file, "IoNetworkUnreachable", 9},
        {"body short of its length", "_short/300000/" + file, "IoNetworkUnreachable", 9},
        {"chunk size not hexadecimal", "_chunk_bad/300000/" + file, "IoNetworkUnreachable", 9},
        {"Range ignored", "_norange/" + file, "None", 9, true},
        {"cookie wanted on every range", "_cookie/" + file, "None", 9, true},
        {"host-only cookie kept from a redirect's next host",
         "_cookie_redirect/localhost/_refuse_cookie/kxsid/" + file, "None", 9, true},
        {"cookie set by a redirect, back to its host", "_cookie_redirect/127.0.0.1/_need_cookie/kxsid/" + file, "None", 9,
         true},
    };
    const Walk whole = walkUrl(samplesDir() + "/" + file, false);
    const Walk seeking = walkUrl(samplesDir() + "/" + file, true);
    std::vector<std::future<Walk>> running;
    for (const Row& row : rows)
        running.push_back(std::async(std::launch::async, [this, &row] { return runRow(row, true); }));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Walk w = running[i].get();
        std::printf("cached %-43s %-22s %5.2f s %3d requests\n", row.name, w.code.c_str(), w.seconds, w.requests);
        expectRow(row, w, whole, seeking);
    }
}

// Every https connection checks the server's certificate and the name in
// it, uncached and through the cache alike, against the system's store or
// the CA file the player names; only the insecure switch lets an untrusted
// server play. A refusal has its own code and names the host.
TEST_F(FaultMatrix, HttpsPlaysOnlyFromATrustedServerOfTheRightName) {
    HttpsServer https(served_.dir().path());
    if (!https.available()) GTEST_SKIP() << https.why();
    ASSERT_TRUE(https.running()) << https.why();
    using K = HttpsServer;
    const kxe::Option ca{kxe::OptionCategory::Format, "ca_file", https.caFile()};
    const kxe::Option insecure{kxe::OptionCategory::Format, "tls_insecure", int64_t{1}};
    const kxe::Option missingCa{kxe::OptionCategory::Format, "ca_file", served_.path("no-such-ca.pem")};
    struct TlsRow {
        const char* name;
        std::string url;
        std::vector<kxe::Option> options;
        const char* code;
        const char* says;  // in the message of a refusal
    };
    const std::string file = "sample_360p.mp4";
    const std::vector<TlsRow> rows = {
        {"trusted chain, CA file", https.url(K::Trusted, file), {ca}, "None", ""},
        {"trusted chain by name, CA file", https.url(K::Trusted, file, "localhost"), {ca}, "None", ""},
        {"test CA not in the system store", https.url(K::Trusted, file), {}, "IoCertificateRefused", "127.0.0.1"},
        {"self-signed", https.url(K::SelfSigned, file), {ca}, "IoCertificateRefused", "self-signed"},
        {"issued for another name", https.url(K::WrongName, file), {ca}, "IoCertificateRefused", "127.0.0.1"},
        {"self-signed, insecure switch", https.url(K::SelfSigned, file), {insecure}, "None", ""},
        {"CA file missing", https.url(K::Trusted, file), {missingCa}, "IoCertificateRefused", "no-such-ca.pem"},
    };
    const Walk whole = walkUrl(samplesDir() + "/" + file, false);
    for (const TlsRow& row : rows) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (cached ? ", cached" : ""));
            ScratchDir cache;
            const Walk w = walkUrl(row.url, false, cached ? cache.path() : "", row.options);
            std::printf("%-40s %-7s %-22s %s\n", row.name, cached ? "cached" : "", w.code.c_str(), w.message.c_str());
            EXPECT_EQ(w.code, row.code) << w.message;
            if (std::string(row.code) == "None") {
                EXPECT_EQ(w.packets, whole.packets);
                EXPECT_EQ(w.checksum, whole.checksum);
            } else {
                EXPECT_NE(w.message.find(row.says), std::string::npos) << w.message;
            }
        }
    }
}

}  // namespace
