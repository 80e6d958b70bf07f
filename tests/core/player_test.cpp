// The player controller against the fake engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/KXPlayer.h"
#include "engine/view/rendering_view.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "tests/core/core_fixture.h"
#include "tests/core/fake_default.h"
#include "tests/core/fake_engine.h"

namespace {

using kxe::OptionCategory;
using kxtest::FakePlayer;
using ::testing::ElementsAre;

// Keeps what the controller tells it, in order. Tests clear the lists after the open has drained,
// so that later comparisons see only the reports they cause.
class RecordingDelegate : public KXPlayerDelegate {
public:
    std::vector<KXPlayerState> states;
    int readyCount = 0;
    std::vector<std::pair<double, double>> progress;

    void changePlayerState(KXPlayerState state) override { states.push_back(state); }
    void changeLoadProgress(double p, double second) override { progress.emplace_back(p, second); }
    void didBuffer(const std::shared_ptr<void>&) override {}
    void playerReadyToPlay() override { ++readyCount; }
};

KXPlayerModelPtr modelWithUrl(const std::string& url) {
    auto m = KXPlayerModel::create();
    m->setVideoURL(url);
    return m;
}

// Addresses carry their index: count 3 with default 1 should start r1.mp4, so the engine's url
// shows which rendition was picked.
KXPlayerModelPtr modelWithRenditions(int count, int64_t defaultIndex) {
    std::vector<KXPlayerURLPtr> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(KXPlayerURL::create("http://media.test/r" + std::to_string(i) + ".mp4", "R" + std::to_string(i)));
    }
    auto m = KXPlayerModel::create();
    m->setMultiVideoURLs(list, defaultIndex);
    return m;
}

std::string optionText(const kxe::Option& o) {
    std::string cat = o.category == OptionCategory::Player ? "player" : o.category == OptionCategory::Format ? "format" : "codec";
    // Text values are put in quotes, so the number 1 and the text "1" do not compare equal in an
    // expected list.
    std::string value = std::holds_alternative<int64_t>(o.value) ? std::to_string(std::get<int64_t>(o.value))
                                                                 : "\"" + std::get<std::string>(o.value) + "\"";
    return cat + " " + o.key + "=" + value;
}

// Uses the history, not the final values, so a test can check the order in which options were set
// as well as what they hold.
std::vector<std::string> historyText(const std::shared_ptr<kxe::Options>& options) {
    std::vector<std::string> out;
    for (const auto& o : options->history()) out.push_back(optionText(o));
    return out;
}

class ControllerTest : public kxtest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        player = KXPlayer::create(engines.factory());
        delegate = std::make_shared<RecordingDelegate>();
        player->setDelegate(delegate);
    }
    void TearDown() override {
        // The controller goes first, while the engine factory its function points to, and whatever
        // the base fixture set up, still exist.
        player.reset();
        CoreTest::TearDown();
    }

    // The newest engine made, which is not always the controller's current one: after a suspend
    // this is still the engine just shut down, and before the first start it is null.
    std::shared_ptr<FakePlayer> engine() const { return engines.last(); }
    // Starts a three-rendition model, as the player view does, and lets it open.
    void startRenditions() {
        player->playWithModel(modelWithRenditions(3, 0));
        container->addSubview(player->playerLayerView());
        drain();
    }
    // The player view's switch: suspend, switch, new view below the old one.
    void switchTo(int64_t index) {
        // Taken before the switch replaces it; the new view needs the old one as its reference to
        // go underneath.
        auto shown = player->playerLayerView();
        player->suspend();
        player->switchResolutionPlayerWithIndex(index);
        container->insertSubviewBelow(player->playerLayerView(), shown);
    }
    // Counts observations registered under the controller's address, which makes a leftover or
    // doubled subscription visible as a number.
    int subscriptions() const { return kxp::NotificationCenter::defaultCenter().observationCount(player.get()); }

    // Declared before the player, so it is destroyed after it; the controller's factory function
    // points into this object.
    kxtest::FakeEngineFactory engines;
    KXPlayerPtr player;
    std::shared_ptr<RecordingDelegate> delegate;
    kxp::UIViewPtr container = kxp::UIView::create(kxp::CGRectMake(0, 0, 320, 180));
};

// ---- engine set-up ----

TEST_F(ControllerTest, DefaultConfigBuildsOptionsInOrderAndPreparesEngine) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    ASSERT_EQ(engines.created().size(), 1u);
    EXPECT_EQ(engine()->url(), "http://media.test/a.mp4");
    // The same options object must be shared, not copied, because changes made before the open are
    // meant to reach the engine.
    EXPECT_EQ(engine()->options(), player->options());
    // The list is compared in order and in full, so an extra option fails the test too. The
    // default limits show up converted: 10 MiB is 10 * 1048576 = 10485760 bytes, and 30 s is
    // 30000000 microseconds.
    EXPECT_THAT(historyText(player->options()),
                ElementsAre("player framedrop=1", "format reconnect=1", "format probesize=16384",
                            "player max-buffer-size=10485760", "player enable-accurate-seek=1",
                            "format timeout=30000000", "player videotoolbox=1"));
    // The settings have to reach the engine before prepareToPlay, and the absence of a play call
    // shows that the start relies on autoplay.
    EXPECT_THAT(engine()->calls(),
                ElementsAre("setPauseInBackground(0)", "setShouldAutoplay(1)", "setScalingMode(1)", "prepareToPlay"));
    EXPECT_EQ(player->playerLayerView(), engine()->sinkView());
    EXPECT_THAT(player->playerViewArray(), ElementsAre(engine()->sinkView()));
    // No queue turn has run yet, so the engine has reported nothing and the controller is still
    // idle.
    EXPECT_EQ(player->state(), KXPlayerStateIdle);

    drain();
    EXPECT_EQ(delegate->readyCount, 1);
    EXPECT_TRUE(player->isPlaying());  // autoplay
}

