#pragma once
// Follows one player's finish notification for as long as it lives, for
// programs that play an engine bare (the engine bench, kxplay). Main thread.
#include "engine/api/error.h"
#include "engine/api/player.h"

namespace kxe {

class FinishWatch {
public:
    explicit FinishWatch(const Player* player);
    ~FinishWatch();
    FinishWatch(const FinishWatch&) = delete;
    FinishWatch& operator=(const FinishWatch&) = delete;

    bool finished() const { return finished_; }
    // Finished on an error; error() names it.
    bool failed() const { return finished_ && reason_ == FinishReasonPlaybackError; }
    FinishReason reason() const { return reason_; }
    ErrorCode error() const { return error_; }

private:
    bool finished_ = false;
    FinishReason reason_ = FinishReasonPlaybackEnded;
    ErrorCode error_ = ErrorCode::None;
};

}  // namespace kxe
