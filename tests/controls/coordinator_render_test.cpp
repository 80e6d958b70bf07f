// Golden renders of the coordinator's own views over a stand-in picture:
// the bottom progress line while the controls are hidden, and the seek
// preview. KX_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include "platform/render/renderer.h"
#include "platform/ui/layer.h"
#include "tests/controls/coordinator_fixture.h"
#include "tests/platform/render/golden.h"

using namespace kxp;
using kxtest::CoordinatorTest;

namespace {

constexpr const char* kGoldenFolder = "tests/controls/golden";

class CoordinatorRenderTest : public CoordinatorTest {
protected:
    void SetUp() override {
        CoordinatorTest::SetUp();
        // Something picture-like under the controls: a dusk sky.
        auto sky = CAGradientLayer::layer();
        sky->setFrame(player->bounds());
        sky->setColors({UIColor::colorWithRed(0.20, 0.32, 0.52, 1), UIColor::colorWithRed(0.85, 0.55, 0.35, 1)});
        player->playerLayerView()->layer()->addSublayer(sky);
    }
    // The controls hidden, the line at a played fraction.
    void hideAt(double fraction) {
        coordinator->hideControl();
        advance(0.35);
        coordinator->syncbottomProgress(fraction);
        window->layoutIfNeeded();
    }
    UIImagePtr shot() { return Renderer::renderView(player, 2); }
};

}  // namespace

TEST_F(CoordinatorRenderTest, GoldenPortraitHiddenShowsTheBottomLine) {
    hideAt(0.4);
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGoldenFolder, shot(), "portrait_hidden"));
}

TEST_F(CoordinatorRenderTest, GoldenSeekPreview) {
    hideAt(65.0 / 2700);
    coordinator->showFastView(65, 2700, true);
    window->layoutIfNeeded();
    EXPECT_TRUE(kxtest::MatchesGoldenIn(kGoldenFolder, shot(), "seek_preview"));
}
