// Subtitles on the real engine, on clips made here (tests/engine/subtitle_clips.h):
// each track is found, and every picture shows a subtitle exactly while
// ffprobe's own decoding of the track says one shows (within a frame);
// through a seek back, a track switch, and a file beside the item.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ffmpeg/ffmpeg_player.h"
#include "engine/ffmpeg/playback/subtitle_path.h"
#include "engine/ffmpeg/subtitled_picture.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/subtitle_clips.h"

namespace kxe {
namespace {

using test::SubtitleClips;
constexpr double kFrame = 1.0 / test::kSubClipRate;

const SubtitleClips& clips() {
    static test::ClipFolder folder;
    static SubtitleClips c = test::makeSubtitleClips(folder);
    return c;
}

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

double field(const std::string& line, const std::string& key) {
    const size_t at = line.find("|" + key + "=");
    return at == std::string::npos ? NAN : std::atof(line.c_str() + at + key.size() + 2);
}

struct Span {
    double start, end;
};

// When ffmpeg's decoder of the stream `selector` picks has something on screen, in
// seconds from the item's start: a subtitle without an end lasts until the
// next begins, one without pictures clears.
std::vector<Span> ffmpegTiming(const std::string& clip, const std::string& selector) {
    const double origin = std::atof(
        capture("ffprobe -v error -show_entries format=start_time -of default=nw=1:nk=1 " + clip).c_str());
    std::istringstream lines(capture("ffprobe -v error -select_streams " + selector +
                                     " -show_frames -show_entries "
                                     "frame=pts_time,start_display_time,end_display_time,num_rects -of compact " +
                                     clip));
    struct Sub {
        double start, end;
        bool shows;
    };
    std::vector<Sub> subs;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("subtitle|", 0) != 0) continue;
        const double at = field(line, "pts_time") - origin;
        const double end = field(line, "end_display_time");
        subs.push_back({at + field(line, "start_display_time") / 1000.0, end >= 4294967295.0 ? INFINITY : at + end / 1000.0,
                        field(line, "num_rects") > 0});
    }
    std::vector<Span> spans;
    for (size_t i = 0; i < subs.size(); ++i) {
        double end = subs[i].end;
        if (i + 1 < subs.size()) end = std::min(end, subs[i + 1].start);
        if (subs[i].shows) spans.push_back({subs[i].start, end});
    }
    return spans;
}

class RecordingSink final : public VideoSink {
public:
    void presentFrame(std::shared_ptr<const VideoFrame> frame) override { frames.push_back(std::move(frame)); }
    std::vector<std::shared_ptr<const VideoFrame>> frames;
};

// The subtitle entries of the player's track list.
std::vector<Track> subtitleTracksOf(const FFmpegPlayer& p) {
    std::vector<Track> out = p.tracks();
    std::erase_if(out, [](const Track& t) { return t.kind != TrackKind::Subtitle; });
    return out;
}

struct Played {
    std::vector<Track> tracks;
    std::vector<std::shared_ptr<const VideoFrame>> frames;
};

// Every picture of the clip, untimed, with subtitles on and the options given.
Played play(const std::string& clip, const std::vector<Option>& extra, double seekBackAt = -1) {
    test::useRealClock();
    auto sink = std::make_shared<RecordingSink>();
    auto options = Options::defaultOptions();
    options->setPlayerOption("untimed", 1);
    options->setPlayerOption("subtitles", 1);
    for (const auto& o : extra) options->set(o.category, o.key, o.value);
    auto p = FFmpegPlayer::create(clip, options, sink);
    bool done = false;
    kxp::NotificationCenter::defaultCenter().addObserver(&done, PlaybackDidFinishNotification, p.get(),
                                                         [&](const kxp::Notification&) { done = true; });
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    if (seekBackAt > 0) {
        kxp::RunLoop::main().runUntil([&] { return !sink->frames.empty() && sink->frames.back()->pts >= seekBackAt; }, 20);
        p->setCurrentPlaybackTime(0.0);
    }
    kxp::RunLoop::main().runUntil([&] { return done; }, 30);
    kxp::NotificationCenter::defaultCenter().removeObserver(&done);
    Played out{subtitleTracksOf(*p), sink->frames};
    p->shutdown();
    return out;
}