// The controller makes each engine's rendering view: the engine draws into
// it, and it keeps the last picture once that engine is shut down.
TEST_F(ControllerTest, EachEnginePresentsIntoARenderingViewTheControllerKeeps) {
    player->playWithModel(modelWithRenditions(2, 0));
    auto first = std::dynamic_pointer_cast<kxe::RenderingView>(player->playerLayerView());
    ASSERT_TRUE(first);
    EXPECT_EQ(engine()->sinkView(), first);
    EXPECT_EQ(first->contentMode(), kxp::UIViewContentMode::ScaleAspectFit);
    EXPECT_EQ(engine()->scalingMode(), kxe::ScalingMode::AspectFit);
    // The fake opens on a later queue turn, so the view must be empty until the drain below.
    EXPECT_FALSE(first->hasPicture());
    drain();
    ASSERT_TRUE(first->lastFrame()) << "the open's picture";
    // The frame object itself is remembered; the comparison after the switch then shows that the
    // old view was neither cleared nor drawn into again.
    auto shown = first->lastFrame();

    player->suspend();
    player->switchResolutionPlayerWithIndex(1);
    auto second = std::dynamic_pointer_cast<kxe::RenderingView>(player->playerLayerView());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "a view of its own for each engine";
    EXPECT_EQ(engine()->sinkView(), second);
    drain();
    EXPECT_EQ(first->lastFrame(), shown) << "kept after its engine was shut down";
    EXPECT_TRUE(second->lastFrame());
}

// A controller made without a factory asks the program's default, which in
// this program is the fake's.
TEST_F(ControllerTest, WithoutAFactoryTheProgramsDefaultMakesTheEngine) {
    auto& defaults = kxtest::defaultFakeEngines();
    // The default factory lives as long as the program and may already hold engines from other
    // tests, so only the growth is checked.
    const size_t before = defaults.created().size();
    auto own = KXPlayer::create();
    own->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    ASSERT_EQ(defaults.created().size(), before + 1);
    EXPECT_EQ(own->player(), defaults.last());
    EXPECT_EQ(defaults.last()->sinkView(), own->playerLayerView());
    // The fixture's own factory must stay untouched, which shows that the engine did not come from
    // there.
    EXPECT_TRUE(engines.created().empty());
    // The default factory goes on owning this engine after the test, so it is shut down here and
    // not left with an open in the queue.
    own->stop();
}

// Seconds become microseconds and mebibytes become bytes. For the second row, 1.9999999 s is
// 1999999.9 microseconds and is cut to 1999999, while 3 * 1048576 gives 3145728.
TEST_F(ControllerTest, ConfigValuesConvertToEngineUnits) {
    struct Case {
        double timeout;
        int64_t maxBuffer;
        bool accurate;
        bool autoplay;
        int64_t timeoutUs;
        int64_t bufferBytes;
    } cases[] = {
        {30.0, 10, true, true, 30000000, 10485760},
        {1.9999999, 3, false, false, 1999999, 3145728},  // truncated, not rounded
        {0.0, 0, false, false, 0, 0},                    // a plain configuration
        {0.5, 1, true, false, 500000, 1048576},
    };
    for (const auto& c : cases) {
        auto config = KXPlayerConfig::create();
        config->setTimeout(c.timeout);
        config->setMaxBufferSize(c.maxBuffer);
        config->setEnableAccurateSeek(c.accurate);
        config->setIsAutoplay(c.autoplay);
        // Lets go of the previous round's engine before the next start; in the first round there
        // is none and the call does nothing.
        player->suspend();
        player->playWithModel(modelWithUrl("file:///media/a.mp4"), config);
        auto o = player->options();
        SCOPED_TRACE(c.timeout);
        EXPECT_EQ(o->intValue(OptionCategory::Format, "timeout"), c.timeoutUs);
        EXPECT_EQ(o->intValue(OptionCategory::Player, "max-buffer-size"), c.bufferBytes);
        EXPECT_EQ(o->intValue(OptionCategory::Player, "enable-accurate-seek"), c.accurate ? 1 : 0);
        EXPECT_EQ(engine()->shouldAutoplay(), c.autoplay);
        // No cache folder was set in these configurations, so no cache option may appear.
        EXPECT_FALSE(o->stringValue(OptionCategory::Format, "cache_file_path").has_value());
    }
}

