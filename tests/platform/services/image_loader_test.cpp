// The image loader against a loopback HTTP server, with both caches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/log.h"
#include "platform/services/image_loader.h"
#include "tests/platform/services/http_server.h"
#include "tests/platform/services/services_fixture.h"
#include "tests/platform/ui/image_bombs.h"

using namespace kxp;
using kxtest::LoopbackServer;
using kxtest::ServicesTest;

using kxtest::bytesAsText;

// Gives each test its own server, with its request count at zero, and a cache folder under the
// fixture's directory. The loader is one shared object that outlives the tests, so SetUp and
// TearDown both reset its cache path and memory cache.
class ImageLoaderTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        loader().setDiskCachePath((dir / "cache").string());
        loader().clearMemory();
        png = bytesAsText(solidImage(8, 6, 0xff00ff00)->pngData());
        // The two covers differ in width, 8 and 3 pixels, so a test can tell from pixelWidth()
        // which one reached the view.
        server.set("/cover.png", {200, png, "Content-Type: image/png\r\n"});
        server.set("/other.png", {200, bytesAsText(solidImage(3, 3, 0xffff0000)->pngData()), ""});
        server.set("/text", {200, "hello, not an image", ""});
        server.set("/moved", {302, "", "Location: file:///etc/passwd\r\n"});
        view = UIImageView::create(CGRectMake(0, 0, 100, 100));
    }
    void TearDown() override {
        // Loads still under way finish and their posted results are delivered before the caches
        // and the limit are reset, so none of them runs into the next test.
        loader().waitUntilIdle();
        EXPECT_TRUE(kxp::deliverPosted());
        loader().clearMemory();
        loader().setDiskCachePath("");
        loader().setMaxImageBytes(0);
        ServicesTest::TearDown();
    }
    ImageLoader& loader() { return ImageLoader::shared(); }
    // Loads and waits for the completion.
    std::string load(const std::string& url, ImageLoaderOptions options = ImageLoaderOptionNone) {
        // The completion writes to these locals by reference, so the function waits for it before
        // it returns. An empty result means the load succeeded.
        bool done = false;
        std::string error;
        loader().loadImage(view, url, options, [&](const UIImagePtr&, const std::string& e) {
            done = true;
            error = e;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        return error;
    }

    LoopbackServer server;
    std::string png;
    std::shared_ptr<UIImageView> view;
};

TEST_F(ImageLoaderTest, LoadsOverHTTPThenFromMemoryThenFromDisk) {
    // The shared loader's count runs on from test to test, so it is compared with its value at the
    // start.
    int fetches = loader().fetchCount();
    EXPECT_EQ(load(server.url("/cover.png")), "");
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixelWidth(), 8);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(loader().fetchCount(), fetches + 1);

    // The memory cache answers at once, without a round trip.
    auto other = UIImageView::create();
    loader().loadImage(other, server.url("/cover.png"));
    // The same image object, not an equal one: the second view shares what the first load decoded.
    EXPECT_EQ(other->image(), view->image());
    EXPECT_EQ(server.requests(), 1);

    // Without the memory cache, the disk cache answers.
    loader().clearMemory();
    EXPECT_TRUE(std::filesystem::exists(loader().diskCacheFileForURL(server.url("/cover.png"))));
    EXPECT_EQ(load(server.url("/cover.png")), "");
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(loader().fetchCount(), fetches + 1);
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixelWidth(), 8);

    // A damaged disk entry is not trusted: it is fetched again.
    loader().clearMemory();
    // The memory cache had to be emptied first, or it would answer and the damaged file would
    // never be read.
    std::ofstream(loader().diskCacheFileForURL(server.url("/cover.png")), std::ios::trunc) << "garbage";
    EXPECT_EQ(load(server.url("/cover.png")), "");
    EXPECT_EQ(server.requests(), 2);
    ASSERT_NE(view->image(), nullptr);
}