const ff::SubtitledPicture* subtitled(const std::shared_ptr<const VideoFrame>& f) {
    return dynamic_cast<const ff::SubtitledPicture*>(f.get());
}

bool shows(const VideoFrame& f) {
    auto* s = dynamic_cast<const ff::SubtitledPicture*>(&f);
    return s && !s->subtitlesAt(f.width, f.height)->empty();
}

// Every picture from `from` on shows a subtitle exactly when ffmpeg has
// one on screen, but for pictures within a frame of a change.
void expectTimedLikeFfmpeg(const std::vector<std::shared_ptr<const VideoFrame>>& frames, size_t from,
                           const std::vector<Span>& spans, size_t leastChecked = 150) {
    ASSERT_FALSE(spans.empty());
    size_t checked = 0, shown = 0;
    for (size_t i = from; i < frames.size(); ++i) {
        const double t = frames[i]->pts;
        bool expected = false, near = false;
        for (const Span& s : spans) {
            expected = expected || (t >= s.start && t < s.end);
            near = near || std::abs(t - s.start) < kFrame || std::abs(t - s.end) < kFrame;
        }
        const bool actual = shows(*frames[i]);
        if (!near) {
            EXPECT_EQ(actual, expected) << "the picture at " << t << " s";
        }
        ++checked;
        shown += actual ? 1 : 0;
    }
    EXPECT_GT(checked, leastChecked);
    EXPECT_GT(shown, leastChecked / 8);
}

Option track(int index) { return Option{OptionCategory::Player, "subtitle-track", int64_t(index)}; }

TEST(SubtitleTest, EveryTrackIsFoundWithItsLanguageTitleAndCodec) {
    ASSERT_FALSE(clips().mkv.empty()) << "the ffmpeg tool could not make the clips";
    Played p = play(clips().mkv, {{OptionCategory::Player, "subtitle-url", clips().srt}});
    ASSERT_EQ(p.tracks.size(), 4u);
    const std::array<std::array<const char*, 3>, 4> expected = {{{"eng", "", "subrip"},
                                                                 {"fra", "Styled", "ass"},
                                                                 {"deu", "", "hdmv_pgs_subtitle"},
                                                                 {"", "lines.srt", ""}}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p.tracks[i].language, expected[i][0]) << i;
        EXPECT_EQ(p.tracks[i].title, expected[i][1]) << i;
        EXPECT_EQ(p.tracks[i].codec, expected[i][2]) << i;
    }
    EXPECT_EQ(p.tracks[3].id, ff::SubtitlePath::kSideLoaded);
}

struct TimingCase {
    const char* name;
    std::string SubtitleClips::*clip;
    const char* selector;  // the stream, for ffprobe
    std::vector<Option> options;
};

TEST(SubtitleTest, EachTrackIsTimedWithinAFrameOfFfmpeg) {
    ASSERT_FALSE(clips().mkv.empty());
    const std::vector<TimingCase> cases = {
        {"SubRip, the default track", &SubtitleClips::mkv, "s:0", {}},
        {"ASS", &SubtitleClips::mkv, "s:1", {track(2)}},
        {"PGS", &SubtitleClips::mkv, "s:2", {track(3)}},
        {"mov_text", &SubtitleClips::mp4, "s:0", {}},
        {"DVB", &SubtitleClips::ts, "s:0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Played p = play(clips().*c.clip, c.options);
        expectTimedLikeFfmpeg(p.frames, 0, ffmpegTiming(clips().*c.clip, c.selector));
    }
}

TEST(SubtitleTest, AnHlsItemsWebVttRenditionIsFoundAndTimedLikeFfmpeg) {
    ASSERT_FALSE(clips().hls.empty());
    // Named by the master playlist, which FFmpeg's hls demuxer leaves out.
    Played p = play(clips().hls, {});
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].id, ff::SubtitlePath::kSideLoaded);
    EXPECT_EQ(p.tracks[0].title, "subtitle_0");
    expectTimedLikeFfmpeg(p.frames, 0, ffmpegTiming(clips().vtt, "s:0"));
    // Its playlist given beside the item does the same.
    p = play(clips().hls, {{OptionCategory::Player, "subtitle-url", clips().vtt}});
    expectTimedLikeFfmpeg(p.frames, 0, ffmpegTiming(clips().vtt, "s:0"));
}

