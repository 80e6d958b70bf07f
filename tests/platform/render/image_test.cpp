// Images: decoding, encoding, BGRA, bundles, the named-image cache and the
// image drawing context.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/foundation/log.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "tests/platform/ui/image_bombs.h"
#include "tests/support/ui_state.h"

using namespace kxp;
namespace fs = std::filesystem;

namespace {

// A fresh folder, removed afterwards.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kx_image_test.XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Packs a colour the way pixelAt returns it, alpha in the top byte: argb(255, 255, 0, 0) is
// 0xFFFF0000. Nothing is multiplied here, so callers pass channels that are already premultiplied,
// such as 128, 64, 32, 0.
uint32_t argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// w x h of one premultiplied colour.
UIImagePtr solid(int w, int h, uint32_t value, CGFloat scale = 1) {
    std::vector<uint8_t> px(size_t(w) * 4 * size_t(h));
    // Copied in the machine's byte order: on a little-endian machine the low byte, blue, comes
    // first, which is the BGRA order that imageWithBGRA takes.
    for (size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &value, 4);
    return UIImage::imageWithBGRA(w, h, w * 4, px, scale);
}

// Gives a JPEG of one flat colour, so that a test can predict any pixel of it within the loss of
// the compression.
std::vector<uint8_t> encodeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output itself, with malloc; the caller
    // has to free it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Picks its defaults by in_color_space, so the colour space has to be set before this call,
    // and the quality after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[size_t(x) * 3] = r;
        row[size_t(x) * 3 + 1] = g;
        row[size_t(x) * 3 + 2] = b;
    }
    // jpeg_write_scanlines moves next_scanline on. The same row is handed over each time, as all
    // rows are alike.
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    // out and size are final only after jpeg_finish_compress, and the bytes must be copied before
    // the buffer is freed.
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// ASSERT_NE needs a function returning void. When it fails it leaves this helper only; the calling
// test records the failure and carries on.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Shift 24 gives alpha, 16 red, 8 green and 0 blue, matching argb.
uint8_t channel(uint32_t v, int shift) { return uint8_t((v >> shift) & 0xFF); }

}  // namespace

