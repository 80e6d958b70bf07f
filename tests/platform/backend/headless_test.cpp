// The headless backend's scripts: touches, waits, rotation and shots.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/backend/headless.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"
#include "tests/support/testing.h"
#include "tests/support/ui_state.h"

using namespace kxp;

// Runs text scripts through the headless backend and checks what they leave behind: clicks on a
// button, a pan's velocity, the device's orientation, PNG shots and error texts. The fixture puts
// one red button in a white window, with an action that counts clicks and turns the button blue,
// so a tap shows both in the counter and in a later shot. Scripts run on a manual clock, and shots
// go to a directory that is emptied before each test and removed after it.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUIState();
        UIScreen::mainScreen().setBrightness(1.0);  // no dimming veil over the colours
        TouchDispatcher::shared().reset();
        out = std::filesystem::temp_directory_path() / ("kx-headless-" + std::to_string(::getpid()));
        // A run that was cut short may have left shots under the same process id; after this, a
        // file found here was written by this test.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        backend.setOutputDirectory(out.string());
        window = UIWindow::create();
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
        button = UIButton::create(CGRectMake(100, 200, 80, 40));
        button->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
        window->addSubview(button);
        button->addAction(nullptr, [this](UIControl*, UIEvent*) {
            ++clicks;
            button->setBackgroundColor(UIColor::colorWithRed(0, 0, 1, 1));
        }, UIControlEventTouchUpInside);
    }
    void TearDown() override {
        window.reset();
        button.reset();
        std::filesystem::remove_all(out);
        resetUIState();
    }
    // Declared before the backend, so the manual clock is in place when the backend is constructed
    // and still there when it is destroyed.
    ManualClockScope clock;
    HeadlessBackend backend;
    std::filesystem::path out;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIButton> button;
    int clicks = 0;
};

TEST_F(HeadlessTest, ScriptTapsWaitsRotatesAndShoots) {
    auto pan = UIPanGestureRecognizer::create();
    CGPoint velocity;
    pan->addAction(nullptr, [&](UIGestureRecognizer* g) {
        if (g->state() == UIGestureRecognizerState::Ended)
            velocity = static_cast<UIPanGestureRecognizer*>(g)->velocityInView(nullptr);
    });
    window->addGestureRecognizer(pan);
    double start = clock.now();
    std::string error;
    // The tap hits the button's centre: 100 + 80 / 2 = 140 and 200 + 40 / 2 = 220. The drag runs
    // at y 600, well below the button's bottom edge at 240, so it feeds the pan and adds no click.
    // It covers 200 points in 0.5 s, hence the 400 points per second expected below.
    ASSERT_TRUE(backend.runScriptText("# a comment line\n"
                                      "shot before.png\n"
                                      "tap 140 220   # the button\n"
                                      "wait 1.5\n"
                                      "drag 10 600 210 600 0.5\n"
                                      "shot after.png\n"
                                      "rotate landscape\n"
                                      "shot landscape.png\n",
                                      &error))
        << error;
    EXPECT_EQ(clicks, 1);
    EXPECT_NEAR(velocity.x, 400, 1);
    // The tap accounts for the 0.05 s; the shots and the rotation must add nothing beyond the
    // tolerance.
    EXPECT_NEAR(clock.now() - start, 0.05 + 1.5 + 0.5, 0.02) << "time passed on the manual clock";
    EXPECT_EQ(UIDevice::currentDevice().orientation(), UIDeviceOrientationLandscapeRight);

    auto before = UIImage::imageWithContentsOfFile((out / "before.png").string());
    auto after = UIImage::imageWithContentsOfFile((out / "after.png").string());
    auto landscape = UIImage::imageWithContentsOfFile((out / "landscape.png").string());
    ASSERT_TRUE(before && after && landscape);
    double scale = UIScreen::mainScreen().scale();
    // Scripts speak in points, shots are stored in pixels: at a scale of 2, the point (140, 220)
    // is the pixel (280, 440).
    int px = static_cast<int>(140 * scale), py = static_cast<int>(220 * scale);
    EXPECT_EQ(before->pixelAt(px, py) & 0x00ffffff, 0x00ff0000u) << "red before the tap (BGRA little-endian)";
    EXPECT_EQ(after->pixelAt(px, py) & 0x00ffffff, 0x000000ffu) << "blue after it";
    EXPECT_GT(landscape->pixelWidth(), landscape->pixelHeight());
    // The action writes to the local velocity, while the window lives on until TearDown, so the
    // recogniser must go before this body ends.
    window->removeGestureRecognizer(pan);
}

TEST_F(HeadlessTest, BadLinesAreRefusedWithTheirNumber) {
    struct Case {
        const char* script;
        const char* says;
    } cases[] = {
        {"tap 1\n", "line 1: tap"},
        {"wait 1\nhop 3 4\n", "line 2: unknown command"},
        {"drag 1 2 3 4\n", "line 1: drag"},
        {"drag 1 2 3 4 -1\n", "line 1: drag"},
        {"tap 1 2 3\n", "line 1: tap"},
        {"wait x\n", "line 1: wait"},
        {"rotate sideways\n", "line 1: rotate"},
        {"shot /tmp/out.png\n", "line 1: shot"},
        {"shot ../out.png\n", "line 1: shot"},
        {"shot a/../../out.png\n", "line 1: shot"},
        {"shot\n", "line 1: shot"},
        {"key\n", "line 1: key: expected"},
        {"key space extra\n", "line 1: key: expected"},
        {"key space\n", "line 1: key: nothing handles \"space\""},  // no handler set
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(backend.runScriptText(c.script, &error)) << c.script;
        // rfind from position 0 can match only at the very start, so this asks for a prefix; the
        // rest of the message is free to change.
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << c.script << " -> " << error;
    }
    // Both relative paths that climb out, ../out.png and a/../../out.png, would land here, so a
    // refusal that still wrote the file would be noticed.
    EXPECT_FALSE(std::filesystem::exists(out.parent_path() / "out.png"));
    std::string error;
    EXPECT_FALSE(backend.runScriptFile((out / "missing.txt").string(), &error));
    EXPECT_FALSE(error.empty());
    // A script stops at its first bad line.
    EXPECT_FALSE(backend.runScriptText("tap 140 220\nbogus\ntap 140 220\n", &error));
    // One click comes from the line before the bad one, and the tap after it never ran. The table
    // above adds none, since its tap lines have the wrong number of arguments.
    EXPECT_EQ(clicks, 1);
}

TEST_F(HeadlessTest, KeyLinesGoToTheHandlerWhichMayRefuseThem) {
    std::vector<std::string> heard;
    // The returned value decides the script line: true accepts the key, false makes the line fail.
    // Names are recorded before that, so a refused key is in the list too.
    backend.setKeyHandler([&](const std::string& name) {
        heard.push_back(name);
        if (name == "space") button->sendActionsForControlEvents(UIControlEventTouchUpInside);
        return name != "q";
    });
    std::string error;
    ASSERT_TRUE(backend.runScriptText("key space\nkey [   # a bracket, then a comment\nkey escape\n", &error)) << error;
    EXPECT_EQ(heard, (std::vector<std::string>{"space", "[", "escape"}));
    EXPECT_EQ(clicks, 1);
    // left is accepted and q refused, so right must not reach the handler.
    EXPECT_FALSE(backend.runScriptText("key left\nkey q\nkey right\n", &error));
    EXPECT_EQ(error, "line 2: key: nothing handles \"q\"");
    EXPECT_EQ(heard.back(), "q") << "a refused key stops the script";
}