TEST(SubtitleTest, TimedOnTheMediaClockAtTwiceTheSpeed) {
    ASSERT_FALSE(clips().mkv.empty());
    test::useRealClock();
    auto sink = std::make_shared<RecordingSink>();
    auto options = Options::defaultOptions();
    options->setPlayerOption("subtitles", 1);
    auto p = FFmpegPlayer::create(clips().mkv, options, sink);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    p->setPlaybackRate(2.0f);
    kxp::RunLoop::main().runUntil([&] { return p->currentPlaybackTime() > 5.5; }, 10);
    p->shutdown();
    // Some pictures are left out at twice the speed; those shown are timed.
    expectTimedLikeFfmpeg(sink->frames, 0, ffmpegTiming(clips().mkv, "s:0"), 60);
}


TEST(SubtitleTest, AFileBesideTheItemIsTimedLikeTheSameLinesInside) {
    ASSERT_FALSE(clips().mkv.empty());
    // The SubRip file beside the DVB clip, in place of its own track (timed
    // otherwise), and the item starting at 1.47 s: timed from the start.
    Played p = play(clips().ts, {{OptionCategory::Player, "subtitle-url", clips().srt}});
    expectTimedLikeFfmpeg(p.frames, 0, ffmpegTiming(clips().srt, "s:0"));
}

// DejaVu Serif under a family name no font on the machine has.
bool writeRenamedSerif(const std::string& path) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", std::ios::binary);
    std::string font((std::istreambuf_iterator<char>(in)), {});
    if (font.empty()) return false;
    auto rename = [&](const std::string& from, const std::string& to) {
        for (size_t at = font.find(from); at != std::string::npos; at = font.find(from, at + to.size()))
            font.replace(at, from.size(), to);
    };
    auto utf16 = [](const std::string& a) {
        std::string w;
        for (char c : a) w += std::string{'\0', c};
        return w;
    };
    rename("DejaVu Serif", "KXTest Serif");  // the same length: the tables keep their offsets
    rename(utf16("DejaVu Serif"), utf16("KXTest Serif"));
    std::ofstream(path, std::ios::binary) << font;
    return true;
}

TEST(SubtitleTest, AFontTheItemCarriesDrawsItsStyles) {
    ASSERT_FALSE(clips().mkv.empty());
    static test::ClipFolder folder;
    const std::string font = folder.file("renamed.ttf"), video = folder.file("pattern.mp4");
    ASSERT_TRUE(writeRenamedSerif(font));
    ASSERT_TRUE(test::run("ffmpeg -nostdin -y -i " + clips().mkv + " -map 0:v -c copy " + video));
    // The same line in three styles: the carried font, the font it was made
    // from, and the carried font's name without it (the stand-in then).
    auto clip = [&](const std::string& name, const std::string& face, bool carried) {
        const std::string ass = folder.file(name + ".ass"), out = folder.file(name + ".mkv");
        std::string text = test::kAss;
        text.replace(text.find("DejaVu Serif"), 12, face);
        // Not bold: the font carried has no bold face of its own to be told from.
        text.replace(text.find(",-1,0,0,0,"), 10, ",0,0,0,0,");
        std::ofstream(ass) << text;
        const std::string attach = carried ? " -attach " + font + " -metadata:s:t mimetype=application/x-truetype-font" : "";
        return test::run("ffmpeg -nostdin -y -i " + video + " -i " + ass + attach + " -map 0 -map 1 -c copy " + out)
                   ? out : std::string();
    };
    const std::string carried = clip("carried", "KXTest Serif", true), original = clip("original", "DejaVu Serif", false),
                      missing = clip("missing", "KXTest Serif", false);
    ASSERT_FALSE(carried.empty() || original.empty() || missing.empty());
    auto topLine = [&](const std::string& item) {
        Played p = play(item, {});
        for (const auto& f : p.frames)
            if (std::abs(f->pts - 0.7) < kFrame / 2) return subtitled(f)->subtitlesAt(320, 180);
        return std::shared_ptr<const ff::SubtitleImages>();
    };
    auto a = topLine(carried), b = topLine(original), c = topLine(missing);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(a->size(), 1u);
    ASSERT_EQ(b->size(), 1u);
    ASSERT_EQ(c->size(), 1u);
    EXPECT_EQ(a->front().image.pixels, b->front().image.pixels) << "drawn in the font carried";
    EXPECT_NE(a->front().image.pixels, c->front().image.pixels) << "the stand-in looks otherwise";
}