TEST_F(ImageLoaderTest, CacheFilesAreNamedByHashInTheCacheFolder) {
    for (std::string url : {std::string("http://x/../../etc/passwd"), server.url("/a/b?c=../../d"),
                            std::string("file:///tmp/%2e%2e/x")}) {
        // Were any part of the URL used as a path, its "../" steps or slashes would change the
        // parent folder. The name also has the same length for every URL.
        auto file = std::filesystem::path(loader().diskCacheFileForURL(url));
        EXPECT_EQ(file.parent_path(), dir / "cache");
        EXPECT_EQ(file.filename().string().size(), 32u + 4u);
    }
    EXPECT_NE(loader().diskCacheFileForURL("http://a/1"), loader().diskCacheFileForURL("http://a/2"));
}

TEST_F(ImageLoaderTest, FailuresLeaveTheViewEmptyAndLog) {
    LogCapture log;
    LogCapture::setEcho(false);
    // The view starts with a picture, so finding none afterwards shows that the failed load
    // cleared it.
    view->setImage(solidImage(2, 2, 0xffffffff));
    EXPECT_NE(load(server.url("/missing.png?token=secret")), "");
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_TRUE(log.contains("/missing.png"));
    EXPECT_FALSE(log.contains("secret")) << "the query is not logged";

    // Here the server answers 200; the load fails because the body is not an image.
    EXPECT_NE(load(server.url("/text")), "");
    EXPECT_EQ(view->image(), nullptr);
    // A redirect to a file URL is not followed.
    EXPECT_NE(load(server.url("/moved")), "");
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_NE(load("ftp://127.0.0.1/x.png"), "");
    EXPECT_NE(load(""), "");
    // The echo switch is static and outlasts this test's capture, so it is turned back on by hand.
    LogCapture::setEcho(true);
    EXPECT_EQ(redactedURL("https://user:pw@host:8/p/q.png?k=v#f"), "https://host:8/p/q.png");
}

TEST_F(ImageLoaderTest, OnlyTheURLTheViewStillWantsIsSet) {
    bool firstDone = false;
    // Not waited for: the next load into the same view has to overtake it.
    loader().loadImage(view, server.url("/cover.png"), ImageLoaderOptionNone,
                       [&](const UIImagePtr&, const std::string&) { firstDone = true; });
    EXPECT_EQ(load(server.url("/other.png"), ImageLoaderOptionHighPriority), "");
    // The first load may still be running when the second completes. Without this wait and the
    // delivery, the check on firstDone could pass merely by coming too early.
    loader().waitUntilIdle();
    ASSERT_TRUE(kxp::deliverPosted());
    EXPECT_FALSE(firstDone) << "superseded: no completion";
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixelWidth(), 3);

    // A cancelled load sets nothing.
    loader().clearMemory();
    auto v2 = UIImageView::create();
    // With the picture still in the memory cache this call would set it at once, leaving nothing
    // to cancel.
    loader().loadImage(v2, server.url("/other.png"));
    loader().cancel(v2);
    loader().waitUntilIdle();
    ASSERT_TRUE(kxp::deliverPosted());
    EXPECT_EQ(v2->image(), nullptr);
}

TEST_F(ImageLoaderTest, LoadsFileURLs) {
    // The file name holds a real space and the URL holds %20, so the load works only if the path
    // is percent-decoded.
    auto path = dir / "local image.png";
    ASSERT_TRUE(solidImage(5, 5, 0xff0000ff)->writePNG(path.string()));
    EXPECT_EQ(load("file://" + (dir / "local%20image.png").string()), "");
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixelWidth(), 5);
    EXPECT_NE(load("file://" + (dir / "nothing.png").string()), "");
}

