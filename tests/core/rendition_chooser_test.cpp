// Automatic rendition's choice: the throughput averages, then a table of
// links, buffers and switch times (the clock is the `now` each case gives).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/KXRenditionChooser.h"

namespace {

// The demo's three renditions, highest first, video and sound together.
const std::vector<int64_t> kRates = {4'128'000, 2'128'000, 728'000};
constexpr int64_t k1080 = 0, k720 = 1, k360 = 2;

// `seconds` of reading at `bitsPerSecond`, in one-second samples.
void feed(KXRenditionChooser& c, double bitsPerSecond, int seconds) {
    for (int i = 0; i < seconds; ++i) c.addSample(static_cast<int64_t>(bitsPerSecond / 8), 1.0);
}

TEST(RenditionChooser, ASteadyLinkIsMeasuredAtItsRate) {
    KXRenditionChooser c;
    EXPECT_EQ(c.throughput(), 0) << "nothing read yet";
    c.addSample(100'000, 0.1);
    EXPECT_EQ(c.throughput(), 0) << "too little read to believe";
    feed(c, 2e6, 10);
    EXPECT_NEAR(c.throughput(), 2e6, 0.16e6 / 10) << "a short fast read weighs little";
    c.forgetThroughput();
    feed(c, 3e6, 4);
    EXPECT_NEAR(c.throughput(), 3e6, 1);
    // A read the size of what a buffer holds says nothing of the link.
    c.addSample(1000, 0.000001);
    EXPECT_NEAR(c.throughput(), 3e6, 1);
    // A stall brings nothing for a long wait: that is news.
    for (int i = 0; i < 2; ++i) c.addSample(0, 1.0);
    EXPECT_LT(c.throughput(), 1.5e6);
}

TEST(RenditionChooser, ADropIsBelievedSoonerThanARise) {
    KXRenditionChooser down, up;
    feed(down, 8e6, 30);
    feed(down, 1e6, 3);
    feed(up, 1e6, 30);
    feed(up, 8e6, 3);
    EXPECT_LT(down.throughput(), 3.6e6);
    EXPECT_LT(up.throughput(), 4.5e6);
    EXPECT_LT(down.throughput() - 1e6, 8e6 - up.throughput()) << "down " << down.throughput() << " up " << up.throughput();
    feed(up, 8e6, 30);
    EXPECT_GT(up.throughput(), 7.9e6) << "a rise that holds is believed";
}

struct Case {
    std::string name;
    double link;                      // bits a second, measured over 20 s; 0: nothing measured
    std::optional<double> lastSwitch;  // seconds on the clock
    double now;
    double buffered;
    int64_t current;
    int64_t expected;
    std::vector<int64_t> rates = kRates;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenditionChoice : public ::testing::TestWithParam<Case> {};

TEST_P(RenditionChoice, Chooses) {
    const Case& k = GetParam();
    KXRenditionChooser c;
    feed(c, k.link, 20);
    if (k.lastSwitch) c.noteSwitch(*k.lastSwitch);
    EXPECT_EQ(c.choose(k.rates, k.current, k.buffered, k.now), k.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenditionChoice,
    ::testing::Values(
        Case{"NothingMeasuredKeepsTheOnePlaying", 0, std::nullopt, 100, 10, k720, k720},
        Case{"EightMegabitsCarry1080p", 8e6, std::nullopt, 100, 10, k360, k1080},
        Case{"ThreeMegabitsCarry720p", 3e6, std::nullopt, 100, 10, k360, k720},
        Case{"OneMegabitGoesDownTo360pAtOnce", 1e6, 97, 100, 10, k1080, k360},
        Case{"NoUpSwitchWithinTenSecondsOfASwitch", 8e6, 91, 100, 10, k360, k360},
        Case{"UpTenSecondsAfterASwitch", 8e6, 90, 100, 10, k360, k1080},
        Case{"NoUpSwitchOnALowBuffer", 8e6, std::nullopt, 100, 3, k360, k360},
        // 720p needs 2.66 Mb/s to be chosen, but 2.4 still carries it.
        Case{"ALinkThatStillCarriesTheOnePlayingKeepsIt", 2.4e6, std::nullopt, 100, 10, k720, k720},
        Case{"ALowBufferGoesDownAtOnce", 2.4e6, 97, 100, 3, k720, k360},
        Case{"NeverTwoSwitchesWithinTwoSeconds", 1e6, 99, 100, 1, k1080, k1080},
        Case{"NothingFitsTheLowestPlays", 0.3e6, std::nullopt, 100, 1, k720, k360},
        Case{"AnUnknownRateIsNeverChosen", 8e6, std::nullopt, 100, 10, k360, k720, {0, 2'128'000, 728'000}},
        Case{"PlayingAnUnknownRateMovesToOneThatFits", 3e6, std::nullopt, 100, 10, 0, k720,
             {0, 2'128'000, 728'000}},
        Case{"NoRateKnownKeepsTheOnePlaying", 8e6, std::nullopt, 100, 10, 1, 1, {0, 0}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