// An empty optional means the option was not set at all, which differs from an empty text or a 0.
// Only a setting that departs from the default may add an option.
TEST_F(ControllerTest, TlsSettingsReachTheEngineAndDefaultToVerifying) {
    struct Case {
        const char* name;
        std::string caFile;
        bool insecure;
        std::optional<std::string> caOption;
        std::optional<int64_t> insecureOption;
    } cases[] = {
        {"default: the system's store, verified", "", false, std::nullopt, std::nullopt},
        {"a private CA", "/etc/kx/ca.pem", false, "/etc/kx/ca.pem", std::nullopt},
        {"the insecure switch", "", true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = KXPlayer::defaultPlayerConfig();
        config->setTlsCAFile(c.caFile);
        config->setAllowsInsecureTLS(c.insecure);
        player->suspend();
        player->playWithModel(modelWithUrl("https://media.test/a.mp4"), config);
        auto o = player->options();
        EXPECT_EQ(o->stringValue(OptionCategory::Format, "ca_file"), c.caOption);
        EXPECT_EQ(o->intValue(OptionCategory::Format, "tls_insecure"), c.insecureOption);
    }
    // The loop changed configurations obtained from this same function, so this also checks that a
    // later call still returns unchanged defaults.
    EXPECT_FALSE(KXPlayer::defaultPlayerConfig()->allowsInsecureTLS());
    EXPECT_TRUE(KXPlayer::defaultPlayerConfig()->tlsCAFile().empty());
}

// The cache file is named after the last part of the path, without the query: a.mp4?token=1 is
// stored as a.mp4 with its map as map/a.mp4.tmp. The engine still gets the full address, query
// included, behind the cache prefix.
TEST_F(ControllerTest, CacheFolderGivesCacheOptionsAndPrefixedUrl) {
    auto config = KXPlayer::defaultPlayerConfig();
    config->setCacheFolderPath("videos");
    player->playWithModel(modelWithUrl("http://media.test/path/a.mp4?token=1"), config);

    ASSERT_TRUE(engine());
    EXPECT_EQ(engine()->url(), std::string(kxe::CacheUrlPrefix) + "http://media.test/path/a.mp4?token=1");
    EXPECT_THAT(historyText(player->options()),
                ElementsAre("player framedrop=1", "format reconnect=1", "format probesize=16384",
                            "player max-buffer-size=10485760", "player enable-accurate-seek=1",
                            "format timeout=30000000",
                            "format cache_file_path=\"" + home() + "/Library/Caches/videos/a.mp4\"",
                            "format cache_map_path=\"" + home() + "/Library/Caches/videos/map/a.mp4.tmp\"",
                            "format parse_cache_map=1", "format auto_save_map=1", "player videotoolbox=1"));
    // The controller creates no folders.
    EXPECT_FALSE(std::filesystem::exists(home() + "/Library"));
}

TEST_F(ControllerTest, CacheNameThatLeavesItsFolderPlaysWithoutCache) {
    kxp::LogCapture log;
    // The names are, in turn, the parent folder, empty, the parent folder written with percent
    // escapes, and one that decodes to a/../../b. In each case the address must reach the engine
    // without the cache prefix.
    for (const std::string url : {"http://media.test/..", "http://media.test/", "http://media.test/x/%2E%2E",
                                  "http://media.test/a%2F..%2F..%2Fb"}) {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setCacheFolderPath("videos");
        player->suspend();
        player->playWithModel(modelWithUrl(url), config);
        SCOPED_TRACE(url);
        ASSERT_TRUE(engine());
        EXPECT_EQ(engine()->url(), url);
        EXPECT_FALSE(player->options()->stringValue(OptionCategory::Format, "cache_file_path").has_value());
    }
    // The capture spans all four addresses, so this shows that the message was logged at least
    // once, not once for each.
    EXPECT_TRUE(log.contains("playing without the disk cache"));
}

// The factory returns null for this one creation. The controller must then hold no engine, list no
// view and subscribe to nothing, and later commands must still be harmless.
TEST_F(ControllerTest, EngineThatCannotBeCreatedLeavesNoEngine) {
    kxp::LogCapture log;
    engines.failNext();
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_TRUE(player->playerViewArray().empty());
    // Zero also covers the application notifications, which a successful start would have added.
    EXPECT_EQ(subscriptions(), 0);
    EXPECT_TRUE(log.contains("could not be created"));
    player->play();
    EXPECT_EQ(player->getDuration(), 0);
}

// ---- renditions ----

TEST_F(ControllerTest, RenditionIndexFollowsTheModel) {
    // The index reads 0 before a model has been given.
    EXPECT_EQ(player->getCurrentResolutionPlayerIndex(), 0);
    player->playWithModel(modelWithRenditions(3, 1));
    EXPECT_EQ(engine()->url(), "http://media.test/r1.mp4");
    EXPECT_EQ(player->getCurrentResolutionPlayerIndex(), 1);

    player->suspend();
    player->switchResolutionPlayerWithIndex(2);
    EXPECT_EQ(engine()->url(), "http://media.test/r2.mp4");
    EXPECT_EQ(player->getCurrentResolutionPlayerIndex(), 2);

    // A single-address model keeps the index it found.
    player->suspend();
    // The index was 2 from the switch above, and a model with one address neither uses nor resets
    // it.
    player->playWithModel(modelWithUrl("http://media.test/single.mp4"));
    EXPECT_EQ(engine()->url(), "http://media.test/single.mp4");
    EXPECT_EQ(player->getCurrentResolutionPlayerIndex(), 2);
}

TEST_F(ControllerTest, OutOfRangeSwitchLogsAndKeepsEngine) {
    player->playWithModel(modelWithRenditions(3, 1));
    // Kept so that the refusal can be checked by identity: the same engine must still be in place,
    // not a new one for the same address.
    auto current = player->player();
    // Three renditions have the indices 0 to 2, so these are the nearest values outside on either
    // side.
    for (int64_t index : {int64_t{-1}, int64_t{3}}) {
        // A capture for each index makes each refusal log its own message.
        kxp::LogCapture log;
        player->switchResolutionPlayerWithIndex(index);
        EXPECT_TRUE(log.contains("index参数不在范围内,index = " + std::to_string(index))) << index;
        EXPECT_EQ(player->player(), current);
        EXPECT_EQ(engines.created().size(), 1u);
        EXPECT_EQ(player->getCurrentResolutionPlayerIndex(), 1);
        EXPECT_EQ(player->playerViewArray().size(), 1u);
    }
}

// A start and a switch choose hardware decoding differently: the start turns it on, while a switch
// follows the stored user default and treats a missing value as off.
TEST_F(ControllerTest, SwitchReadsHardwareDecodingDefault) {
    player->playWithModel(modelWithRenditions(2, 0));
    EXPECT_EQ(player->options()->intValue(OptionCategory::Player, "videotoolbox"), 1);  // a start turns it on

    player->suspend();
    player->switchResolutionPlayerWithIndex(1);
    EXPECT_EQ(player->options()->intValue(OptionCategory::Player, "videotoolbox"), 0);  // absent: off

    // The key has to match the one the controller reads letter for letter, unusual spelling
    // included; any other key would leave the option at 0.
    kxp::UserDefaults::standardUserDefaults().setBool(true, "swicthHWCodecIsOn");
    player->suspend();
    player->switchResolutionPlayerWithIndex(0);
    EXPECT_EQ(player->options()->intValue(OptionCategory::Player, "videotoolbox"), 1);
    // The last entry must be this option, as in the order a normal start produces.
    EXPECT_EQ(player->options()->history().back().key, "videotoolbox");
}

// Views pile up over two switches and are all cleared together. The controller's list runs from
// oldest to newest, while the container runs from bottom to top, so the same three views appear in
// opposite orders.
TEST_F(ControllerTest, TwoQuickSwitchesKeepOldViewsUntilFirstFrameAfterSeek) {
    startRenditions();
    auto first = player->playerLayerView();
    switchTo(1);
    auto second = player->playerLayerView();
    switchTo(2);
    auto third = player->playerLayerView();

    // The view from the middle switch stays listed as well, although its engine was shut down
    // before it could open.
    EXPECT_THAT(player->playerViewArray(), ElementsAre(first, second, third));
    EXPECT_THAT(container->subviews(), ElementsAre(third, second, first));  // the old picture stays on top
    EXPECT_EQ(engines.created()[0]->calls().back(), "stop");  // suspend: shut down, then stop
    EXPECT_TRUE(engines.created()[1]->isShutDown());

    drain();  // the new engine becomes ready; nothing removed yet
    EXPECT_EQ(player->playerViewArray().size(), 3u);
    // The seek is what leads to the first-frame-after-seek report; becoming ready was not enough
    // to remove the older views.
    player->seekTo(4);
    drain();
    EXPECT_THAT(player->playerViewArray(), ElementsAre(third));
    // Checked beside the list above, since a view dropped from the list but left in the container
    // would go on covering the new picture.
    EXPECT_THAT(container->subviews(), ElementsAre(third));
    EXPECT_EQ(first->superview(), nullptr);

    player->seekTo(5);  // a later seek with one view changes nothing
    drain();
    EXPECT_THAT(container->subviews(), ElementsAre(third));
}

TEST_F(ControllerTest, NewStartKeepsShownViewsUntilItsFirstFrameAfterSeek) {
    startRenditions();
    auto first = player->playerLayerView();
    switchTo(1);
    auto second = player->playerLayerView();
    // Has no superview, unlike the two views before it, and that is the difference the new start
    // is expected to act on.
    auto offScreen = kxp::UIView::create(kxp::CGRectZero);
    player->playerViewArray().push_back(offScreen);  // a view nobody shows is not kept
    player->suspend();
    player->playWithModel(modelWithUrl("http://media.test/next.mp4"));
    auto next = player->playerLayerView();
    // Goes below the second view, the lowest one so far, so both older pictures still cover it.
    container->insertSubviewBelow(next, second);
    // The previous item's pictures stay above the new one until it has drawn.
    EXPECT_THAT(player->playerViewArray(), ElementsAre(first, second, next));
    drain();
    // A seek to the start counts as well: the fake reports the first frame after any completed
    // seek, whatever its target.
    player->seekTo(0);
    drain();
    EXPECT_THAT(player->playerViewArray(), ElementsAre(next));
    EXPECT_THAT(container->subviews(), ElementsAre(next));
}

// Unlike suspend, a stop takes the views out of the container at once, including the one left from
// before the switch, with no queue turn or seek needed.
TEST_F(ControllerTest, StopRemovesEveryListedView) {
    startRenditions();
    auto first = player->playerLayerView();
    switchTo(1);
    auto second = player->playerLayerView();
    player->stop();
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_TRUE(player->playerViewArray().empty());
    EXPECT_TRUE(container->subviews().empty());
}

TEST_F(ControllerTest, ModelRefererReachesTheFirstEngineAndEverySwitch) {
    auto model = modelWithRenditions(2, 0);
    // Set on the model before the start, so the controller has to apply it again by itself for the
    // engine made by the switch.
    model->setHederValue("http://site.test/page");
    player->playWithModel(model);
    container->addSubview(player->playerLayerView());
    drain();
    player->suspend();
    player->switchResolutionPlayerWithIndex(1);
    drain();
    // An assertion, because the loop below would prove nothing about the switch if only one engine
    // had been made.
    ASSERT_EQ(engines.created().size(), 2u);
    for (const auto& e : engines.created()) {
        std::vector<std::string> atOpen;
        // Reads the options as they stood when each engine opened; a header set after that moment
        // would not count.
        for (const auto& o : e->optionsAtOpen()) atOpen.push_back(optionText(o));
        EXPECT_THAT(atOpen, ::testing::Contains("format headers=\"referer:http://site.test/page\""));
    }
}

// A first valid rate of 2 gives a value to hold on to. Zero, a negative rate, not-a-number and
// infinity must each leave the engine at 2.
TEST_F(ControllerTest, RatesThatWouldStopTheClockAreIgnored) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    player->setRate(2.0f);
    kxp::LogCapture log;
    for (float bad : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        player->setRate(bad);
        EXPECT_FLOAT_EQ(engine()->playbackRate(), 2.0f) << bad;
    }
    EXPECT_TRUE(log.contains("ignored rate"));
}

