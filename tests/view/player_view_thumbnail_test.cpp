// The seek preview's picture on the fake engine: asked for while a pan or a
// slider drag seeks, shown above the preview text in portrait and in full
// screen, gone with the preview; nothing of it without the option. Golden
// renders of both orientations: KX_UPDATE_GOLDEN=1 rewrites them; look at
// them before committing.
#include <gtest/gtest.h>

#include "core/KXPlayer.h"
#include "platform/render/renderer.h"
#include "platform/ui/screen.h"
#include "tests/platform/render/golden.h"
#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

namespace {

class SeekPictureTest : public PlayerViewTest {
protected:
    // Leaves a 300 s item playing at 65 s, the position the seek figures in the tests start from.
    // The engine is given its picture after startAndOpen, and the layout pass at the end puts
    // frames in place before a test reads them.
    void play(bool thumbnails) {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setShowsSeekThumbnails(thumbnails);
        auto model = modelWithUrl("http://media.test/a.mp4");
        model->setTitle("城市夜景 · 延时摄影");
        embed(model, config);
        startAndOpen(model, 300);
        engine()->showPicture(kxtest::duskSkyPicture(640, 360));
        clock.advance(65);
        window->layoutIfNeeded();
    }
    // A pan to the right of 4 s a step (800 points a second over 200).
    void panRight(int steps) {
        // The steps are made before the clock runs its pending work, and that run is what delivers
        // the pictures asked for. A test about the time before delivery therefore calls the pan
        // methods itself.
        view->panHorizontalBeginMoved();
        for (int i = 0; i < steps; ++i) view->panHorizontalMoving(800);
        clock.runPending();
        window->layoutIfNeeded();
    }
    std::shared_ptr<KXBasicMediaControlView> coordinator() { return view->customMediaControlView(); }
    // The newest thumbnailer the engine made, or null when none was asked for, so a test checks it
    // before use.
    std::shared_ptr<kxtest::FakeThumbnailer> thumbnailer() {
        auto& made = engine()->thumbnailers();
        return made.empty() ? nullptr : made.back();
    }
};

}  // namespace

TEST_F(SeekPictureTest, APanAsksForThePictureOfEachSecondItReachesAndShowsIt) {
    play(true);
    panRight(3);
    ASSERT_TRUE(thumbnailer());
    // The box is 160 x 90 points at the screen's scale.
    const int scale = int(UIScreen::mainScreen().scale());
    // The limits are in pixels while the box is in points: at a scale of 2, for example, they
    // would be 320 x 180.
    EXPECT_EQ(thumbnailer()->maxWidth(), 160 * scale);
    EXPECT_EQ(thumbnailer()->maxHeight(), 90 * scale);
    // From 65 s, three steps of 4 s reach 69, 73 and 77, with one request for each.
    EXPECT_EQ(thumbnailer()->requests(), (std::vector<double>{69, 73, 77}));
    auto picture = coordinator()->fastThumbnailView();
    EXPECT_FALSE(picture->isHidden());
    ASSERT_TRUE(picture->image());
    EXPECT_EQ(picture->image()->size(), CGSizeMake(160 * scale, 90 * scale));
    // Above the preview text.
    EXPECT_LE(picture->frame().maxY(), coordinator()->fastTimeLabel()->frame().minY());

    // Ending the pan also lets go of the image, so the next preview cannot open with a stale one.
    view->panHorizontalEndMoved();
    EXPECT_TRUE(picture->isHidden());
    EXPECT_FALSE(picture->image());
    // A new pan starts without the last one's picture, and asks again.
    view->panHorizontalBeginMoved();
    // No pending work is run after this step, so the request is made but its picture has not come,
    // and the view stays hidden. The count is 4 because the same thumbnailer serves both pans:
    // three requests before and one now.
    view->panHorizontalMoving(800);
    EXPECT_TRUE(picture->isHidden());
    EXPECT_EQ(thumbnailer()->requests().size(), 4u);
}

