#pragma once
// A host delegate that counts the controller's "ready to play".
#include <memory>

#include "core/KXPlayer.h"

namespace kxtest {

class ReadyCounter : public KXPlayerDelegate {
public:
    int ready = 0;
    void changeLoadProgress(double, double) override {}
    void didBuffer(const std::shared_ptr<void>&) override {}
    void playerReadyToPlay() override { ++ready; }
};

}  // namespace kxtest
