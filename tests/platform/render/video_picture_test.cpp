// The video surface asks its picture for exactly the pixels it shows: the
// rows inside the view, at the size the picture is drawn, once per new
// picture while only the views above it change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/ui/cairo_draw_context.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/video_picture.h"
#include "platform/ui/video_surface_view.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

namespace {

// A gradient that differs on every row and column.
PixelFrame gradient(int w, int h) {
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px->data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x * 7 + y * 13) & 0xff);
            p[3] = 255;
        }
    return PixelFrame{w, h, w * 4, px->size(), std::shared_ptr<const uint8_t>(px, px->data())};
}

// Rows [y0, y1) at dw x dh, without the padding after each row.
std::vector<uint8_t> rowsOf(const VideoPicture& p, int dw, int dh, int y0, int y1) {
    const int stride = VideoPicture::rowBytes(dw);
    std::vector<uint8_t> buf(VideoPicture::bufferBytes(dw, y1 - y0));
    EXPECT_TRUE(p.drawRows(dw, dh, y0, y1, buf.data(), stride));
    std::vector<uint8_t> out;
    for (int y = 0; y < y1 - y0; ++y)
        out.insert(out.end(), buf.begin() + ptrdiff_t(y) * stride, buf.begin() + ptrdiff_t(y) * stride + dw * 4);
    return out;
}

// A picture that notes what it is asked for (from the renderer's threads).
class RecordingPicture final : public VideoPicture {
public:
    struct Ask {
        int dw, dh, y0, y1;
    };
    explicit RecordingPicture(PixelFrame f) : inner_(std::move(f)) {}
    int width() const override { return inner_.width(); }
    int height() const override { return inner_.height(); }
    PictureShape shape() const override { return shape_; }
    void setShape(PictureShape s) { shape_ = s; }
    bool drawRows(int dw, int dh, int y0, int y1, uint8_t* out, int stride) const override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asks_.push_back({dw, dh, y0, y1});
        }
        return inner_.drawRows(dw, dh, y0, y1, out, stride);
    }
    std::vector<Ask> takeAsks() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(asks_, {});
    }
    const BGRAPicture& inner() const { return inner_; }

private:
    BGRAPicture inner_;
    PictureShape shape_;
    mutable std::mutex mutex_;
    mutable std::vector<Ask> asks_;
};

// The pixel of a picture drawn w x h before its turn that a shape shows at
// (x, y): the turns undone one by one, then the mirror.
std::pair<int, int> drawnPixelShownAt(const PictureShape& s, int w, int h, int x, int y) {
    int shownWidth = s.swapsAxes() ? h : w;
    for (int i = 0; i < s.quarterTurns; ++i) {
        // A clockwise turn takes (u, v) to (height before it - 1 - v, u).
        const int u = y, v = shownWidth - 1 - x;
        x = u;
        y = v;
        shownWidth = shownWidth == w ? h : w;
    }
    return {s.mirrored ? w - 1 - x : x, y};
}

const PictureShape kEveryTurn[] = {
    PictureShape::oriented(0, false), PictureShape::oriented(1, false), PictureShape::oriented(2, false),
    PictureShape::oriented(3, false), PictureShape::oriented(0, true),  PictureShape::oriented(1, true),
    PictureShape::oriented(2, true),  PictureShape::oriented(3, true),
};

}  // namespace

TEST(BGRAPicture, BandsGiveTheSamePixelsAsOnePassAndEveryPixelIsOpaque) {
    struct Case {
        int w, h, dw, dh;
    };
    for (Case c : {Case{64, 48, 64, 48}, Case{64, 48, 203, 97}, Case{426, 240, 101, 57}, Case{2, 2, 3, 7}}) {
        SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh));
        BGRAPicture p(gradient(c.w, c.h));
        const auto whole = rowsOf(p, c.dw, c.dh, 0, c.dh);
        std::vector<uint8_t> joined;
        for (int y0 = 0, step = 1; y0 < c.dh; y0 += step, step += 2) {
            auto band = rowsOf(p, c.dw, c.dh, y0, std::min(c.dh, y0 + step));
            joined.insert(joined.end(), band.begin(), band.end());
        }
        EXPECT_TRUE(joined == whole);
        for (size_t i = 3; i < whole.size(); i += 4) ASSERT_EQ(whole[i], 0xff);
    }
    BGRAPicture same(gradient(64, 48));
    EXPECT_TRUE(rowsOf(same, 64, 48, 0, 48) ==
                std::vector<uint8_t>(same.frame().pixels.get(), same.frame().pixels.get() + 64 * 48 * 4))
        << "at its own size the picture is its pixels";
}