// ---- header and hardware flag reach the engine ----

TEST_F(ControllerTest, HeaderAndHardwareFlagSetAfterPrepareReachTheOpen) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    player->changeHeader("http://site.test/page");
    // Confirms the premise: the engine has been prepared but not opened, so the header above is
    // set in time.
    ASSERT_FALSE(engine()->opened());
    drain();
    ASSERT_TRUE(engine()->opened());
    std::vector<std::string> atOpen;
    for (const auto& o : engine()->optionsAtOpen()) atOpen.push_back(optionText(o));
    EXPECT_THAT(atOpen, ::testing::Contains("format headers=\"referer:http://site.test/page\""));
    EXPECT_THAT(atOpen, ::testing::Contains("player videotoolbox=1"));

    // The second spelling of the method writes the same option, replacing the earlier referer and
    // not adding another.
    player->changeHeder("other");
    EXPECT_EQ(player->options()->stringValue(OptionCategory::Format, "headers"), "referer:other");
    // A value that would add a header of its own is refused; the last one stays.
    kxp::LogCapture log;
    // A line break would end the header line and begin a new one. The middle case needs its
    // explicit length of 3, since building the string from the literal alone would stop at the
    // zero byte and leave a harmless "x".
    for (const std::string& bad : {std::string("x\r\nCookie: a=b"), std::string("x\0y", 3), std::string("x\ny")}) {
        player->changeHeader(bad);
        EXPECT_EQ(player->options()->stringValue(OptionCategory::Format, "headers"), "referer:other");
    }
    EXPECT_TRUE(log.contains("referer refused"));
    // Changes the options of an engine that has already opened, so only the stored value is
    // checked here.
    player->enableHWCodec(false);
    EXPECT_EQ(player->options()->intValue(OptionCategory::Player, "videotoolbox"), 0);
}

