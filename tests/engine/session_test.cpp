// The session state on its own: when the item ends, what the end reports,
// and that every event is raised with the session's lock released.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ffmpeg/playback/session.h"

namespace kxe::ff {
namespace {

// Calls a Session directly through start, seek, stream end, failed read and stop, and records what
// its events report. The fixture starts it and marks it prepared, so each test begins with a
// playing item at serial 0. A seek takes two steps: requestSeek holds the target, then beginSeek
// hands it out in a ticket and advances the epoch. From then on checkEnded accepts only the new
// serial.
struct Finish {
    FinishReason reason;
    ErrorCode error;
};

struct SessionFixture : ::testing::Test {
    // Declared before the session, which is constructed from it; beginSeek advances this same
    // object.
    Epoch epoch;
    Session session{epoch, "file:///item.mp4"};
    std::vector<Finish> finishes;
    std::vector<PlaybackState> statesHeard;

    void SetUp() override {
        Playback::Events events;
        // Each asks the session back: under the session's lock this would deadlock.
        events.finished = [this](FinishReason r, ErrorCode e) {
            finishes.push_back({r, e});
            statesHeard.push_back(session.playbackState());
        };
        events.playbackStateChanged = [this] { statesHeard.push_back(session.playbackState()); };
        session.setEvents(std::move(events));
        session.setBufferGauge([] { return LoadStateMachine::Buffer{}; });
        // Starts out false so that the check below proves start set it.
        bool playing = false;
        ASSERT_TRUE(session.start(true, playing));
        EXPECT_TRUE(playing);
        session.markPrepared();
    }
};

TEST_F(SessionFixture, TheItemEndsOnceEveryStreamHasPlayedOutTheCurrentSerial) {
    session.checkEnded(0, false);
    EXPECT_TRUE(finishes.empty()) << "the other stream still plays";

    ASSERT_TRUE(session.requestSeek(3.0, 1.0));
    session.checkEnded(0, true);
    EXPECT_TRUE(finishes.empty()) << "a seek waits";
    EXPECT_EQ(session.heldTime(), std::optional<double>(3.0));

    const Session::SeekTicket seek = session.beginSeek();
    EXPECT_EQ(seek.serial, 1);
    EXPECT_EQ(epoch.current(), 1);
    // Serial 0 is now out of date, so a late report from before the seek cannot end the item at
    // its new position.
    session.checkEnded(0, true);
    EXPECT_TRUE(finishes.empty()) << "the end of the serial before the seek";

    session.checkEnded(1, true);
    // Repeated on purpose: the second report must not add another finish.
    session.checkEnded(1, true);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].reason, FinishReasonPlaybackEnded);
    EXPECT_EQ(finishes[0].error, ErrorCode::None);
    EXPECT_EQ(session.playbackState(), PlaybackStateStopped);
    EXPECT_EQ(statesHeard.back(), PlaybackStateStopped);

    EXPECT_TRUE(session.stop());
    EXPECT_EQ(finishes.size(), 1u) << "stop after the end says nothing more";
}

TEST_F(SessionFixture, AFailedReadPlaysOutAndThenEndsWithItsError) {
    // The error is only kept here; the finish waits for checkEnded, so what was already read can
    // still play.
    session.inputEnded(true, ErrorCode::IoUnspecified, "cut off");
    EXPECT_TRUE(finishes.empty());
    session.checkEnded(0, true);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].reason, FinishReasonPlaybackError);
    EXPECT_EQ(finishes[0].error, ErrorCode::IoUnspecified);
    EXPECT_EQ(session.lastError(), ErrorCode::IoUnspecified);
    EXPECT_FALSE(session.requestSeek(1.0, 0.0)) << "an item that failed does not seek";
}

TEST_F(SessionFixture, StopTellsTheUserExitOnceAndAnAccurateTargetBelongsToItsSeek) {
    ASSERT_TRUE(session.requestSeek(2.5, 0.0));
    const Session::SeekTicket seek = session.beginSeek();
    session.setAccurateTarget(seek.target, seek.serial);
    EXPECT_EQ(session.accurateTarget(seek.serial), 2.5);
    // Serial 0 has no target, and NaN equals nothing, itself included, hence isnan.
    EXPECT_TRUE(std::isnan(session.accurateTarget(seek.serial - 1)));

    EXPECT_TRUE(session.stop());
    // The first stop returned true and raised the finish; this one returns false and raises none.
    EXPECT_FALSE(session.stop());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].reason, FinishReasonUserExited);
    EXPECT_FALSE(session.play());
}

}  // namespace
}  // namespace kxe::ff