class VideoPictureDrawing : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        resetUIStateInLandscape(DeviceProfile::phoneWithoutInsets(), {150, 300}, 2, 1.0);
        UIApplication::sharedApplication().setStatusBarHidden(true);
        renderer.setClockText([] { return std::string("09:41"); });
        renderer.setPlanesEnabled(GetParam());
        window = UIWindow::create();
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
        video = VideoSurfaceView::create(CGRectMake(20, 10, 240, 120));
        window->addSubview(video);
        picture = std::make_shared<RecordingPicture>(gradient(160, 120));
        video->setPicture(picture);
    }
    void TearDown() override { resetUIState(); }

    ManualClockScope clock;
    Renderer renderer;
    UIWindowPtr window;
    std::shared_ptr<VideoSurfaceView> video;
    std::shared_ptr<RecordingPicture> picture;
};

// Each content mode: the picture is asked for at the size of its rectangle
// in pixels, only for the rows inside the view, and what lands on screen is
// the BGRA reference at that size, the view's bounds cutting it.
TEST_P(VideoPictureDrawing, EachContentModeDrawsThePictureAtItsDrawnSize) {
    for (UIViewContentMode mode : {UIViewContentMode::ScaleAspectFit, UIViewContentMode::ScaleToFill,
                                   UIViewContentMode::ScaleAspectFill}) {
        SCOPED_TRACE(int(mode));
        video->setContentMode(mode);
        renderer.setNeedsRedraw();
        picture->takeAsks();
        const PixelBuffer& frame = renderer.renderScreen();
        ASSERT_EQ(renderer.usedPlanes(), GetParam());
        const CGRect r = video->pictureRect();
        const int px = int(std::lround((20 + r.minX()) * 2)), py = int(std::lround((10 + r.minY()) * 2));
        const int dw = int(std::lround((20 + r.maxX()) * 2)) - px, dh = int(std::lround((10 + r.maxY()) * 2)) - py;
        // The rows of the picture inside the view.
        const int v0 = std::max(0, 20 - py), v1 = std::min(dh, 260 - py);
        const auto asks = picture->takeAsks();
        ASSERT_FALSE(asks.empty());
        std::vector<int> rowsAsked(size_t(dh), 0);
        for (const auto& a : asks) {
            EXPECT_EQ(a.dw, dw);
            EXPECT_EQ(a.dh, dh);
            for (int y = a.y0; y < a.y1; ++y) ++rowsAsked[size_t(y)];
        }
        for (int y = 0; y < dh; ++y) ASSERT_EQ(rowsAsked[size_t(y)], y >= v0 && y < v1 ? 1 : 0) << "row " << y;

        const auto reference = rowsOf(picture->inner(), dw, dh, 0, dh);
        int wrong = 0;
        for (int y = v0; y < v1; ++y)
            for (int x = std::max(px, 40); x < std::min(px + dw, 520); ++x) {
                const uint8_t* want = reference.data() + (size_t(y) * size_t(dw) + size_t(x - px)) * 4;
                const uint32_t got = frame.pixelAt(x, py + y);
                wrong += (got & 0xffffff) != (uint32_t(want[2]) << 16 | uint32_t(want[1]) << 8 | want[0]) ||
                         (got >> 24) != 0xff;
            }
        EXPECT_EQ(wrong, 0);
        // Outside the picture, inside the view: the black bars.
        if (mode == UIViewContentMode::ScaleAspectFit) {
            EXPECT_EQ(frame.pixelAt(px - 2, 100) & 0xffffff, 0u);
            EXPECT_EQ(frame.pixelAt(px + dw + 1, 100) & 0xffffff, 0u);
        }
        EXPECT_EQ(frame.pixelAt(30, 100) & 0xffffff, 0xffffffu) << "the window beside the view";
    }
}

// Only views above the picture change: it is not converted again; a new
// picture, or a new size, is.
TEST_P(VideoPictureDrawing, AnUnchangedPictureIsNotConvertedAgain) {
    auto label = UILabel::create();
    label->setFrame(CGRectMake(40, 20, 100, 20));
    label->setText("01:05");
    window->addSubview(label);
    renderer.renderScreen();
    EXPECT_FALSE(picture->takeAsks().empty());
    label->setText("01:06");
    renderer.renderScreen();
    EXPECT_TRUE(renderer.drewLastFrame());
    if (GetParam()) EXPECT_TRUE(picture->takeAsks().empty()) << "the picture's plane is kept";
    else picture->takeAsks();

    video->setFrame(CGRectMake(20, 10, 200, 100));
    renderer.renderScreen();
    const auto asks = picture->takeAsks();
    ASSERT_FALSE(asks.empty());
    EXPECT_EQ(asks[0].dh, 200);
    auto next = std::make_shared<RecordingPicture>(gradient(160, 120));
    video->setPicture(next);
    renderer.renderScreen();
    EXPECT_TRUE(picture->takeAsks().empty());
    EXPECT_FALSE(next->takeAsks().empty());
}