// ---- notifications to states ----

TEST_F(ControllerTest, LoadStatesMapToReadinessAndBuffering) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    // The open has already reported a load state of its own, so the count and the list start
    // afresh.
    delegate->readyCount = 0;
    delegate->states.clear();
    struct Case {
        int loadState;
        int ready;
        std::vector<KXPlayerState> states;
        const char* log;
    } cases[] = {
        {3, 1, {}, nullptr},
        {4, 0, {KXPlayerStateBuffering}, "LoadStateStalled"},
        {6, 1, {}, nullptr},
        {1, 0, {}, "LoadStatePlayable"},
        {0, 0, {}, "loadStateDidChange: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadState);
        kxp::LogCapture log;
        delegate->readyCount = 0;
        delegate->states.clear();
        engine()->reportLoadState(c.loadState);
        drain();
        EXPECT_EQ(delegate->readyCount, c.ready);
        EXPECT_EQ(delegate->states, c.states);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log));
        }
    }
    // Every report is handled, not only the first.
    delegate->readyCount = 0;
    engine()->reportLoadState(3);
    // Both reports are queued before the drain, so merging them or handling just the first would
    // give 1.
    engine()->reportLoadState(3);
    drain();
    EXPECT_EQ(delegate->readyCount, 2);
}

// A delegate that leaves the optional messages out: the states still change
// and the required message still arrives.
class RequiredOnlyDelegate : public KXPlayerDelegate {
public:
    // The one count kept, as it belongs to a message that this delegate has to implement.
    int progressCount = 0;
    void changeLoadProgress(double, double) override { ++progressCount; }
    void didBuffer(const std::shared_ptr<void>&) override {}
};

TEST_F(ControllerTest, DelegateWithoutTheOptionalMessagesStillWorks) {
    auto plain = std::make_shared<RequiredOnlyDelegate>();
    player->setDelegate(plain);
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    engine()->reportLoadState(4);
    drain();
    // The state is read from the controller, since this delegate does not override the state
    // message.
    EXPECT_EQ(player->state(), KXPlayerStateBuffering);
    engine()->reportLoadState(3);
    drain();
    // Posted straight to the centre and not through the queue, so the state can be checked without
    // a drain.
    kxp::NotificationCenter::defaultCenter().post(kxp::UIApplicationWillResignActiveNotification, nullptr);
    EXPECT_EQ(player->state(), KXPlayerStatePaused);

    player->update();
    EXPECT_EQ(plain->progressCount, 1);
}

