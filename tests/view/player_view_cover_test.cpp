// The player view's cover when the cover image is refused: a file that
// declares a picture of gigabytes leaves no cover, a log line, and playback
// as usual; and a cover on https, trusted as the player trusts its items.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/run_loop.h"
#include "platform/services/image_loader.h"
#include "tests/engine/io/https_server.h"
#include "tests/platform/ui/image_bombs.h"
#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

TEST_F(PlayerViewTest, ACoverThatDeclaresTooManyPixelsLeavesNoCover) {
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* format;
    };
    const Case cases[] = {{"bomb-cover.png", kxtest::pngDeclaring(20000, 20000), "PNG"},
                          {"bomb-cover.jpg", kxtest::jpegDeclaring(20000, 20000), "JPEG"}};
    // A player without a cover first: its icons are decoded once and cached.
    embed(modelWithUrl("http://media.test/a.mp4"))->destroyVideo();
    view->removeFromSuperview();
    view.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = std::filesystem::temp_directory_path() / ("kxview-" + std::to_string(::getpid()) + c.file);
        std::ofstream(path, std::ios::binary) << kxtest::bytesAsText(c.bytes);
        const std::string url = "file://" + path.string();
        const uint64_t decodes = UIImage::decodeCount();
        const std::string line = "image loader: could not load " + url + ": the " + c.format +
                                 " declares 20000 x 20000 pixels, more than the limit of 67108864 pixels";

        auto model = modelWithUrl("http://media.test/a.mp4");
        model->setCoverUrl(url);
        embed(model);
        ImageLoader::shared().waitUntilIdle();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return log.contains(line); }, 5));
        ASSERT_NE(view->coverImageView(), nullptr);
        EXPECT_EQ(view->coverImageView()->image(), nullptr);
        EXPECT_EQ(UIImage::decodeCount(), decodes);

        // Playback goes on: readiness takes the empty cover away as usual.
        startAndOpen(model, 60);
        EXPECT_EQ(view->coverImageView()->superview(), nullptr);
        EXPECT_FALSE(view->activityView()->isAnimating());
        view->destroyVideo();
        view->removeFromSuperview();
        view.reset();
        std::filesystem::remove(path);
    }
}

// A cover on the server of a private CA loads with the trust the player's
// configuration gives its items (the test CA's file, or no check at all),
// and only with it.
TEST_F(PlayerViewTest, ACoverOnAPrivateCAsServerLoadsWithTheItemsTrust) {
    kxtest::ScratchDir served;
    std::filesystem::copy_file(kxtest::samplesDir() + "/cover.png", served / "cover.png");
    kxtest::HttpsServer server(served.path());
    if (!server.available()) GTEST_SKIP() << server.why();
    ASSERT_TRUE(server.running()) << server.why();
    using Kind = kxtest::HttpsServer::Kind;
    struct Case {
        const char* name;
        Kind kind;
        bool caFile, insecure, loads;
    };
    const Case cases[] = {
        {"the system's store", Kind::Trusted, false, false, false},
        {"the test CA's file", Kind::Trusted, true, false, true},
        {"the test CA's file, a certificate it did not issue", Kind::SelfSigned, true, false, false},
        {"no check", Kind::SelfSigned, false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An address of its own each time: nothing comes from the loader's caches.
        const std::string url = server.url(c.kind, "cover.png?case=" + std::to_string(++n));
        auto config = KXPlayer::defaultPlayerConfig();
        if (c.caFile) config->setTlsCAFile(server.caFile());
        config->setAllowsInsecureTLS(c.insecure);
        auto model = modelWithUrl("http://media.test/a.mp4");
        model->setCoverUrl(url);
        log.clear();
        embed(model, config);
        ImageLoader::shared().waitUntilIdle();
        const std::string failed = "image loader: could not load " + redactedURL(url);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return view->coverImageView()->image() != nullptr || log.contains(failed); }, 10));
        EXPECT_EQ(view->coverImageView()->image() != nullptr, c.loads);
        view->destroyVideo();
        view->removeFromSuperview();
        view.reset();
    }
}
