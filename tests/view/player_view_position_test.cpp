// Position memory: where the viewer left an item is kept in the user
// defaults and the next play of it starts there; on the fake engine.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "core/KXPositionMemory.h"
#include "tests/view/player_view_fixture.h"

using namespace kxp;
using kxtest::PlayerViewTest;

namespace {

constexpr const char* kUrl = "http://media.test/film.mp4?token=secret-42";

class PositionMemoryTest : public PlayerViewTest {
protected:
    // A player remembering positions, with the item opened `duration` long.
    void open(const KXPlayerModelPtr& model, double duration, bool remembers = true) {
        auto config = KXPlayer::defaultPlayerConfig();
        config->setRemembersPosition(remembers);
        const double w = window->bounds().width();
        view = KXPlayerView::create(CGRectMake(0, 47, w, w * 9 / 16), model, config, engines.factory());
        page->addSubview(view);
        startAndOpen(model, duration);
    }
    void playTo(double seconds) {
        engine()->setCurrentPlaybackTime(seconds);
        clock.runPending();
    }
    void leave() {
        view->destroyVideo();
        view.reset();
        clock.runPending();
    }
    // What a new process would read.
    static void restart() { UserDefaults::standardUserDefaults().reloadFromDisk(); }
    bool seeked(int64_t seconds) const { return engine()->called("seek(" + std::to_string(seconds) + ")"); }
};

TEST_F(PositionMemoryTest, TheNextPlayStartsWhereTheViewerLeft) {
    open(modelWithUrl(kUrl), 300);
    playTo(42.6);
    leave();
    restart();
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey(kUrl), 42.6);

    open(modelWithUrl(kUrl), 300);
    EXPECT_TRUE(seeked(42)) << "the controller seeks in whole seconds";
    EXPECT_EQ(toastText(), "继续播放 00:42");
    // The address may carry a token: the file knows the item by a digest only.
    std::ifstream file(UserDefaults::standardUserDefaults().path());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().find("secret"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("media.test"), std::string::npos);
}

// Each row leaves an item at `leftAt` and opens it again.
TEST_F(PositionMemoryTest, WhatIsKeptAndWhatStartsFromTheBeginning) {
    struct Case {
        const char* name;
        double duration, leftAt;
        bool remembers;
        double startPlayTime;
        int64_t resumedAt;  // -1: no resume seek
    } cases[] = {
        {"mid-way", 300, 120, true, 0, 120},
        {"near the end", 300, 295, true, 0, -1},
        {"a twentieth of a short item from its end", 10, 9.6, true, 0, -1},
        {"in the first second", 300, 0.5, true, 0, -1},
        {"the host's start time wins", 300, 120, true, 30, -1},
        {"off", 300, 120, false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KXPositionMemory::clear();
        open(modelWithUrl(kUrl), c.duration, c.remembers);
        playTo(c.leftAt);
        leave();
        auto again = modelWithUrl(kUrl);
        again->setStartPlayTime(c.startPlayTime);
        open(again, c.duration, c.remembers);
        if (c.resumedAt >= 0) {
            EXPECT_TRUE(seeked(c.resumedAt));
        } else {
            EXPECT_EQ(toastText().find("继续播放"), std::string::npos);
            EXPECT_FALSE(seeked(static_cast<int64_t>(c.leftAt)) && c.leftAt >= 1) << "no seek to where it was left";
        }
        leave();
    }
}

TEST_F(PositionMemoryTest, LeavingBeforeReadyOrAfterTheEnd) {
    KXPositionMemory::setPosition(80, 300, kUrl);
    // Opened and left before the engine was ready: the kept position stays.
    auto config = KXPlayer::defaultPlayerConfig();
    config->setRemembersPosition(true);
    view = KXPlayerView::create(CGRectMake(0, 47, 390, 219), modelWithUrl(kUrl), config, engines.factory());
    view->playWithModel(view->playerModel());
    leave();
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey(kUrl), 80);
    // A rendition switch in flight: kept where the old rendition was.
    auto renditions = modelWithRenditions(2, 0);
    open(renditions, 300);
    playTo(150);
    view->playResolutionVideoWithVideoIndex(1);
    leave();
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey(renditions->videoURL()), 150);
    // Watched to the end: forgotten, even if the viewer stays on it.
    open(modelWithUrl(kUrl), 300);
    EXPECT_TRUE(seeked(80));
    engine()->finish(kxe::FinishReasonPlaybackEnded);
    clock.runPending();
    EXPECT_EQ(KXPositionMemory::positionForKey(kUrl), 0);
    leave();
    EXPECT_EQ(KXPositionMemory::positionForKey(kUrl), 0);
    // A failed item keeps what was kept before it.
    KXPositionMemory::setPosition(60, 300, kUrl);
    open(modelWithUrl(kUrl), 300);
    engine()->finish(kxe::FinishReasonPlaybackError, kxe::ErrorCode::IoNetworkUnreachable, "lost");
    clock.runPending();
    leave();
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey(kUrl), 60);
}

TEST_F(PositionMemoryTest, TheBackgroundKeepsThePositionOnTheWay) {
    open(modelWithUrl(kUrl), 300);
    playTo(77);
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification, nullptr);
    restart();  // as if the application never came back
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey(kUrl), 77);
}

TEST_F(PositionMemoryTest, TheHostsIdentifierNamesTheItem) {
    auto first = modelWithUrl("http://cdn-a.test/ep1.mp4");
    first->setItemIdentifier("episode-1");
    open(first, 300);
    playTo(64);
    leave();
    auto moved = modelWithUrl("http://cdn-b.test/ep1.mp4");  // the same episode from elsewhere
    moved->setItemIdentifier("episode-1");
    open(moved, 300);
    EXPECT_TRUE(seeked(64));
    leave();
    EXPECT_EQ(KXPositionMemory::positionForKey("http://cdn-a.test/ep1.mp4"), 0);
}

TEST_F(PositionMemoryTest, TheStoreIsBoundedAndCanBeCleared) {
    for (int i = 0; i < 5; ++i) KXPositionMemory::setPosition(10 + i, 300, "item" + std::to_string(i), 3);
    KXPositionMemory::setPosition(50, 300, "item2", 3);  // left again: the most recent now
    KXPositionMemory::setPosition(20, 300, "item5", 3);
    restart();
    EXPECT_EQ(KXPositionMemory::positionForKey("item0"), 0);
    EXPECT_EQ(KXPositionMemory::positionForKey("item3"), 0) << "the oldest gives way";
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey("item2"), 50);
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey("item4"), 14);
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey("item5"), 20);
    KXPositionMemory::clear();
    restart();
    EXPECT_EQ(KXPositionMemory::positionForKey("item2"), 0);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(KXPositionMemory::kDefaultsKey), "");
}

TEST_F(PositionMemoryTest, ADamagedStoreIsForgottenAndRebuilt) {
    UserDefaults::standardUserDefaults().setString("not a position\n", KXPositionMemory::kDefaultsKey);
    EXPECT_EQ(KXPositionMemory::positionForKey(kUrl), 0);
    EXPECT_TRUE(log.contains("KXPositionMemory: the kept positions are damaged; they are forgotten"));
    KXPositionMemory::setPosition(33, 300, kUrl);
    restart();
    EXPECT_DOUBLE_EQ(KXPositionMemory::positionForKey(kUrl), 33);
}

}  // namespace