// Engine reports change the stored state without a word to the delegate, whereas the application
// leaving and returning does tell it. The status model records the time in the background and
// decides whether returning resumes.
TEST_F(ControllerTest, EnginePlaybackStateWritesStateSilentlyApplicationTellsDelegate) {
    auto status = KXPlayerStatusModel::create();
    player->setPlayerStatusModel(status);
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    delegate->states.clear();

    struct Case {
        int engineState;
        KXPlayerState expected;
    } cases[] = {{2, KXPlayerStatePaused}, {1, KXPlayerStatePlaying}, {0, KXPlayerStateStopped},
                 {3, KXPlayerStateStopped}, {4, KXPlayerStateStopped}, {5, KXPlayerStateStopped},
                 {9, KXPlayerStateStopped}};
    for (const auto& c : cases) {
        engine()->reportPlaybackState(c.engineState);
        drain();
        EXPECT_EQ(player->state(), c.expected) << c.engineState;
    }
    EXPECT_TRUE(delegate->states.empty());
    // The last case left the engine in state 9, which does not count as playing; the isPlaying
    // check further down needs it back in state 1.
    engine()->reportPlaybackState(1);
    drain();

    auto& center = kxp::NotificationCenter::defaultCenter();
    center.post(kxp::UIApplicationWillResignActiveNotification, nullptr);
    EXPECT_EQ(player->state(), KXPlayerStatePaused);
    EXPECT_THAT(delegate->states, ElementsAre(KXPlayerStatePaused));
    EXPECT_TRUE(status->isDidEnterBackground());
    EXPECT_TRUE(player->isPlaying());  // the engine is not paused

    center.post(kxp::UIApplicationDidBecomeActiveNotification, nullptr);
    // The list still holds the pause from before, so returning must have added exactly one entry.
    EXPECT_THAT(delegate->states, ElementsAre(KXPlayerStatePaused, KXPlayerStatePlaying));
    EXPECT_FALSE(status->isDidEnterBackground());

    // Paused by the user: coming back leaves the state alone.
    status->setPauseByUser(true);
    center.post(kxp::UIApplicationWillResignActiveNotification, nullptr);
    center.post(kxp::UIApplicationDidBecomeActiveNotification, nullptr);
    // Stays paused after both notifications, because the pause came from the user and not from the
    // application leaving.
    EXPECT_EQ(player->state(), KXPlayerStatePaused);
    EXPECT_TRUE(status->isPauseByUser());
}

// Finishing normally gives Stopped and an error gives Failed, while a user exit or an unknown
// reason is only logged. The end is marked on the status model only for a normal finish with no
// drag under way.
TEST_F(ControllerTest, FinishReasonsSetStateAndLog) {
    struct Case {
        int reason;
        bool dragged;
        std::vector<KXPlayerState> states;
        const char* log;
        bool playDidEnd;
    } cases[] = {
        {0, false, {KXPlayerStateStopped}, "playbackStateDidChange: 播放完毕: 0", true},
        {0, true, {KXPlayerStateStopped}, "playbackStateDidChange: 播放完毕: 0", false},
        {1, false, {KXPlayerStateFailed}, "playbackStateDidChange: 播放出现错误: 1", false},
        {2, false, {}, "playbackStateDidChange: 用户退出播放: 2", false},
        {7, false, {}, "playbackPlayBackDidFinish: ???: 7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // A fresh status model for each row, as an end marked in the first row would otherwise
        // still be set in the next ones.
        auto status = KXPlayerStatusModel::create();
        status->setDragged(c.dragged);
        player->setPlayerStatusModel(status);
        player->suspend();
        player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
        drain();
        delegate->states.clear();
        kxp::LogCapture log;
        // Sends only the finish report and no playback state change, so the states compared below
        // come from the controller's handling of the finish.
        engine()->finish(c.reason);
        drain();
        EXPECT_EQ(delegate->states, c.states);
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_EQ(status->isPlayDidEnd(), c.playDidEnd);
    }
}

// Says what it read of the controller when it heard of the failure.
class DescriptionDelegate : public RecordingDelegate {
public:
    // Weak, so the delegate does not keep the controller it listens to alive.
    std::weak_ptr<KXPlayer> player;
    std::vector<std::string> said;
    void changePlayerState(KXPlayerState state) override {
        RecordingDelegate::changePlayerState(state);
        // Reads the description inside the callback. If the controller stored the words only after
        // telling the delegate, the old text would be collected here.
        if (auto p = player.lock(); p && state == KXPlayerStateFailed) said.push_back(p->lastErrorDescription());
    }
};

// The description has to be ready when the failure is told, outlive the engine it came from, and
// be emptied by the next start. A normal finish must leave it empty.
TEST_F(ControllerTest, AFailureIsDescribedInWordsBeforeTheDelegateHearsAndUntilTheNextEngine) {
    auto described = std::make_shared<DescriptionDelegate>();
    described->player = player;
    player->setDelegate(described);
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    EXPECT_EQ(player->lastErrorDescription(), "");
    // The detail carries the server's status text; the expected sentence joins it with the
    // engine's address.
    engine()->finish(kxe::FinishReasonPlaybackError, kxe::ErrorCode::IoHttpClientError, "Server returned 404 Not Found");
    drain();
    const std::string words = "The server answered 404 Not Found for http://media.test/a.mp4";
    EXPECT_THAT(described->said, ElementsAre(words));
    player->stop();
    EXPECT_EQ(player->lastErrorDescription(), words) << "the engine is gone, the words stay";

    player->playWithModel(modelWithUrl("http://media.test/b.mp4"));
    drain();
    EXPECT_EQ(player->lastErrorDescription(), "") << "a new item starts with none";
    engine()->finish(kxe::FinishReasonPlaybackEnded);
    drain();
    EXPECT_EQ(player->lastErrorDescription(), "") << "an end is no failure";
}

// The route callback is called directly with a notification built here. Of the three reasons
// tried, only 2 makes the controller call the engine; 3 is logged and 1 leads to no call.
TEST_F(ControllerTest, PreparedReportAndRouteChangesAreHandled) {
    kxp::LogCapture log;
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    EXPECT_TRUE(log.contains("mediaIsPrepareToPlayDidChange"));

    // Makes "pause" the last recorded call, so a "play" at the end can only come from the route
    // change.
    player->pause();
    const size_t before = engine()->calls().size();
    kxp::Notification route{"AVAudioSessionRouteChangeNotification", nullptr, {}};
    route.userInfo.set("AVAudioSessionRouteChangeReasonKey", int64_t{1});
    player->audioRouteChangeListenerCallback(route);
    EXPECT_EQ(engine()->calls().size(), before);
    route.userInfo.set("AVAudioSessionRouteChangeReasonKey", int64_t{3});
    player->audioRouteChangeListenerCallback(route);
    EXPECT_TRUE(log.contains("AVAudioSessionRouteChangeReasonCategoryChange"));
    EXPECT_EQ(engine()->calls().size(), before);
    route.userInfo.set("AVAudioSessionRouteChangeReasonKey", int64_t{2});
    player->audioRouteChangeListenerCallback(route);
    // In AVAudioSession's numbering 2 means that the old device went away, as when headphones are
    // unplugged; the controller is expected to start playback again.
    EXPECT_EQ(engine()->calls().back(), "play");
}

// ---- commands ----

TEST_F(ControllerTest, SeekToTimeCallsHandlerBeforeSeekCompletesAndResumes) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    container->addSubview(player->playerLayerView());
    drain();
    player->pause();
    drain();
    ASSERT_FALSE(player->isPlaying());

    int framesAfterSeek = 0;
    // The block refers to a local counter, so the observer has to be removed before this test
    // returns.
    kxp::NotificationCenter::defaultCenter().addObserver(
        this, kxe::FirstVideoFrameRenderedAfterSeekNotification, nullptr,
        [&](const kxp::Notification&) { ++framesAfterSeek; });
    bool called = false;
    player->seekToTime(7, [&] {
        called = true;
        EXPECT_EQ(framesAfterSeek, 0);  // the seek has not completed
        // The handler runs inside seekToTime, after the engine got the seek and before the play
        // call, so the seek is still the last entry.
        EXPECT_EQ(engine()->calls().back(), "seek(7)");
    });
    EXPECT_TRUE(called);
    // A copy, so that both iterators below belong to one unchanging list. Its last three entries
    // show that the controller itself resumed after the seek.
    auto calls = engine()->calls();
    EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()), ElementsAre("pause", "seek(7)", "play"));
    drain();
    EXPECT_EQ(framesAfterSeek, 1);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->getCurrentPosition(), 7);
    kxp::NotificationCenter::defaultCenter().removeObserver(this);

    player->seekToTime(3);  // no handler
    // Needs no drain: while a seek is waiting, the fake already gives the target as its position.
    EXPECT_EQ(player->getCurrentPosition(), 3);
}

