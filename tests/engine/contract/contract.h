#pragma once
// The Player interface's contract, one suite for every implementation (the
// FFmpeg engine and the controller's fake). An implementation supplies a
// Harness and instantiates the suite:
//
//   KX_PLAYER_CONTRACT(FFmpeg, "ffmpeg", [] { return std::make_unique<MyHarness>(); });
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "engine/api/player.h"

namespace kxe::contract {

class Harness {
public:
    virtual ~Harness() = default;
    // A new, idle player for a named item:
    //   "360p"       the 10-second 640x360 H.264+AAC item, a keyframe every 2 s
    //   "not_media"  a file that is no media at all
    //   "stalled"    an address whose open never completes
    // presenting into `sink` (may be null).
    virtual std::shared_ptr<Player> makePlayer(const std::string& item, std::shared_ptr<Options> options,
                                               std::shared_ptr<VideoSink> sink) = 0;
    std::shared_ptr<Player> makePlayer(const std::string& item, std::shared_ptr<Options> options) {
        return makePlayer(item, std::move(options), nullptr);
    }
    // Runs the main loop until the condition holds or `timeout` seconds
    // passed; returns the condition.
    virtual bool runUntil(const std::function<bool()>& condition, double timeout) = 0;
    // Real decoding and a real clock: what only real media can show (seek
    // landing on keyframes, the media clock against the wall clock).
    virtual bool isRealMedia() const = 0;
    // Picture size of an item ("360p": 640x360).
    virtual std::pair<int, int> pictureSize(const std::string& item) const = 0;
};

struct HarnessFactory {
    std::string name;
    std::function<std::unique_ptr<Harness>()> make;
};

inline void PrintTo(const HarnessFactory& f, std::ostream* os) { *os << f.name; }

class PlayerContract : public ::testing::TestWithParam<HarnessFactory> {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<Harness> harness;
};

std::string harnessName(const ::testing::TestParamInfo<HarnessFactory>& info);

}  // namespace kxe::contract

// Expands at namespace scope; the suite is named in its own namespace, as
// INSTANTIATE_TEST_SUITE_P needs a plain name.
#define KX_PLAYER_CONTRACT(Prefix, name, make)                                                      \
    namespace kxe::contract {                                                                       \
    INSTANTIATE_TEST_SUITE_P(Prefix, PlayerContract, ::testing::Values(HarnessFactory{name, make}), \
                             harnessName);                                                          \
    }
