// Local inputs the engine cannot read as a file are refused at once, each
// with its own code; playlists that list themselves or nest without end fail
// quickly.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>

#include <atomic>
#include <thread>

#include "engine/ffmpeg/playlist_guard.h"
#include "tests/engine/io/io_fixture.h"

using kxe::errorCodeName;
using namespace kxtest;

namespace {

// Opens `url` on a thread. An open still under way after a generous
// deadline is `blocked`: should it block in the kernel (a FIFO with no
// writer), `rescue` unblocks it, and one that runs on is cut short, so the
// test fails instead of hanging.
kxe::ff::OpenResult openGuarded(const std::string& url, const std::function<void()>& rescue, bool* blocked) {
    // Far above the 2 s time-out the options carry, so an open that the engine's own time-outs end
    // never reaches it. The wait loop and the callback handed to openInput both measure against it
    // from the same start.
    constexpr double kDeadline = 10.0;
    kxe::ff::OpenResult result;
    // Written by the opener and polled here, hence atomic. `result` is a plain object: it is set
    // before the flag and read only after the join, which orders the two threads.
    std::atomic<bool> done{false};
    auto t0 = std::chrono::steady_clock::now();
    std::thread opener([&] {
        // The callback turns true after 10 s, which ends an open that still polls it. An open
        // stuck inside a system call does not poll, and that is the case `rescue` is for.
        result = kxe::ff::openInput(url, controllerOptions(2.0)->snapshot(), [&] { return secondsSince(t0) > kDeadline; });
        done = true;
    });
    while (!done && secondsSince(t0) < kDeadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    *blocked = !done;
    // A caller with nothing to unblock passes nullptr, which makes an empty std::function that
    // tests false here.
    if (!done && rescue) rescue();
    // The thread writes to this function's locals by reference, so it has to end before they go
    // out of scope. The join also has no limit of its own: it returns only because the callback or
    // the rescue ended the open.
    opener.join();
    return result;
}

TEST(EngineLocalInput, RefusesWhatIsNotAReadableFileAtOnceWithItsOwnCode) {
    ScratchDir dir;
    const std::string fifo = dir / "pipe.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sock = dir / "socket.mp4";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The copy is bounded and always terminated, and the scratch
    // folder's path has to be short enough to fit for the socket to appear at `sock`.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // Binding alone creates the socket file; nobody needs to listen, since the test only opens the
    // path as if it were media.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::create_directory(dir / "folder.mp4");
    // A symbolic link may name a target that does not exist yet, so the pair can be made in either
    // order. Following either one leads back to itself and never reaches a file.
    symlink((dir / "loop_b").c_str(), (dir / "loop_a").c_str());
    symlink((dir / "loop_a").c_str(), (dir / "loop_b").c_str());
    symlink((samplesDir() + "/sample_360p.mp4").c_str(), (dir / "link.mp4").c_str());

    struct Case {
        std::string url;
        const char* code;
        const char* words;  // in the message
    };
    // The two rows that expect no file-type refusal guard against refusing too much: a link to a
    // regular file must open, and /dev/null, a device that reads as empty at once, must get as far
    // as the demuxer. The "file:" row checks that the prefix does not hide the pipe.
    std::vector<Case> cases = {
             {fifo, "IoNamedPipe", "named pipe"},
             {"file:" + fifo, "IoNamedPipe", "named pipe"},
             {sock, "IoSocketFile", "socket"},
             {dir / "folder.mp4", "IoIsDirectory", "folder"},
             {dir / "loop_a", "IoSymlinkLoop", "symbolic links"},
             {dir / "link.mp4", "None", ""},
             {"/dev/null", "DemuxMalformed", ""},
    };
    // A terminal's master side: a device whose reads would block.
    if (access("/dev/ptmx", R_OK) == 0) cases.push_back({"/dev/ptmx", "IoDeviceNotReadable", "nothing to read"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        bool blocked = false;
        // Opening the write end releases a reader waiting in open, and closing it at once gives
        // that reader an end of file. O_NONBLOCK keeps the rescue from blocking too: with no
        // reader the open fails with -1, and closing that has no effect.
        auto r = openGuarded(c.url, [&] { close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); }, &blocked);
        EXPECT_STREQ(errorCodeName(r.error), c.code) << r.message;
        // Rows with empty words pass here whatever the message says, since an empty string is
        // found at position 0.
        EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
        EXPECT_FALSE(blocked);
    }
    close(fd);
}

TEST(EngineLocalInput, LocalPlaylistMayNotNameAFifo) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "seg.ts").c_str(), 0600), 0);
    writeFile(dir / "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg.ts\n#EXT-X-ENDLIST\n");
    bool blocked = false;
    // The list itself is a regular file, so the pipe can only be met through its entry, resolved
    // beside the list. The code expected is the entry's, not one for a malformed playlist.
    auto r = openGuarded(dir / "list.m3u8", [&] { close(::open((dir / "seg.ts").c_str(), O_WRONLY | O_NONBLOCK)); }, &blocked);
    EXPECT_FALSE(r.input);
    EXPECT_STREQ(errorCodeName(r.error), "IoNamedPipe") << r.message;
    EXPECT_FALSE(blocked);
}