TEST_F(ControllerTest, CommandsAndQueriesReachTheEngine) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    // Replaces the media's figures after the open; the fake reads them on each query, so the
    // checks below see them at once.
    engine()->setMedia(9.75, 3.9);
    engine()->setBufferingProgress(42);
    player->seekTo(5);
    // The whole-second getters cut off the fraction, so 9.75 becomes 9, while duration() keeps it.
    EXPECT_EQ(player->getDuration(), 9);
    EXPECT_DOUBLE_EQ(player->duration(), 9.75);
    EXPECT_EQ(player->getCurrentPosition(), 5);
    // Exact although the engine is playing, because the position stands still while the seek is
    // pending.
    EXPECT_DOUBLE_EQ(player->currentTime(), 5.0);
    EXPECT_DOUBLE_EQ(player->getplayableDuration(), 3.9);
    // 3.9 of 9.75 seconds is a fraction of 0.4; the engine's separate progress figure of 42 below
    // is a percentage and is not derived from it.
    EXPECT_DOUBLE_EQ(player->getThebuffer(), 3.9 / 9.75);
    EXPECT_FLOAT_EQ(player->bufferPercentage(), 42.0f);
    EXPECT_TRUE(player->canPause() && player->canSeekBackward() && player->canSeekForward());

    player->setRate(1.5f);
    EXPECT_FLOAT_EQ(engine()->playbackRate(), 1.5f);
    player->setVolume(3);
    EXPECT_FLOAT_EQ(engine()->playbackVolume(), 3.0f);
    player->setBrightness(0.25f);
    // Brightness goes to the screen and not to the engine, so it is checked there.
    EXPECT_DOUBLE_EQ(kxp::UIScreen::mainScreen().brightness(), 0.25);

    player->update();
    // One update gives one progress message, carrying the fraction first and the buffered seconds
    // second.
    ASSERT_EQ(delegate->progress.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate->progress[0].first, 3.9 / 9.75);
    EXPECT_DOUBLE_EQ(delegate->progress[0].second, 3.9);

    // An unknown duration gives no buffered fraction rather than inf or NaN.
    engine()->setMedia(0.0, 2.0);
    EXPECT_EQ(player->getThebuffer(), 0.0);
}

// Follows one pixel from the engine's frame to the image, which checks both the size and the order
// of the colour bytes.
TEST_F(ControllerTest, ScreenShotTurnsTheFrameIntoAnImage) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    // Set after prepare but before the queue runs, so the open already presents a picture of 4 by
    // 2.
    engine()->setPictureSize(4, 2);
    EXPECT_EQ(player->screenShot(), nullptr);  // nothing on screen before the open

    drain();
    auto image = player->screenShot();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 4);
    EXPECT_EQ(image->pixelHeight(), 2);
    // The last pixel of the last row, so a mistake in width or row length would show. The bytes
    // 20, 40, 80, FF read as a little-endian word give 0xFF804020.
    EXPECT_EQ(image->pixelAt(3, 1), 0xFF804020u);  // the frame's B, G, R, A bytes
}