TEST(ImageTest, BgraAndPngRoundTripsKeepPixelsSizeAndScale) {
    // Opaque and half-transparent pixels (premultiplied) in a 3 x 2 picture
    // with padded rows.
    const uint32_t values[6] = {argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255),
                                argb(128, 64, 32, 0), argb(0, 0, 0, 0),     argb(255, 1, 196, 142)};
    // Each row has 12 bytes of pixels and 4 of padding. The 0xEE filler would show up in the
    // comparisons if padding were read as pixels.
    std::vector<uint8_t> px(2 * 16, 0xEE);
    // Pixel 4 is row 1, column 1, and so starts at byte 16 + 4 = 20.
    for (int i = 0; i < 6; ++i) std::memcpy(&px[size_t(i / 3) * 16 + size_t(i % 3) * 4], &values[i], 4);
    auto image = UIImage::imageWithBGRA(3, 2, 16, px, 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(image->pixelHeight(), 2);
    // Size is in points: 3 pixels at scale 2 are 1.5.
    EXPECT_DOUBLE_EQ(image->size().width, 1.5);
    EXPECT_DOUBLE_EQ(image->scale(), 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image->pixelAt(i % 3, i / 3), values[i]) << i;
    // 3 x 2 x 4 bytes: the padding is gone from the image's own copy.
    EXPECT_EQ(image->bgraPixels().size(), 24u);

    auto png = image->pngData();
    ASSERT_GT(png.size(), 8u);
    // The scale is an argument here, while the file further down takes it from its name.
    auto back = UIImage::imageWithData(png, 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixelWidth(), 3);
    EXPECT_DOUBLE_EQ(back->size().height, 1.0);
    for (int i = 0; i < 6; ++i) {
        uint32_t a = values[i], b = back->pixelAt(i % 3, i / 3);
        // Straight-alpha PNG can move a premultiplied channel by one.
        for (int shift : {0, 8, 16, 24}) EXPECT_NEAR(channel(a, shift), channel(b, shift), 1) << i;
    }

    TempDir dir;
    ASSERT_TRUE(image->writePNG(dir.file("shot@2x.png")));
    auto loaded = UIImage::imageWithContentsOfFile(dir.file("shot@2x.png"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_DOUBLE_EQ(loaded->scale(), 2);  // from the file name
    // The first pixel is opaque, so it passes through straight alpha without rounding and can be
    // compared exactly.
    EXPECT_EQ(loaded->pixelAt(0, 0), values[0]);
    EXPECT_EQ(UIImagePNGRepresentation(image).size(), png.size());
    EXPECT_TRUE(UIImagePNGRepresentation(nullptr).empty());
}

TEST(ImageTest, BadInputGivesNullAndLeavesNothingBehind) {
    // Sixteen bytes are exactly 2 x 2 pixels at stride 8, the one accepted case below; 2 x 3 would
    // need 24.
    std::vector<uint8_t> px(16, 0);
    EXPECT_EQ(UIImage::imageWithBGRA(0, 1, 4, px), nullptr);
    EXPECT_EQ(UIImage::imageWithBGRA(2, 2, 4, px), nullptr);   // stride below width * 4
    EXPECT_EQ(UIImage::imageWithBGRA(2, 3, 8, px), nullptr);   // buffer too short
    EXPECT_NE(UIImage::imageWithBGRA(2, 2, 8, px), nullptr);
    // The form with a pointer and a byte count: the count of 4 suits one pixel, so it is the null
    // pointer alone that is refused.
    EXPECT_EQ(UIImage::imageWithBGRA(1, 1, 4, nullptr, 4), nullptr);

    TempDir dir;
    EXPECT_EQ(UIImage::imageWithContentsOfFile(dir.file("missing.png")), nullptr);
    writeBytes(dir.file("junk.png"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_EQ(UIImage::imageWithContentsOfFile(dir.file("junk.png")), nullptr);
    // A PNG cut short, and a JPEG cut short: refused, not crashed on.
    auto png = solid(8, 8, argb(255, 9, 9, 9))->pngData();
    // Half the file still begins with the PNG signature, so it is taken for a PNG and fails on its
    // missing end.
    png.resize(png.size() / 2);
    EXPECT_EQ(UIImage::imageWithData(png), nullptr);
    auto jpeg = encodeJpeg(16, 16, 10, 20, 30);
    // Forty bytes end inside the first quantisation table, before the frame header that carries
    // the size.
    jpeg.resize(40);
    EXPECT_EQ(UIImage::imageWithData(jpeg), nullptr);

    // A write into a missing folder fails cleanly.
    EXPECT_FALSE(solid(2, 2, 0)->writePNG(dir.file("no/such/dir/x.png")));
    // A failed write leaves the old file and no temporary behind.
    ASSERT_TRUE(solid(2, 2, argb(255, 255, 0, 0))->writePNG(dir.file("keep.png")));
    // A folder sits where the file should go, so the write cannot put its result in place.
    fs::create_directory(dir.file("blocked.png"));
    EXPECT_FALSE(solid(2, 2, 0)->writePNG(dir.file("blocked.png")));
    size_t files = 0;
    // The folder blocked.png is not a regular file and is not counted; a temporary left by the
    // failed write would make the count 3.
    for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);  // junk.png and keep.png
}

TEST(ImageTest, DecodesJpegToOpaquePixels) {
    auto bytes = encodeJpeg(20, 10, 200, 100, 50);
    auto image = UIImage::imageWithData(bytes);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 20);
    EXPECT_EQ(image->pixelHeight(), 10);
    // JPEG has no alpha, so alpha must be exactly 255, while the colours may be off by the loss of
    // the encoding.
    uint32_t p = image->pixelAt(10, 5);
    EXPECT_EQ(channel(p, 24), 255);
    EXPECT_NEAR(channel(p, 16), 200, 3);
    EXPECT_NEAR(channel(p, 8), 100, 3);
    EXPECT_NEAR(channel(p, 0), 50, 3);

    TempDir dir;
    writeBytes(dir.file("cover.jpg"), bytes);
    auto fromFile = UIImage::imageWithContentsOfFile(dir.file("cover.jpg"));
    ASSERT_NE(fromFile, nullptr);
    // No @ suffix in the name, so the scale is 1 and 20 pixels are 20 points.
    EXPECT_DOUBLE_EQ(fromFile->size().width, 20);
}

TEST(ImageTest, RefusesAnImageThatDeclaresTooManyPixelsBeforeDecodingIt) {
    LogCapture log;
    // The echo switch belongs to the class and not to this one log, so the end of the test turns
    // it on again.
    LogCapture::setEcho(false);
    TempDir dir;
    std::vector<uint8_t> cut = kxtest::pngDeclaring(9, 9);
    // In a PNG the width takes bytes 16 to 19 and the height bytes 20 to 23, so a cut at 20 keeps
    // the width and loses the height.
    cut.resize(20);
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // 20000 x 20000 is 400 million pixels against a limit of 67108864, which is 8192 x 8192.
    const Case cases[] = {
        {"bomb.png", kxtest::pngDeclaring(20000, 20000),
         "the PNG declares 20000 x 20000 pixels, more than the limit of 67108864 pixels"},
        {"bomb.jpg", kxtest::jpegDeclaring(20000, 20000),
         "the JPEG declares 20000 x 20000 pixels, more than the limit of 67108864 pixels"},
        {"cut.png", cut, "the PNG ends before its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A running total for the process, so each case compares it with its own starting value.
        const uint64_t decodes = UIImage::decodeCount();
        std::string error;
        // The same bytes go in twice: from memory the reason comes back in the error argument,
        // from a file it goes to the log behind the path.
        EXPECT_EQ(UIImage::imageWithData(c.bytes, 1, error), nullptr);
        EXPECT_EQ(error, c.error);
        writeBytes(dir.file(c.file), c.bytes);
        EXPECT_EQ(UIImage::imageWithContentsOfFile(dir.file(c.file)), nullptr);
        EXPECT_TRUE(log.contains("image: no image from " + dir.file(c.file) + ": " + c.error));
        EXPECT_EQ(UIImage::decodeCount(), decodes) << "no decoder saw it";
    }
    // Images within the limit still decode.
    const uint64_t decodes = UIImage::decodeCount();
    auto png = UIImage::imageWithData(solid(9, 7, argb(255, 1, 2, 3))->pngData());
    auto jpeg = UIImage::imageWithData(encodeJpeg(9, 7, 1, 2, 3));
    ASSERT_NE(png, nullptr);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(png->pixelWidth() * png->pixelHeight(), 63);
    EXPECT_EQ(jpeg->pixelWidth() * jpeg->pixelHeight(), 63);
    // One decode for each of the two images; the encoding done by pngData does not count.
    EXPECT_EQ(UIImage::decodeCount(), decodes + 2);
    LogCapture::setEcho(true);
}

// Fills a folder that serves as a bundle. One name exists as a red 16-pixel file and a blue
// 32-pixel @2x file, both 16 points wide, so the colour of a pixel tells which file a lookup
// chose.
class NamedImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache outlives a test, so it is emptied before the files are made and again in
        // TearDown.
        UIImage::clearNamedImageCache();
        fs::create_directories(dir.file("KXPlayerImage.bundle"));
        // A fatal failure in SetUp keeps the test body from running, so no test starts with half
        // of the files.
        ASSERT_TRUE(solid(16, 16, argb(255, 255, 0, 0))->writePNG(dir.file("KXPlayerImage.bundle/btn_播放.png")));
        ASSERT_TRUE(solid(32, 32, argb(255, 0, 0, 255))->writePNG(dir.file("KXPlayerImage.bundle/btn_播放@2x.png")));
        ASSERT_TRUE(solid(10, 10, argb(255, 0, 255, 0))->writePNG(dir.file("only1x.png")));
        ASSERT_TRUE(solid(4, 4, argb(255, 9, 9, 9))->writePNG(dir.file("btn_play.png")));
    }
    void TearDown() override {
        UIImage::clearNamedImageCache();
        // The registration, the environment variable and the UI state outlive the fixture. The
        // empty path replaces that of a folder which its TempDir has already deleted.
        NSBundle::registerBundlePathForClass("KXPortraitControlView", "");
        unsetenv("KX_MAIN_BUNDLE_PATH");
        resetUIState();
    }
    // Changes the screen scale and only then empties the cache, so that the next lookup chooses
    // among the files again for the new scale.
    static void useScale(double scale) {
        DeviceProfile p = DeviceProfile::phone();
        p.scale = scale;
        resetUIState(p);
        UIImage::clearNamedImageCache();
    }
    TempDir dir;
};

TEST_F(NamedImageTest, PrefersTheScreenScaleAndCachesTheObject) {
    auto bundle = NSBundle::bundleWithPath(dir.path);
    ASSERT_NE(bundle, nullptr);
    // Pointers are compared: asking for the same path again gives the same bundle object.
    EXPECT_EQ(NSBundle::bundleWithPath(dir.path), bundle);

    useScale(2);
    auto a = UIImage::imageNamed("KXPlayerImage.bundle/btn_播放", bundle);
    ASSERT_NE(a, nullptr);
    EXPECT_DOUBLE_EQ(a->scale(), 2);
    // 32 pixels at scale 2, the same size in points as the plain file.
    EXPECT_DOUBLE_EQ(a->size().width, 16);
    EXPECT_EQ(a->pixelAt(0, 0), argb(255, 0, 0, 255));  // the @2x file
    // The very same object, not merely an equal image.
    EXPECT_EQ(UIImage::imageNamed("KXPlayerImage.bundle/btn_播放", bundle), a);
    // No @2x file: the plain one at scale 1.
    auto plain = UIImage::imageNamed("only1x", bundle);
    ASSERT_NE(plain, nullptr);
    EXPECT_DOUBLE_EQ(plain->scale(), 1);
    EXPECT_EQ(UIImage::imageNamed("only1x.png", bundle), UIImage::imageNamed("only1x.png", bundle));

    useScale(1);
    auto one = UIImage::imageNamed("KXPlayerImage.bundle/btn_播放", bundle);
    ASSERT_NE(one, nullptr);
    EXPECT_DOUBLE_EQ(one->scale(), 1);
    EXPECT_EQ(one->pixelAt(0, 0), argb(255, 255, 0, 0));

    // Only a larger file: taken at its own scale, as a last resort.
    ASSERT_TRUE(solid(30, 30, argb(255, 0, 0, 0))->writePNG(dir.file("big@3x.png")));
    auto big = UIImage::imageNamed("big", bundle);
    ASSERT_NE(big, nullptr);
    // 30 pixels at scale 3.
    EXPECT_DOUBLE_EQ(big->size().width, 10);

    useScale(3);
    auto three = UIImage::imageNamed("KXPlayerImage.bundle/btn_播放", bundle);
    ASSERT_NE(three, nullptr);
    EXPECT_DOUBLE_EQ(three->scale(), 2);  // @2x before the plain file

    EXPECT_EQ(UIImage::imageNamed("KXPlayerImage.bundle/missing", bundle), nullptr);
    EXPECT_EQ(UIImage::imageNamed("", bundle), nullptr);
    // A miss is not remembered: the file appears, the name resolves.
    EXPECT_EQ(UIImage::imageNamed("late", bundle), nullptr);
    ASSERT_TRUE(solid(2, 2, argb(255, 1, 2, 3))->writePNG(dir.file("late.png")));
    EXPECT_NE(UIImage::imageNamed("late", bundle), nullptr);
}

TEST_F(NamedImageTest, ABundleImageThatDeclaresTooManyPixelsIsPassedOver) {
    LogCapture log;
    LogCapture::setEcho(false);
    useScale(2);
    auto bundle = NSBundle::bundleWithPath(dir.path);
    writeBytes(dir.file("KXPlayerImage.bundle/cover@2x.png"), kxtest::pngDeclaring(20000, 20000));
    ASSERT_TRUE(solid(5, 5, argb(255, 3, 2, 1))->writePNG(dir.file("KXPlayerImage.bundle/cover.png")));
    // JPEG bytes under a .png name: the log line expected below calls it a JPEG, so the format is
    // told from the content and not from the extension.
    writeBytes(dir.file("KXPlayerImage.bundle/only_bomb.png"), kxtest::jpegDeclaring(20000, 20000));
    const uint64_t decodes = UIImage::decodeCount();

    auto cover = UIImage::imageNamed("KXPlayerImage.bundle/cover", bundle);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->pixelWidth(), 5);  // the plain file, in place of the refused @2x
    EXPECT_EQ(UIImage::imageNamed("KXPlayerImage.bundle/only_bomb", bundle), nullptr);
    // Only the plain cover.png reaches a decoder; both oversized files are turned away by their
    // headers.
    EXPECT_EQ(UIImage::decodeCount(), decodes + 1);
    EXPECT_TRUE(log.contains("cover@2x.png: the PNG declares 20000 x 20000 pixels"));
    EXPECT_TRUE(log.contains("only_bomb.png: the JPEG declares 20000 x 20000 pixels"));
    LogCapture::setEcho(true);
}

