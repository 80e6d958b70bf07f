// The subtitle path's parts without a clip: laying subtitles over rows,
// turning them onto a picture stored turned or mirrored, and moving them
// clear of the controls in front.
#include <gtest/gtest.h>

#include "engine/ffmpeg/subtitle_renderer.h"
#include "engine/ffmpeg/subtitled_picture.h"

namespace kxe::ff {
namespace {

// One opaque pixel of a colour at (x, y) of a w x h shown picture.
SubtitleImages marker(int x, int y, uint8_t tag) {
    SubtitleImage m{x, y, {}};
    m.image.width = 2;
    m.image.height = 1;
    m.image.stride = 8;
    m.image.pixels = {tag, 0, 0, 255, 0, tag, 0, 255};  // blue then green
    return {m};
}

TEST(SubtitlePartsTest, TurnedOntoTheStoredPictureWhereTheShapeShowsIt) {
    // A 6 x 4 stored picture; the marker is shown at (1, 0)-(2, 0) of the
    // picture as shown. Where it is stored, the shape takes it back.
    struct Case {
        int turns;
        bool mirrored;
        int storedX, storedY, width, height;  // the marker as stored
        int blueX, blueY;                      // its first pixel, within
    };
    const Case cases[] = {
        {0, false, 1, 0, 2, 1, 0, 0},
        {0, true, 3, 0, 2, 1, 1, 0},   // shown 6 wide: x = 5 - x
        {1, false, 0, 1, 1, 2, 0, 1},  // shown 4 x 6: a quarter clockwise
        {2, false, 3, 3, 2, 1, 1, 0},
        {3, false, 5, 1, 1, 2, 0, 0},
        {1, true, 5, 1, 1, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turns << (c.mirrored ? " mirrored" : ""));
        const auto shape = kxp::PictureShape::oriented(c.turns, c.mirrored);
        const int shownW = shape.swapsAxes() ? 4 : 6, shownH = shape.swapsAxes() ? 6 : 4;
        auto stored = storedFromShown(marker(1, 0, 200), shownW, shownH, shape);
        ASSERT_EQ(stored.size(), 1u);
        const auto& s = stored.front();
        EXPECT_EQ(s.x, c.storedX);
        EXPECT_EQ(s.y, c.storedY);
        EXPECT_EQ(s.image.width, c.width);
        EXPECT_EQ(s.image.height, c.height);
        const uint8_t* blue = s.image.pixels.data() + size_t(c.blueY) * s.image.stride + size_t(c.blueX) * 4;
        EXPECT_EQ(blue[0], 200);
        EXPECT_EQ(blue[1], 0);
    }
}

// A box `height` rows tall from row y, as wide as a line.
SubtitleImage line(int y, int height) {
    SubtitleImage m{10, y, {}};
    m.image.width = 40;
    m.image.height = height;
    m.image.stride = 160;
    m.image.pixels.assign(size_t(m.image.stride) * height, 255);
    return m;
}

TEST(SubtitlePartsTest, MovedTogetherClearOfWhatCoversTheirEdgeOfThePicture) {
    // A 100-row picture: two rows of a line at the bottom (80-89, 90-97)
    // and a sign at the top (2-11).
    const SubtitleImages shown = {line(80, 10), line(90, 8), line(2, 10)};
    struct Case {
        const char* name;
        SubtitleClearance clear;
        int first, second, top;  // where the three start, after
    };
    const Case cases[] = {
        {"nothing covers", {}, 80, 90, 2},
        {"a bar over the bottom 10 rows lifts both rows by 8", {0.0, 0.1}, 72, 82, 2},
        {"a bar short of them moves nothing", {0.0, 0.02}, 80, 90, 2},
        {"a bar over the top 15 rows lowers the sign by 13", {0.15, 0.0}, 80, 90, 15},
        {"both at once", {0.15, 0.25}, 57, 67, 15},
        {"the bottom half covered", {0.0, 0.5}, 32, 42, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubtitleImages moved = clearOf(shown, 100, c.clear);
        ASSERT_EQ(moved.size(), 3u);
        EXPECT_EQ(moved[0].y, c.first);
        EXPECT_EQ(moved[1].y, c.second);
        EXPECT_EQ(moved[2].y, c.top);
        EXPECT_EQ(moved[0].x, 10);
        EXPECT_EQ(moved[0].image.pixels, shown[0].image.pixels);
    }
    // One canvas with a sign at the top and a line at the bottom, empty
    // rows between: each part goes its own way.
    SubtitleImage canvas = line(2, 96);
    std::fill(canvas.image.pixels.begin() + 10 * 160, canvas.image.pixels.begin() + 80 * 160, uint8_t(0));
    const SubtitleImages parts = clearOf({canvas}, 100, {0.15, 0.1});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].y, 15);
    EXPECT_EQ(parts[0].image.height, 10);
    EXPECT_EQ(parts[1].y, 82 - 8);
    EXPECT_EQ(parts[1].image.height, 16);