TEST_F(ControllerTest, WithoutEngineCommandsDoNothingAndQueriesAnswerZero) {
    // The same checks run in three situations that should look alike from outside: before a first
    // start, after a suspend and after a stop.
    auto check = [&] {
        player->play();
        player->pause();
        player->seekTo(3);
        bool called = false;
        player->seekToTime(3, [&] { called = true; });
        // Without an engine there is no seek, so the handler must not be told that one was made.
        EXPECT_FALSE(called);
        player->setRate(2.0f);
        player->setVolume(1);
        player->update();  // the delegate still hears the (zero) progress
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->getDuration(), 0);
        EXPECT_EQ(player->getCurrentPosition(), 0);
        EXPECT_EQ(player->duration(), 0.0);
        EXPECT_EQ(player->currentTime(), 0.0);
        EXPECT_EQ(player->getplayableDuration(), 0.0);
        EXPECT_EQ(player->getThebuffer(), 0.0);
        EXPECT_EQ(player->bufferPercentage(), 0.0f);
        EXPECT_EQ(player->screenShot(), nullptr);
        // Suspending with nothing to suspend must be harmless as well.
        player->suspend();
    };
    check();  // before the first start
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    drain();
    player->suspend();
    // The factory keeps the engine after the controller lets go, so an unchanged number of calls
    // shows that no command still reaches it.
    const size_t calls = engines.created()[0]->calls().size();
    check();  // after suspend
    EXPECT_EQ(engines.created()[0]->calls().size(), calls);
    player->stop();
    check();  // after stop
}

// ---- ending ----

TEST_F(ControllerTest, SuspendKeepsViewAndApplicationSubscriptions) {
    player->playWithModel(modelWithRenditions(2, 0));
    container->addSubview(player->playerLayerView());
    auto view = player->playerLayerView();
    auto old = engine();
    EXPECT_EQ(subscriptions(), 7);  // five engine, two application

    player->suspend();
    // With shutdown first, the fake records the stop but reports nothing, so no user-exited finish
    // reaches observers during a switch.
    EXPECT_THAT(std::vector<std::string>(old->calls().end() - 2, old->calls().end()), ElementsAre("shutdown", "stop"));
    EXPECT_EQ(player->player(), nullptr);
    // The five engine subscriptions go and the two for the application stay, so the controller
    // still hears of it leaving between two engines.
    EXPECT_EQ(subscriptions(), 2);
    EXPECT_EQ(player->playerLayerView(), view);
    EXPECT_EQ(view->superview(), container);
    EXPECT_THAT(player->playerViewArray(), ElementsAre(view));

    // Each switch subscribes the application notifications once, not again.
    player->switchResolutionPlayerWithIndex(1);
    // Two kept plus five new ones; subscribing the application pair again would give 9.
    EXPECT_EQ(subscriptions(), 7);
    drain();
    delegate->states.clear();
    kxp::NotificationCenter::defaultCenter().post(kxp::UIApplicationWillResignActiveNotification, nullptr);
    // One entry exactly, as a doubled subscription would report the pause twice.
    EXPECT_THAT(delegate->states, ElementsAre(KXPlayerStatePaused));
}

// A stop ends everything a suspend keeps: the view, its place in the container and the application
// subscriptions.
TEST_F(ControllerTest, StopDropsEverySubscriptionAndRemovesView) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    container->addSubview(player->playerLayerView());
    auto view = player->playerLayerView();
    auto old = engine();
    drain();

    player->stop();
    // Here the stop comes before the shutdown, the reverse of a suspend. The finish report it
    // queues is still dropped, since the fake looks for a shutdown again at delivery. The rate is
    // recorded with six decimals, the fixed format of std::to_string.
    EXPECT_THAT(std::vector<std::string>(old->calls().end() - 3, old->calls().end()),
                ElementsAre("stop", "setPlaybackRate(0.000000)", "shutdown"));
    EXPECT_EQ(subscriptions(), 0);
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_EQ(player->playerLayerView(), nullptr);
    EXPECT_EQ(view->superview(), nullptr);

    delegate->states.clear();
    kxp::NotificationCenter::defaultCenter().post(kxp::UIApplicationWillResignActiveNotification, nullptr);
    // The application's notification must find no observer, so nothing may be added after the
    // clear above.
    EXPECT_TRUE(delegate->states.empty());
}

// Destroying the controller only removes its subscriptions. The engine is left as it is and, being
// held by the factory, still opens and reports during the drain.
TEST_F(ControllerTest, DestructionUnsubscribesWithoutStoppingEngine) {
    player->playWithModel(modelWithUrl("http://media.test/a.mp4"));
    auto engineRef = engine();
    // Taken while the controller exists; afterwards the address serves only as a key for the count
    // and is not followed.
    const void* key = player.get();
    player.reset();
    EXPECT_EQ(kxp::NotificationCenter::defaultCenter().observationCount(key), 0);
    EXPECT_FALSE(engineRef->called("stop"));
    EXPECT_FALSE(engineRef->called("shutdown"));
    drain();  // the engine's reports find nobody
    kxp::NotificationCenter::defaultCenter().post(kxp::UIApplicationWillResignActiveNotification, nullptr);
    // Nothing was cleared beforehand, so this also shows that the start itself had told the
    // delegate no state.
    EXPECT_TRUE(delegate->states.empty());
}

}  // namespace