TEST_F(NamedImageTest, MainBundleAndClassBundles) {
    setenv("KX_MAIN_BUNDLE_PATH", dir.path.c_str(), 1);
    EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), dir.path);
    // Without a bundle argument the lookup goes to the main bundle, which the variable has pointed
    // at this folder.
    EXPECT_NE(UIImage::imageNamed("btn_play"), nullptr);
    EXPECT_EQ(UIImage::imageNamed("btn_stop"), nullptr);

    // An unregistered class answers the main bundle; a registered one its own.
    TempDir framework;
    fs::create_directories(framework.file("KXPlayerImage.bundle"));
    ASSERT_TRUE(solid(8, 8, argb(255, 7, 7, 7))->writePNG(framework.file("KXPlayerImage.bundle/maximize_2.png")));
    EXPECT_EQ(NSBundle::bundleForClass("KXPortraitControlView"), NSBundle::mainBundle());
    NSBundle::registerBundlePathForClass("KXPortraitControlView", framework.path);
    auto own = NSBundle::bundleForClass("KXPortraitControlView");
    EXPECT_EQ(own->bundlePath(), framework.path);
    EXPECT_NE(UIImage::imageNamed("KXPlayerImage.bundle/maximize_2", own), nullptr);
    EXPECT_EQ(UIImage::imageNamed("KXPlayerImage.bundle/maximize_2"), nullptr);  // not in the main bundle
    // The extension is part of the question: the same name with jpg gives an empty path, not the
    // png file.
    EXPECT_NE(own->pathForResource("KXPlayerImage.bundle/maximize_2", "png"), "");
    EXPECT_EQ(own->pathForResource("KXPlayerImage.bundle/maximize_2", "jpg"), "");

    EXPECT_EQ(NSBundle::bundleWithPath(dir.file("nothing-here")), nullptr);
    unsetenv("KX_MAIN_BUNDLE_PATH");
    // The answer changes as soon as the variable is gone, so the main bundle's path must not be
    // settled once for the whole process.
    EXPECT_NE(NSBundle::mainBundle()->bundlePath().find("/resources"), std::string::npos);
}