    // A line taller than the room left keeps its top on the picture.
    const SubtitleImages tall = clearOf({line(40, 60)}, 100, {0.0, 0.5});
    EXPECT_EQ(tall[0].y, 0);
}

TEST(SubtitlePartsTest, LaidOverTheRowsAskedForAndClippedToThePicture) {
    // A 4 x 3 grey picture; a half-transparent white square of 2 x 2 placed
    // half off its right edge, at rows 1-2. Bands of one row each.
    SubtitleImage half{3, 1, {}};
    half.image.width = 2;
    half.image.height = 2;
    half.image.stride = 8;
    half.image.pixels.assign(16, 128);  // premultiplied: white at alpha 128
    const int stride = 32;
    std::vector<uint8_t> rows(size_t(stride) * 3);
    for (int y = 0; y < 3; ++y) {
        std::vector<uint8_t> band(stride + 64, 0);  // room past the width, as converters have
        for (int x = 0; x < 4; ++x) std::fill_n(band.begin() + x * 4, 3, 100), band[size_t(x) * 4 + 3] = 255;
        blendRows({half}, y, y + 1, band.data(), stride, 4);
        std::copy_n(band.begin(), stride, rows.begin() + y * stride);
        EXPECT_EQ(band[16], 0) << "nothing written past the width";
    }
    auto px = [&](int x, int y) { return rows[size_t(y) * stride + size_t(x) * 4]; };
    EXPECT_EQ(px(3, 0), 100);
    EXPECT_EQ(px(2, 1), 100);
    EXPECT_EQ(px(3, 1), 128 + (100 * 127 + 127) / 255);
    EXPECT_EQ(px(3, 2), px(3, 1));
    EXPECT_EQ(rows[size_t(1) * stride + 3 * 4 + 3], 255) << "still opaque";
}

TEST(SubtitlePartsTest, BitmapsPastTheirTimeGoFirstWhenTooManyAreKept) {
    auto r = SubtitleRenderer::create();
    ASSERT_NE(r, nullptr);
    r->startTrack("", false);
    // Events of 8 MiB each, one a second: twelve are more than are kept.
    auto event = [](int second) {
        BitmapEvent e;
        e.start = second;
        e.end = second + 1;
        e.canvasWidth = 4096;
        e.canvasHeight = 2048;
        SubtitleBitmap b;
        b.width = 4096;
        b.height = 2048;
        b.indices.assign(size_t(b.width) * b.height, 1);
        b.palette[1] = 0xffffffff;
        e.rects.push_back(std::move(b));
        return e;
    };
    static_assert(SubtitleRenderer::kMaxBitmapBytes < 12 * (8u << 20));
    for (int s = 0; s < 6; ++s) r->addBitmap(event(s));
    EXPECT_FALSE(r->render(5.5, 64, 32)->empty());  // drawn at 5.5 s
    for (int s = 6; s < 12; ++s) r->addBitmap(event(s));
    // The first ones, long past, went; the one drawn and those ahead stay.
    EXPECT_TRUE(r->render(0.5, 64, 32)->empty());
    for (double at : {5.5, 6.5, 11.5}) EXPECT_FALSE(r->render(at, 64, 32)->empty()) << at;
}

}  // namespace
}  // namespace kxe::ff