TEST(EngineLocalInput, PlaylistsThatListThemselvesOrNestTooDeepFailQuickly) {
    ScratchDir dir;
    const std::string segment = samplesDir() + "/hls/seg_000.ts";
    auto media = [](const std::string& entry) {
        return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + entry + "\n#EXT-X-ENDLIST\n";
    };
    auto variant = [](const std::string& entry) { return "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n" + entry + "\n"; };
    writeFile(dir / "self.m3u8", media("self.m3u8"));
    writeFile(dir / "self_variant.m3u8", variant("self_variant.m3u8"));
    writeFile(dir / "a.m3u8", media("b.m3u8"));
    writeFile(dir / "b.m3u8", media("a.m3u8"));
    // With no end tag this counts as a live playlist, which a reader loads again for new segments,
    // so it could go round in a way that self.m3u8 does not.
    writeFile(dir / "live_self.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nlive_self.m3u8\n");
    // Chains of playlists, each naming the next, before the media.
    auto chain = [&](const std::string& name, int depth) {
        // Writes `depth` masters and then one media playlist: depth 3 gives nested0 to nested2,
        // each naming the next, and nested3 naming the segment. The 70-deep chain also ends in
        // real media, so only its depth can make it fail.
        for (int i = 0; i < depth; ++i)
            writeFile(dir / (name + std::to_string(i) + ".m3u8"), variant(name + std::to_string(i + 1) + ".m3u8"));
        writeFile(dir / (name + std::to_string(depth) + ".m3u8"), media("seg_000.ts"));
    };
    chain("deep", 70);
    chain("nested", 3);
    writeFile(dir / "good.m3u8", media("seg_000.ts"));
    // Valid masters: one variant twice, two variants sharing their segment;
    // and a loop through two masters.
    writeFile(dir / "other.m3u8", media("seg_000.ts"));
    // Drops the second text's "#EXTM3U" line, 7 characters and the newline, so the joined master
    // has one header and two variants.
    writeFile(dir / "twice.m3u8", variant("good.m3u8") + variant("good.m3u8").substr(8));
    writeFile(dir / "shared.m3u8", variant("good.m3u8") + variant("other.m3u8").substr(8));
    writeFile(dir / "loop_a.m3u8", variant("loop_b.m3u8"));
    // The good variant comes first, so the loop back to loop_a is found only if the later variants
    // are followed as well.
    writeFile(dir / "loop_b.m3u8", variant("good.m3u8") + variant("loop_a.m3u8").substr(8));

    // Served too: segments by URL, and the media segment beside them.
    symlink(segment.c_str(), (dir / "seg_000.ts").c_str());
    // Declared after `dir`, so it is destroyed before the folder it serves is removed.
    FaultServer server(dir.path());
    ASSERT_TRUE(server.running());

    struct Case {
        const char* name;
        const char* code;
    };
    for (const Case& c : std::vector<Case>{{"self.m3u8", "DemuxMalformed"},
                                           {"self_variant.m3u8", "DemuxMalformed"},
                                           {"a.m3u8", "DemuxMalformed"},
                                           {"live_self.m3u8", "DemuxMalformed"},
                                           {"deep0.m3u8", "DemuxMalformed"},
                                           {"loop_a.m3u8", "DemuxMalformed"},
                                           {"twice.m3u8", "None"},
                                           {"shared.m3u8", "None"},
                                           {"nested0.m3u8", "None"},
                                           {"good.m3u8", "None"}}) {
        for (bool served : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (served ? " over http" : " from the disk"));
            bool blocked = false;
            double took = 0;
            auto r = openGuarded(served ? server.url(c.name) : dir / c.name, nullptr, &blocked);
            EXPECT_FALSE(blocked);
            // A loop may be caught at the open or only while reading, so an input that opened is
            // drained and a read error replaces its code. If the open failed, `took` stays 0 and
            // the open is bounded by `blocked` alone.
            if (r.input) {
                // What opened must also end: no playlist read keeps growing.
                auto t0 = std::chrono::steady_clock::now();
                Drained d = drain(*r.input);
                took = secondsSince(t0);
                if (d.error != AVERROR_EOF) r.error = r.input->errorFor(d.error);
            }
            EXPECT_STREQ(errorCodeName(r.error), c.code) << r.message;
            if (r.error != kxe::ErrorCode::None) {
                EXPECT_NE(r.message.find("playlist"), std::string::npos) << r.message;
            }
            // Allows 2 * 1 + 2 = 4 s for the drain.
            EXPECT_LT(took, loadedDeadline(1.0));
        }
    }
}

