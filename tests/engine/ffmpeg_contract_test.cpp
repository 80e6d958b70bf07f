// The FFmpeg engine against the Player contract.
#include "engine/ffmpeg/ffmpeg_player.h"
#include "tests/engine/contract/contract.h"
#include "tests/engine/engine_test_support.h"

namespace {

using kxe::contract::Harness;

// Turns the contract's item names into something this engine can open: a sample clip, a file that
// is not media, or the URL of a local server. The engine runs on the real clock here, so the
// time-out given to runUntil is spent in real time.
class FFmpegHarness final : public kxe::contract::Harness {
public:
    FFmpegHarness() { kxe::test::useRealClock(); }
    ~FFmpegHarness() override {
        // Players are shut down in the body, before members are destroyed, because server_ and the
        // file named by notMedia_ must still be there while an engine may be reading from them.
        for (auto& p : players_) p->shutdown();
        kxe::test::useRealClock();  // drops what is still queued
        if (!notMedia_.empty()) std::remove(notMedia_.c_str());
    }
    std::shared_ptr<kxe::Player> makePlayer(const std::string& item, std::shared_ptr<kxe::Options> options,
                                            std::shared_ptr<kxe::VideoSink> sink) override {
        std::string url;
        if (item == "360p") url = kxe::test::samplePath("sample_360p.mp4");
        else if (item == "not_media") url = notMedia_ = kxe::test::notMediaPath();
        else if (item == "stalled") url = server_.url();
        else ADD_FAILURE() << "unknown item " << item;
        auto p = kxe::FFmpegPlayer::create(url, std::move(options), std::move(sink));
        players_.push_back(p);
        return p;
    }
    bool runUntil(const std::function<bool()>& condition, double timeout) override {
        return kxp::RunLoop::main().runUntil(condition, timeout);
    }
    bool isRealMedia() const override { return true; }
    // The item name is ignored: 640 by 360 is the size of the 360p sample, the item here that is a
    // real clip.
    std::pair<int, int> pictureSize(const std::string&) const override { return {640, 360}; }

private:
    kxe::test::SilentServer server_;
    std::string notMedia_;
    std::vector<std::shared_ptr<kxe::Player>> players_;
};

}  // namespace

KX_PLAYER_CONTRACT(FFmpeg, "ffmpeg", [] { return std::unique_ptr<Harness>(std::make_unique<FFmpegHarness>()); })
