// The engine's contract suite run against the fake, so that what the
// controller's tests rely on is what the real engine does.
#include <memory>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/screen.h"
#include "tests/core/fake_engine.h"
#include "tests/engine/contract/contract.h"
#include "tests/support/ui_state.h"

namespace {

using kxtest::FakePlayer;

// Time is the manual clock, moved in small steps while waiting.
class FakeHarness : public kxe::contract::Harness {
public:
    // A fresh manual clock gives each harness its own time, and leftover interface state is
    // cleared before a player is made.
    FakeHarness() {
        kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>());
        kxp::resetUIState();
    }
    ~FakeHarness() override { kxp::RunLoop::main().reset(std::make_shared<kxp::ManualClock>()); }

    // The item's name selects how the open ends; other names open normally.
    std::shared_ptr<kxe::Player> makePlayer(const std::string& item, std::shared_ptr<kxe::Options> options,
                                            std::shared_ptr<kxe::VideoSink> sink) override {
        auto p = std::make_shared<FakePlayer>(item, std::move(options), std::move(sink));
        if (item == "not_media") p->setOpenOutcome(FakePlayer::OpenOutcome::NotMedia);
        if (item == "stalled") p->setOpenOutcome(FakePlayer::OpenOutcome::Stalls);
        return p;
    }

    // Works in the loop's own time, so nothing really waits. The condition is tested at least
    // once, even with a timeout of 0.
    bool runUntil(const std::function<bool()>& condition, double timeout) override {
        auto& loop = kxp::RunLoop::main();
        const double end = loop.now() + timeout;
        for (;;) {
            // A task may queue another, so this runs until nothing is ready; only then is the
            // condition tested and the clock moved by 10 ms.
            while (loop.runOnce(0.0)) {
            }
            if (condition()) return true;
            if (loop.now() >= end) return false;
            loop.advance(0.01);
        }
    }

    bool isRealMedia() const override { return false; }
    // Must match the default picture size in FakePlayer, as makePlayer sets none.
    std::pair<int, int> pictureSize(const std::string&) const override { return {640, 360}; }
};

}  // namespace

KX_PLAYER_CONTRACT(Fake, "fake", [] { return std::unique_ptr<kxe::contract::Harness>(std::make_unique<FakeHarness>()); })