TEST(EngineLocalInput, PlaylistEntriesResolveAgainstWhereThePlaylistIs) {
    struct Case {
        const char* base;
        const char* ref;
        const char* resolved;
    };
    // The rows cover each form of reference: beside the playlist, up a folder (the base's query is
    // dropped, the entry's own kept), from the host's root, with only the scheme inherited, and
    // complete. Plain paths and "file:" bases keep their form.
    for (const Case& c : std::vector<Case>{
             {"http://h/a/list.m3u8", "seg.ts", "http://h/a/seg.ts"},
             {"http://h/a/list.m3u8?t=1", "../b/seg.ts?k=2", "http://h/b/seg.ts?k=2"},
             {"http://h/a/list.m3u8", "/top.m3u8", "http://h/top.m3u8"},
             {"https://h/a/list.m3u8", "//cdn/x.ts", "https://cdn/x.ts"},
             {"http://h/a/list.m3u8", "http://other/y.ts", "http://other/y.ts"},
             {"/srv/a/list.m3u8", "seg.ts", "/srv/a/seg.ts"},
             {"file:/srv/a/list.m3u8", "seg.ts", "file:/srv/a/seg.ts"},
             {"/srv/a/list.m3u8", "/b/seg.ts", "/b/seg.ts"},
         }) {
        EXPECT_EQ(kxe::ff::resolveReference(c.base, c.ref), c.resolved) << c.base << " + " << c.ref;
    }
    // Variants and renditions are playlists; segments and initialisation
    // sections are not.
    std::string listed;
    for (const auto& e : kxe::ff::playlistEntries(
             "#EXTM3U\r\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"audio.m3u8\"\r\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=1\r\n  video.m3u8  \r\n\r\n#EXT-X-MAP:URI=\"init.mp4\"\r\n"
             "#EXTINF:1,\r\nseg.ts\r\n"))
        listed += e.uri + (e.playlist ? " playlist; " : " segment; ");
    // One string checks order, kind and trimming together: the line ends, the blanks around
    // video.m3u8 and the empty line must leave no trace.
    EXPECT_EQ(listed, "audio.m3u8 playlist; video.m3u8 playlist; init.mp4 segment; seg.ts segment; ");
}