TEST_F(ImageLoaderTest, ACoverThatDeclaresTooManyPixelsIsRefusedBeforeDecoding) {
    LogCapture log;
    LogCapture::setEcho(false);
    server.set("/bomb.png", {200, bytesAsText(kxtest::pngDeclaring(20000, 20000)), ""});
    server.set("/bomb.jpg", {200, bytesAsText(kxtest::jpegDeclaring(20000, 20000)), ""});
    for (const char* path : {"/bomb.png", "/bomb.jpg"}) {
        SCOPED_TRACE(path);
        // 20000 x 20000 is 400 million pixels, about 1.6 GB at four bytes each. An unchanged
        // decode count shows that the declared size alone led to the refusal.
        const uint64_t decodes = UIImage::decodeCount();
        view->setImage(solidImage(2, 2, 0xffffffff));
        const std::string error = load(server.url(path));
        EXPECT_NE(error.find("declares 20000 x 20000 pixels, more than the limit"), std::string::npos) << error;
        EXPECT_EQ(view->image(), nullptr);
        EXPECT_EQ(UIImage::decodeCount(), decodes);
        EXPECT_TRUE(log.contains("image loader: could not load " + server.url(path) + ": " + error));
        EXPECT_FALSE(std::filesystem::exists(loader().diskCacheFileForURL(server.url(path))));
    }

    // A cached copy is held to the same limit: refused, removed, fetched again.
    const std::string url = server.url("/cover.png");
    // Nothing has been stored in this test yet, so the folder may not exist; an existing one is no
    // error.
    std::filesystem::create_directories(dir / "cache");
    // The entry is written in the cache's own layout, a marker line, the URL and then the image
    // bytes, so that it is turned down for its declared size and not for a malformed head.
    std::ofstream(loader().diskCacheFileForURL(url), std::ios::binary)
        << "KXIMG1\n" << url << "\n" << bytesAsText(kxtest::pngDeclaring(20000, 20000));
    const uint64_t decodes = UIImage::decodeCount();
    EXPECT_EQ(load(url), "");
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixelWidth(), 8);
    // One request for each of the two bombs and one for the cover, whose planted copy was refused.
    EXPECT_EQ(server.requests(), 3);
    EXPECT_EQ(UIImage::decodeCount(), decodes + 1);  // only the fetched cover
    LogCapture::setEcho(true);
}

TEST_F(ImageLoaderTest, BodiesPastTheByteLimitAreRefusedWhileRead) {
    LogCapture log;
    LogCapture::setEcho(false);
    // Noise hardly compresses, so even 40 x 40 pixels pass the 4000-byte limit set below; the
    // assertion guards that assumption.
    const std::string big = bytesAsText(kxtest::noisePng(40, 40));
    ASSERT_GT(big.size(), 4000u);
    ASSERT_TRUE(std::filesystem::create_directories(dir / "files"));
    std::ofstream(dir / "files" / "big.png", std::ios::binary) << big;
    server.set("/big.png", {200, big, ""});
    server.set("/big-no-length.png", {200, big, "", false});
    server.set("/small-no-length.png", {200, png, "", false});
    loader().setMaxImageBytes(4000);
    struct Case {
        std::string url;
        const char* error;  // nullptr: loads
    };
    // Without a Content-Length the excess shows only as the bytes arrive, so the limit has to hold
    // during the read as well. The small body without a length shows that a missing header is no
    // reason to refuse.
    const Case cases[] = {
        {server.url("/big.png"), "the download is more than the limit of 4000 bytes"},
        {server.url("/big-no-length.png"), "the download is more than the limit of 4000 bytes"},
        {"file://" + (dir / "files" / "big.png").string(), "the file is more than the limit of 4000 bytes"},
        {server.url("/small-no-length.png"), nullptr},
        {server.url("/cover.png"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string error = load(c.url);
        EXPECT_EQ(error, c.error ? c.error : "");
        // A case that loads leaves both a picture and a cache file; a refused one leaves neither,
        // even when the view held a picture from the case before.
        EXPECT_EQ(view->image() != nullptr, c.error == nullptr);
        EXPECT_EQ(std::filesystem::exists(loader().diskCacheFileForURL(c.url)), c.error == nullptr);
        if (c.error) {
            EXPECT_TRUE(log.contains(redactedURL(c.url) + ": " + c.error));
        }
    }

    // A cached copy past a lowered limit is not read back: removed and refused afresh.
    loader().clearMemory();
    const std::string cached = server.url("/cover.png");
    const int requests = server.requests();
    // One byte less than the cover's size, the highest limit that the cover still exceeds.
    loader().setMaxImageBytes(png.size() - 1);
    EXPECT_EQ(load(cached), "the download is more than the limit of " + std::to_string(png.size() - 1) + " bytes");
    // The extra request shows that the refusal came from a new download and not from the stored
    // copy.
    EXPECT_EQ(server.requests(), requests + 1);
    EXPECT_FALSE(std::filesystem::exists(loader().diskCacheFileForURL(cached)));
    EXPECT_EQ(view->image(), nullptr);
    LogCapture::setEcho(true);
}