TEST_F(SeekPictureTest, APictureArrivingAfterThePreviewWentIsNotShown) {
    play(true);
    view->panHorizontalBeginMoved();
    view->panHorizontalMoving(800);
    // The pan ends before the clock runs, so the picture is still on its way when the preview
    // goes. Running the pending work then delivers it late, and it must be dropped.
    view->panHorizontalEndMoved();
    clock.runPending();
    EXPECT_TRUE(coordinator()->fastThumbnailView()->isHidden());
    EXPECT_FALSE(coordinator()->fastThumbnailView()->image());
}

TEST_F(SeekPictureTest, TheSliderShowsThePreviewWithItsPictureWhileItMoves) {
    play(true);
    auto slider = view->currentPortraitControlView()->videoSlider();
    // Setting the value does not stand for a touch here; the control event sent next does. Half of
    // 300 s gives the request at 150.
    slider->setValue(0.5f);
    slider->sendActionsForControlEvents(UIControlEventValueChanged);
    clock.runPending();
    EXPECT_FALSE(coordinator()->fastView()->isHidden());
    EXPECT_EQ(thumbnailer()->requests(), (std::vector<double>{150}));
    EXPECT_FALSE(coordinator()->fastThumbnailView()->isHidden());
    // Lifting the finger closes the preview and makes the real seek, to the same 150 s.
    slider->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_TRUE(coordinator()->fastView()->isHidden());
    EXPECT_TRUE(engine()->called("seek(150)"));
}

TEST_F(SeekPictureTest, WithoutTheOptionNothingIsAskedAndTheSliderShowsNoPreview) {
    play(false);
    panRight(2);
    // A pan shows its preview text with or without the option; the option adds the picture. For
    // the slider, the whole preview depends on it.
    EXPECT_FALSE(coordinator()->fastView()->isHidden());
    EXPECT_TRUE(coordinator()->fastThumbnailView()->isHidden());
    EXPECT_TRUE(engine()->thumbnailers().empty());
    // The pan's preview has to be gone first, or the last check could not tell it from one the
    // slider had opened.
    view->panHorizontalEndMoved();
    auto slider = view->currentPortraitControlView()->videoSlider();
    slider->setValue(0.5f);
    slider->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_TRUE(coordinator()->fastView()->isHidden());
}

TEST_F(SeekPictureTest, AnEngineWithoutThumbnailsShowsThePreviewAsBefore) {
    auto config = KXPlayer::defaultPlayerConfig();
    config->setShowsSeekThumbnails(true);
    auto model = modelWithUrl("http://media.test/a.mp4");
    embed(model, config);
    view->playWithModel(model);
    // Set before the pan, which is when a thumbnailer is wanted. The steps of play() are written
    // out here to fit this in while the item opens.
    engine()->setMakesThumbnails(false);
    engine()->setMedia(300, 300);
    clock.runPending();
    panRight(2);
    EXPECT_FALSE(coordinator()->fastView()->isHidden());
    EXPECT_TRUE(coordinator()->fastThumbnailView()->isHidden());
    // Asked once, not at every step.
    const auto& calls = engine()->calls();
    // Matches calls that start with the name, whatever arguments follow it. Two pan steps must
    // leave one such call, so the refusal is remembered.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("makeThumbnailer", 0) == 0; }),
              1);
}

TEST_F(SeekPictureTest, GoldenPortraitPreviewWithItsPicture) {
    play(true);
    panRight(1);
    // One step is enough for the picture: the preview stands at 69 s, and panRight has already
    // delivered the image and laid it out.
    EXPECT_TRUE(kxtest::MatchesGoldenIn("tests/view/golden", Renderer::renderView(view, 2), "seek_picture_portrait"));
}

TEST_F(SeekPictureTest, GoldenFullScreenPreviewWithItsPicture) {
    play(true);
    // The device turns before the view takes the window's bounds, and half a second passes for the
    // change to finish before the pan starts. The window is rendered here, not the view alone.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight);
    view->setFrame(window->bounds());
    clock.advance(0.5);
    window->layoutIfNeeded();
    panRight(1);
    EXPECT_TRUE(kxtest::MatchesGoldenIn("tests/view/golden", Renderer::renderView(window, 1),
                                        "seek_picture_full_screen"));
}