// Each turn and mirror: the picture is asked once for each row at the size
// it has before its turn (a quarter turn needs every row for every band),
// and each pixel on screen is the drawn pixel the shape puts there.
TEST_P(VideoPictureDrawing, EachTurnAndMirrorIsDrawnOnceAtItsSizeBeforeTheTurn) {
    video->setFrame(CGRectMake(20, 10, 120, 120));  // wholly on screen: every row is shown
    for (const PictureShape& shape : kEveryTurn) {
        SCOPED_TRACE(testing::Message() << shape.quarterTurns << (shape.mirrored ? " mirrored" : ""));
        // A picture of its own: what a picture drew whole is kept with it.
        picture = std::make_shared<RecordingPicture>(gradient(160, 120));
        picture->setShape(shape);
        video->setPicture(picture);
        const PixelBuffer& frame = renderer.renderScreen();
        const CGRect r = video->pictureRect();
        EXPECT_EQ(video->pictureSize(), shape.swapsAxes() ? CGSizeMake(120, 160) : CGSizeMake(160, 120));
        const int px = int(std::lround((20 + r.minX()) * 2)), py = int(std::lround((10 + r.minY()) * 2));
        const int sw = int(std::lround(r.width() * 2)), sh = int(std::lround(r.height() * 2));
        const int dw = shape.swapsAxes() ? sh : sw, dh = shape.swapsAxes() ? sw : sh;
        std::vector<int> rowsAsked(size_t(dh), 0);
        for (const auto& a : picture->takeAsks()) {
            EXPECT_EQ(a.dw, dw);
            EXPECT_EQ(a.dh, dh);
            for (int y = a.y0; y < a.y1; ++y) ++rowsAsked[size_t(y)];
        }
        for (int y = 0; y < dh; ++y) ASSERT_EQ(rowsAsked[size_t(y)], 1) << "row " << y;

        const auto reference = rowsOf(picture->inner(), dw, dh, 0, dh);
        int wrong = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const auto [u, v] = drawnPixelShownAt(shape, dw, dh, x, y);
                const uint8_t* want = reference.data() + (size_t(v) * size_t(dw) + size_t(u)) * 4;
                wrong += (frame.pixelAt(px + x, py + y) & 0xffffff) !=
                         (uint32_t(want[2]) << 16 | uint32_t(want[1]) << 8 | want[0]);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Wide samples: the picture is fitted by the shape it is shown in.
TEST_P(VideoPictureDrawing, WideSamplesAreFittedAtTheirShownShape) {
    picture->setShape(PictureShape{2, 1, 0, false});  // 160 x 120 of 2:1 samples shows 320 x 120
    EXPECT_EQ(video->pictureSize(), CGSizeMake(320, 120));
    EXPECT_EQ(video->pictureRect(), CGRectMake(0, 15, 240, 90));
    picture->takeAsks();
    renderer.setNeedsRedraw();
    renderer.renderScreen();
    const auto asks = picture->takeAsks();
    ASSERT_FALSE(asks.empty());
    EXPECT_EQ(asks[0].dw, 480);
    EXPECT_EQ(asks[0].dh, 180);
}

INSTANTIATE_TEST_SUITE_P(PlanesAndOnePass, VideoPictureDrawing, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Planes" : "OnePass"; });

// A context already turned or mirrored (drawn through its own matrix): each
// shape lands as it does in an upright context, turned with it.
TEST(VideoPictureShapes, ATurnedContextTurnsTheShapedPictureWithIt) {
    auto picture = std::make_shared<RecordingPicture>(gradient(12, 8));
    for (const PictureShape& shape : kEveryTurn) {
        SCOPED_TRACE(testing::Message() << shape.quarterTurns << (shape.mirrored ? " mirrored" : ""));
        picture->setShape(shape);
        const int sw = shape.swapsAxes() ? 8 : 12, sh = shape.swapsAxes() ? 12 : 8;
        auto draw = [&](bool halfTurned) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
            cairo_t* cr = cairo_create(s);
            if (halfTurned) {
                cairo_translate(cr, sw, sh);
                cairo_scale(cr, -1, -1);
            }
            {
                CairoDrawContext ctx(cr, 1);
                EXPECT_TRUE(ctx.drawPicture(*picture, CGRectMake(0, 0, sw, sh)));
            }
            cairo_destroy(cr);
            cairo_surface_flush(s);
            std::vector<uint32_t> px(size_t(sw) * size_t(sh));
            for (int y = 0; y < sh; ++y)
                std::memcpy(px.data() + size_t(y) * size_t(sw),
                            cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s)),
                            size_t(sw) * 4);
            cairo_surface_destroy(s);
            return px;
        };
        const auto upright = draw(false), turned = draw(true);
        int wrong = 0;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                wrong += (upright[size_t(y) * size_t(sw) + size_t(x)] & 0xffffff) !=
                         (turned[size_t(sh - 1 - y) * size_t(sw) + size_t(sw - 1 - x)] & 0xffffff);
        EXPECT_EQ(wrong, 0);
    }
}