TEST_F(NamedImageTest, AMissingImageIsALoggedErrorNamingTheKeyAndTheBundleOnce) {
    setenv("KX_MAIN_BUNDLE_PATH", dir.path.c_str(), 1);
    LogCapture log;
    EXPECT_EQ(UIImage::imageNamed("btn_stop"), nullptr);
    EXPECT_EQ(UIImage::imageNamed("btn_stop"), nullptr);
    EXPECT_NE(UIImage::imageNamed("btn_play"), nullptr);
    std::vector<std::string> said;
    // Other log lines may come in between, so only those about a missing name are gathered. The
    // size is asserted before said[0] is read.
    for (const auto& line : log.lines())
        if (line.find("no image named") != std::string::npos) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << "once, and only for the missing one";
    EXPECT_NE(said[0].find("error"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("\"btn_stop\""), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(dir.path), std::string::npos) << said[0];
}

TEST(ImageContextTest, FillsWithOpaqueBlackUntilAColourIsSet) {
    resetUIState();
    // With no context begun, both calls answer null.
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);

    // 4 x 3 points at scale 2 make a bitmap of 8 x 6 pixels.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 3), false, 2);
    ASSERT_NE(UIGraphicsGetCurrentContext(), nullptr);
    auto empty = UIGraphicsGetImageFromCurrentImageContext();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->pixelWidth(), 8);
    EXPECT_EQ(empty->pixelHeight(), 6);
    EXPECT_DOUBLE_EQ(empty->size().width, 4);
    EXPECT_EQ(empty->pixelAt(0, 0), 0u);  // not opaque: starts clear

    UIRectFill(CGRectMake(0, 0, 2, 3));  // default fill: opaque black
    setFill(UIColor::colorWithRed(1, 0, 0, 1));
    UIRectFill(CGRectMake(2, 0, 2, 3));
    auto filled = UIGraphicsGetImageFromCurrentImageContext();
    // The first rectangle ends at point 2, which is pixel 4: pixel 3 is the last black column and
    // pixel 4 the first red one.
    EXPECT_EQ(filled->pixelAt(0, 0), argb(255, 0, 0, 0));
    EXPECT_EQ(filled->pixelAt(3, 5), argb(255, 0, 0, 0));
    EXPECT_EQ(filled->pixelAt(4, 0), argb(255, 255, 0, 0));
    EXPECT_EQ(filled->pixelAt(7, 5), argb(255, 255, 0, 0));

    // A nested context is its own, with its own default fill; drawInRect
    // draws an image into the current one.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(2, 2), true, 1);
    // Nothing has been filled yet: an opaque context starts out black.
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext()->pixelAt(1, 1), argb(255, 0, 0, 0));
    // Squeezes the 8 x 6 pixels into 2 x 2, so the black left half lands on column 0 and the red
    // right half on column 1.
    filled->drawInRect(CGRectMake(0, 0, 2, 2));
    auto nested = UIGraphicsGetImageFromCurrentImageContext();
    EXPECT_EQ(nested->pixelAt(0, 0), argb(255, 0, 0, 0));
    EXPECT_EQ(nested->pixelAt(1, 0), argb(255, 255, 0, 0));
    UIGraphicsEndImageContext();

    // Ending the nested context makes the outer one current again, with its 8 pixels of width.
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext()->pixelWidth(), 8);
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    UIGraphicsEndImageContext();  // unbalanced End does nothing

    // Scale 0 takes the screen's.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(5, 5), true, 0);
    // The expected width is worked out from the screen, so the check holds for any whole scale the
    // profile has.
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext()->pixelWidth(), int(5 * UIScreen::mainScreen().scale()));
    UIGraphicsEndImageContext();
}
