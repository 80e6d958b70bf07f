#include "apps/demo/catalog.h"

#include <filesystem>

namespace kxdemo {

namespace {

KXPlayerModelPtr model(const std::string& title, const std::string& url) {
    auto m = KXPlayerModel::create();
    m->setTitle(title);
    m->setVideoURL(url);
    return m;
}

}  // namespace

std::string inputAddress(const std::string& input) {
    if (input.find("://") != std::string::npos) return input;
    std::error_code ec;
    auto abs = std::filesystem::absolute(input, ec);
    return ec ? input : abs.string();
}

std::vector<DemoItem> makeCatalog(const CatalogSources& s) {
    const std::string dir = s.samples + "/";
    std::vector<DemoItem> items;
    items.push_back({"Test pattern, three renditions", "1080p, 720p and 360p: the resolution list in full screen",
                     "Ten seconds of FFmpeg's test pattern with a tone, in three renditions, with styled "
                     "subtitles from a file beside them. Turn to full screen and open the resolution list to "
                     "switch between them; playback and the subtitles carry on where they were.",
                     [dir] {
                         auto m = KXPlayerModel::create();
                         m->setTitle("Test pattern");
                         m->setMultiVideoURLs({KXPlayerURL::create(dir + "sample_1080p.mp4", "1080P"),
                                               KXPlayerURL::create(dir + "sample_720p.mp4", "720P"),
                                               KXPlayerURL::create(dir + "sample_360p.mp4", "360P")},
                                              0);
                         m->setSubtitleURL(dir + "subtitles/sample.ass");
                         return m;
                     }});
    items.push_back({"HLS over loopback", "an HLS playlist with one-second segments, served by this demo",
                     "The 720p rendition cut into one-second HLS segments, fetched over HTTP from the small "
                     "file server the demo runs on 127.0.0.1.",
                     [s] { return model("HLS", s.served("hls/index.m3u8")); }});
    items.push_back({"Start at 6 s", "playback begins six seconds in",
                     "The 720p rendition with a start time: the player seeks to 0:06 before it shows the first picture.",
                     [dir] {
                         auto m = model("Start at 6 s", dir + "sample_720p.mp4");
                         m->setStartPlayTime(6);
                         return m;
                     }});
    items.push_back({"Cover image", "a cover served over loopback until the first picture",
                     "The 360p rendition over HTTP, answered after a deliberate 1.5 s pause, with a cover image "
                     "from the same server shown until the first picture.",
                     [s] {
                         auto m = model("Cover image", s.served("slow/sample_360p.mp4"));
                         m->setCoverUrl(s.served(kCoverPath));
                         return m;
                     }});
    items.push_back({"Audio only", "a tone with no picture",
                     "An AAC tone without a video stream: the controls and the clock still work.",
                     [dir] { return model("Audio only", dir + "audio_only.m4a"); }});
    items.push_back({"Video only", "a picture with no sound",
                     "A 360p test pattern without an audio stream: the picture is timed by the system clock.",
                     [dir] { return model("Video only", dir + "video_only.mp4"); }});
    items.push_back({"A flaky server", "the connection drops, the server is gone for six seconds",
                     "The 360p rendition over a slow link that is cut after a few seconds; the server then "
                     "answers 503 for six. The picture stays, the player reconnects and plays on where it was.",
                     [s] { return model("Flaky server", s.served("flaky/sample_360p.mp4")); }});
    items.push_back({"A failing address", "a URL that answers 404, to show an error",
                     "The loopback server has no such file: the engine gives up and the error is said on screen.",
                     [s] { return model("Failing address", s.served("no-such-file.mp4")); }});
    items.push_back({"Two languages", "an English and a French tone, and subtitles",
                     "A test pattern with two audio tracks (English, 440 Hz; French, 1320 Hz) and an English SubRip "
                     "track. In full screen the more panel lists them; a tap switches the sound as it plays, and "
                     "the choice is remembered for the next item.",
                     [dir] { return model("Two languages", dir + "tracks/two_languages.mkv"); }});
    if (!s.userInput.empty()) {
        const std::string url = inputAddress(s.userInput);
        items.push_back({"Your item", url, "The file or address given on the command line: " + url,
                         [url] { return model("Your item", url); }});
    }
    // After the item given, which stays the tenth row (key 0).
    items.push_back({"Live stream", "an HLS playlist without an end, written as it plays",
                     "A test pattern that the ffmpeg tool keeps writing as one-second HLS segments, ten at a time "
                     "in the playlist. The badge in place of the total says it is live (red at the live edge); the "
                     "slider covers the ten seconds the playlist keeps, and a tap on the badge goes back to the edge.",
                     [s] { return model("Live stream", s.served("live/live.m3u8")); }});
    return items;
}

}  // namespace kxdemo