TEST(EngineLocalInput, AMastersSubtitleRenditionsAreReadFromItsMediaTags) {
    // Quoted values may hold commas; the attributes come in any order; only
    // TYPE=SUBTITLES with a URI counts.
    const auto renditions = kxe::ff::subtitleRenditionsOf(
        "#EXTM3U\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Sound\",URI=\"audio.m3u8\"\r\n"
        "#EXT-X-MEDIA:GROUP-ID=\"s\",NAME=\"English, full\",LANGUAGE=\"en\",TYPE=SUBTITLES,URI=\"subs/en.m3u8\"\r\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"Deutsch\",DEFAULT=YES,AUTOSELECT=YES,LANGUAGE=\"de\","
        "URI=\"/abs/de.m3u8\"\r\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"None\"\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=\"s\"\r\nvideo.m3u8\r\n",
        "http://h/a/master.m3u8");
    // Of the four media tags, the audio one and the subtitle one without a URI drop out, leaving
    // two in the order listed.
    ASSERT_EQ(renditions.size(), 2u);
    EXPECT_EQ(renditions[0].uri, "http://h/a/subs/en.m3u8");
    EXPECT_EQ(renditions[0].name, "English, full");
    EXPECT_EQ(renditions[0].language, "en");
    // This tag has no DEFAULT attribute, and its absence counts as no.
    EXPECT_FALSE(renditions[0].isDefault);
    EXPECT_EQ(renditions[1].uri, "http://h/abs/de.m3u8");
    EXPECT_EQ(renditions[1].name, "Deutsch");
    EXPECT_TRUE(renditions[1].isDefault);
}

TEST(EngineLocalInput, AMastersVariantsAreReadWithTheirRatesAndSizes) {
    // Attributes in any order, quoted ones with commas; a variant listed
    // twice counts once; one without a bandwidth is no rendition to weigh.
    const auto variants = kxe::ff::variantStreamsOf(
        "#EXTM3U\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2800000,CODECS=\"avc1.64001f,mp4a.40.2\",RESOLUTION=1280x720\r\n"
        "v720/index.m3u8\r\n"
        "#EXT-X-STREAM-INF:RESOLUTION=426x240,BANDWIDTH=500000\r\n\r\n/abs/v240.m3u8\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2800000,RESOLUTION=1280x720\r\nv720/index.m3u8\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1400000\r\nv480.m3u8\r\n"
        "#EXT-X-STREAM-INF:RESOLUTION=1920x1080\r\nnorate.m3u8\r\n",
        "http://h/a/master.m3u8");
    // Five variants are listed: the third repeats the first's address and the fifth has no
    // bandwidth, so three remain in their order. The second has an empty line between its tag and
    // its address, which must not be taken for the address.
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0].uri, "http://h/a/v720/index.m3u8");
    EXPECT_EQ(variants[0].bandwidth, 2800000);
    EXPECT_EQ(variants[0].height, 720);
    EXPECT_EQ(variants[1].uri, "http://h/abs/v240.m3u8");
    EXPECT_EQ(variants[1].width, 426);
    EXPECT_EQ(variants[2].uri, "http://h/a/v480.m3u8");
    EXPECT_EQ(variants[2].height, 0) << "no resolution said";
    // Sound in a playlist of its own: a variant alone would play silent.
    EXPECT_TRUE(kxe::ff::variantStreamsOf("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"en.m3u8\"\n"
                                          "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nv.m3u8\n"
                                          "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"a\"\nw.m3u8\n",
                                          "http://h/m.m3u8")
                    .empty());
    // A media playlist lists segments and no variants, so the answer is empty and seg.ts is not
    // mistaken for one.
    EXPECT_TRUE(kxe::ff::variantStreamsOf("#EXTM3U\n#EXTINF:1,\nseg.ts\n", "http://h/m.m3u8").empty());
}

}  // namespace
