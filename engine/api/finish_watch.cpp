/*
 * Records the reason and error carried by a player's finish notification, observing from
 * construction to destruction.
 */
#include "engine/api/finish_watch.h"

#include "platform/foundation/notification_center.h"

namespace kxe {

FinishWatch::FinishWatch(const Player* player) {
    kxp::NotificationCenter::defaultCenter().addObserver(
        this, PlaybackDidFinishNotification, player, [this](const kxp::Notification& n) {
            finished_ = true;
            reason_ = static_cast<FinishReason>(n.userInfo.integerForKey(PlaybackDidFinishReasonUserInfoKey));
            error_ = static_cast<ErrorCode>(n.userInfo.integerForKey(PlaybackDidFinishErrorUserInfoKey));
        });
}

// The observer's callback writes through this, so it has to be gone before the members are.
FinishWatch::~FinishWatch() { kxp::NotificationCenter::defaultCenter().removeObserver(this); }

}  // namespace kxe
