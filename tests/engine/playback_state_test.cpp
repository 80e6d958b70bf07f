// The load and playback state machine, on its own: a table of fact
// sequences and the states they must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/player.h"
#include "engine/ffmpeg/playback_state.h"

namespace kxe::ff {
namespace {

// Feeds fixed facts to playbackStateFor and LoadStateMachine and compares what comes back, without
// a decoder or a file. The playback state is asked for in one call with all six flags, so each row
// stands alone. The load state depends on what went before, so each case gets a fresh machine and
// its steps run in order. A step reports its fact first, through firstFrameDecoded or starved, and
// then calls update, whose result must equal the wanted bits exactly.
TEST(PlaybackState, FollowsPreparedSeekingPausedAndTheEnd) {
    struct Case {
        PlaybackFacts facts;
        int want;
    };
    const std::vector<Case> cases = {
        {{false, false, false, false, true, false}, PlaybackStateStopped},  // not prepared yet
        {{true, false, false, false, true, false}, PlaybackStatePlaying},
        {{true, false, false, false, true, true}, PlaybackStatePaused},
        {{true, false, false, true, true, true}, PlaybackStateSeekingForward},  // a seek outranks the pause
        {{true, false, false, true, false, false}, PlaybackStateSeekingBackward},
        {{true, true, false, true, true, false}, PlaybackStateStopped},  // the end outranks a seek
        {{true, false, true, false, true, false}, PlaybackStateStopped},
        {{false, false, false, true, true, false}, PlaybackStateStopped},  // a seek before prepared
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(playbackStateFor(cases[i].facts), cases[i].want);
    }
}

// One step: a fact, then the buffer as it is, and the bits that must follow.
struct Step {
    // The two starved kinds differ only in the playing flag passed to starved; Buffer reports no
    // fact and goes straight to update.
    enum Kind { Buffer, FirstFrame, StarvedPlaying, StarvedPaused } kind;
    LoadStateMachine::Buffer buffer;
    int want;
};
constexpr int P = LoadStatePlayable, T = LoadStatePlaythroughOK, S = LoadStateStalled;
LoadStateMachine::Buffer ahead(double s) { return {s, false, false}; }
// Zero seconds here and half a second in fullBudget are both below the two that play-through
// needs, so only the flag can bring it.
LoadStateMachine::Buffer atEnd() { return {0.0, true, false}; }
LoadStateMachine::Buffer fullBudget() { return {0.5, false, true}; }

TEST(LoadState, FollowsTheFirstFrameTheBufferAndStalls) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Two seconds are needed to gain play-through, not to keep it. In the stall case 1 s leaves P
    // | S, 2.5 s turns it into P | T, and a later 0.5 s changes nothing.
    const std::vector<Case> cases = {
        {"nothing decoded yet, however much is buffered",
         {{Step::Buffer, ahead(5), 0}, {Step::StarvedPlaying, ahead(0), 0}}},
        {"playable at the first frame, play-through with two seconds ahead",
         {{Step::FirstFrame, ahead(1), P}, {Step::Buffer, ahead(1.99), P}, {Step::Buffer, ahead(2), P | T}}},
        {"play-through is kept while the buffer runs low",
         {{Step::FirstFrame, ahead(3), P | T}, {Step::Buffer, ahead(0.1), P | T}}},
        {"the input's end or a full budget count as enough",
         {{Step::FirstFrame, atEnd(), P | T}}},
        {"a full budget with little ahead",
         {{Step::FirstFrame, fullBudget(), P | T}}},
        {"a stall drops play-through until enough is buffered again",
         {{Step::FirstFrame, ahead(3), P | T},
          {Step::StarvedPlaying, ahead(0), P | S},
          {Step::Buffer, ahead(1), P | S},
          {Step::Buffer, ahead(2.5), P | T},
          {Step::Buffer, ahead(0.5), P | T}}},
        {"an empty queue while paused is no stall",
         {{Step::FirstFrame, ahead(3), P | T}, {Step::StarvedPaused, ahead(0), P | T}}},
        {"the end clears a stall",
         {{Step::FirstFrame, ahead(3), P | T}, {Step::StarvedPlaying, ahead(0), P | S}, {Step::Buffer, atEnd(), P | T}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadStateMachine m;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            if (s.kind == Step::FirstFrame) m.firstFrameDecoded();
            if (s.kind == Step::StarvedPlaying) m.starved(true, s.buffer.eof);
            // Only the paused step checks the result of starved here, because the playing steps
            // include one before the first frame, where no stall begins.
            if (s.kind == Step::StarvedPaused) {
                EXPECT_FALSE(m.starved(false, s.buffer.eof));
            }
            EXPECT_EQ(m.update(s.buffer), s.want);
        }
    }
}

TEST(LoadState, AStallStartsOnceAndNeverAtTheEnd) {
    LoadStateMachine m;
    EXPECT_FALSE(m.starved(true, false));  // nothing decoded yet
    m.firstFrameDecoded();
    // This has to come before the stall begins: afterwards starved returns false anyway, and the
    // end-of-input case would prove nothing.
    EXPECT_FALSE(m.starved(true, true));
    EXPECT_TRUE(m.starved(true, false));
    EXPECT_FALSE(m.starved(true, false));  // already stalled
    EXPECT_TRUE(m.stalled());
}

TEST(LoadState, PercentIsOfThePlayThroughSpan) {
    EXPECT_EQ(LoadStateMachine::percent(ahead(0)), 0);
    EXPECT_EQ(LoadStateMachine::percent(ahead(1)), 50);
    // Nine seconds of a two-second span would be 450 percent, so the result is capped.
    EXPECT_EQ(LoadStateMachine::percent(ahead(9)), 100);
    EXPECT_EQ(LoadStateMachine::percent(atEnd()), 100);
    EXPECT_EQ(LoadStateMachine::percent(fullBudget()), 100);
}

}  // namespace
}  // namespace kxe::ff