TEST(SubtitleTest, AFileBesideOverHttpIsTimedLikeFfmpeg) {
    test::FaultServer server;
    ASSERT_GT(server.port(), 0);
    const std::string local = test::samplePath("subtitles/sample.srt");
    Played p = play(test::samplePath("sample_360p.mp4"),
                    {{OptionCategory::Player, "subtitle-url", server.url("/subtitles/sample.srt")}});
    expectTimedLikeFfmpeg(p.frames, 0, ffmpegTiming(local, "s:0"), 250);
}

TEST(SubtitleTest, AFileBesideThatCannotBeReadIsSaidAndTheItemPlaysOn) {
    ASSERT_FALSE(clips().mkv.empty());
    const struct {
        std::string url;
        const char* said;
    } cases[] = {
        {test::notMediaPath(), "engine: subtitles: cannot open"},
        {clips().srt + ".missing", "engine: subtitles: cannot open"},
        // The item's disk cache is the item's alone.
        {std::string(CacheUrlPrefix) + "file://" + clips().srt, "(the cache's address form)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        kxp::LogCapture log;
        Played p = play(clips().mkv, {{OptionCategory::Player, "subtitle-url", c.url}});
        EXPECT_TRUE(log.contains(c.said));
        EXPECT_GT(p.frames.size(), size_t(150)) << "the item played to its end";
        for (const auto& f : p.frames) EXPECT_FALSE(shows(*f)) << f->pts;
    }
}

TEST(SubtitleTest, ASeekBackShowsTheSameSubtitlesAgainNotTwice) {
    ASSERT_FALSE(clips().mkv.empty());
    for (int index : {1, 2}) {  // SubRip, then ASS (two lines at once)
        SCOPED_TRACE(index);
        Played p = play(clips().mkv, {track(index)}, 4.8);
        // Where the pictures start again from 0.
        size_t restart = 1;
        while (restart < p.frames.size() && p.frames[restart]->pts >= p.frames[restart - 1]->pts) ++restart;
        ASSERT_LT(restart, p.frames.size()) << "no seek back";
        expectTimedLikeFfmpeg(p.frames, restart, ffmpegTiming(clips().mkv, index == 1 ? "s:0" : "s:1"));
        // The same picture time drawn before and after the seek: the same
        // subtitles, pixel for pixel (a line read twice would stack).
        for (double at : {1.2, 3.5}) {
            auto find = [&](size_t from, size_t to) -> const ff::SubtitledPicture* {
                for (size_t i = from; i < to; ++i)
                    if (std::abs(p.frames[i]->pts - at) < kFrame / 2) return subtitled(p.frames[i]);
                return nullptr;
            };
            auto* before = find(0, restart);
            auto* after = find(restart, p.frames.size());
            ASSERT_TRUE(before && after) << at;
            auto a = before->subtitlesAt(320, 180), b = after->subtitlesAt(320, 180);
            ASSERT_EQ(a->size(), b->size()) << at;
            for (size_t k = 0; k < a->size(); ++k) {
                EXPECT_EQ((*a)[k].x, (*b)[k].x);
                EXPECT_EQ((*a)[k].y, (*b)[k].y);
                EXPECT_EQ((*a)[k].image.pixels, (*b)[k].image.pixels) << at;
            }
        }
    }
}

TEST(SubtitleTest, APgsPictureIsPlacedAndScaledWithThePicture) {
    ASSERT_FALSE(clips().mkv.empty());
    Played p = play(clips().mkv, {track(3)});
    const auto& box = test::pgsPictures().front();
    const ff::SubtitledPicture* at = nullptr;
    for (const auto& f : p.frames)
        if (std::abs(f->pts - 1.5) < kFrame / 2) at = subtitled(f);
    ASSERT_NE(at, nullptr);
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        auto images = at->subtitlesAt(320 * scale, 180 * scale);
        ASSERT_EQ(images->size(), 1u);
        const auto& img = images->front();
        EXPECT_EQ(img.x, box.x * scale);
        EXPECT_EQ(img.y, box.y * scale);
        EXPECT_EQ(img.image.width, box.width * scale);
        EXPECT_EQ(img.image.height, box.height * scale);
        // Red in the middle of its band, opaque (BGRA).
        const uint8_t* mid = img.image.pixels.data() + size_t(img.image.height / 2) * img.image.stride +
                             size_t(img.image.width / 2) * 4;
        EXPECT_GT(mid[2], 200);
        EXPECT_LT(mid[1], 60);
        EXPECT_EQ(mid[3], 255);
    }
}

TEST(SubtitleTest, OffByDefaultAndWhenNoneIsChosen) {
    ASSERT_FALSE(clips().mkv.empty());
    test::useRealClock();
    auto sink = std::make_shared<RecordingSink>();
    auto options = Options::defaultOptions();
    options->setPlayerOption("untimed", 1);
    auto p = FFmpegPlayer::create(clips().mkv, options, sink);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    kxp::RunLoop::main().runUntil([&] { return sink->frames.size() > 60; }, 20);
    // The item's own tracks are listed, but none is drawn.
    EXPECT_EQ(subtitleTracksOf(*p).size(), 3u);
    EXPECT_TRUE(p->selectTrack(TrackKind::Subtitle, 2));
    for (const auto& f : sink->frames) EXPECT_EQ(subtitled(f), nullptr);
    p->shutdown();

    Played none = play(clips().mkv, {track(-1)});
    EXPECT_EQ(none.tracks.size(), 3u);
    for (const auto& f : none.frames) EXPECT_FALSE(shows(*f)) << f->pts;
}

TEST(SubtitleTest, ASwitchShowsTheNewTrackFromThePictureOnScreen) {
    ASSERT_FALSE(clips().mkv.empty());
    test::useRealClock();
    auto sink = std::make_shared<RecordingSink>();
    auto options = Options::defaultOptions();
    options->setPlayerOption("subtitles", 1);
    auto p = FFmpegPlayer::create(clips().mkv, options, sink);
    p->setShouldAutoplay(true);
    p->prepareToPlay();
    // Timed, the SubRip track: switched to PGS at 0.8 s, inside its first picture's span.
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return p->currentPlaybackTime() > 0.8; }, 10));
    const double switchedAt = p->currentPlaybackTime();
    EXPECT_FALSE(p->selectTrack(TrackKind::Subtitle, 7));
    ASSERT_TRUE(p->selectTrack(TrackKind::Subtitle, 3));
    EXPECT_EQ(p->selectedTrack(TrackKind::Subtitle), 3);
    const size_t before = sink->frames.size();
    ASSERT_TRUE(kxp::RunLoop::main().runUntil([&] { return p->currentPlaybackTime() > 2.0; }, 10));
    // No picture went back further than a frame: the switch is no restart.
    for (size_t i = before; i < sink->frames.size(); ++i) EXPECT_GT(sink->frames[i]->pts, switchedAt - 2 * kFrame);
    // PGS from 1.0 to 2.5: the pictures in between show its box.
    bool sawBox = false;
    for (size_t i = before; i < sink->frames.size(); ++i) {
        auto* s = subtitled(sink->frames[i]);
        if (!s || sink->frames[i]->pts < 1.0 + kFrame || sink->frames[i]->pts > 1.9) continue;
        auto images = s->subtitlesAt(320, 180);
        ASSERT_EQ(images->size(), 1u) << sink->frames[i]->pts;
        EXPECT_EQ(images->front().image.width, test::pgsPictures().front().width);
        sawBox = true;
    }
    EXPECT_TRUE(sawBox);
    p->shutdown();
}

}  // namespace
}  // namespace kxe
