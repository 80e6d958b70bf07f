/*
 * Holds one process-wide audio category and active flag, and posts a notification on route
 * changes. A new category is stored before the notification goes out, so an observer that reads
 * the session back sees the new value.
 */
#include "platform/services/audio_session.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace kxp {

// Allocated once and not deleted, so the session still exists while other static objects are
// destroyed at exit.
AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession* s = new AVAudioSession();
    return *s;
}

bool AVAudioSession::setCategory(const std::string& category, NSErrorPtr* error) {
    KXP_ASSERT_MAIN_THREAD();
    if (category != AVAudioSessionCategoryAmbient && category != AVAudioSessionCategorySoloAmbient &&
        category != AVAudioSessionCategoryPlayback) {
        if (error) *error = makeError(AVAudioSessionErrorDomain, 1, "Unknown audio session category.");
        return false;
    }
    // Asking for the category already held succeeds but posts nothing.
    if (category == category_) return true;
    category_ = category;
    routeChanged(AVAudioSessionRouteChangeReasonCategoryChange);
    return true;
}

bool AVAudioSession::setActive(bool active, NSErrorPtr*) {
    active_ = active;
    return true;
}

void AVAudioSession::routeChanged(AVAudioSessionRouteChangeReason reason) {
    KXP_ASSERT_MAIN_THREAD();
    NotificationCenter::defaultCenter().post(AVAudioSessionRouteChangeNotification, this,
                                             Dictionary{{AVAudioSessionRouteChangeReasonKey, int64_t(reason)}});
}

void AVAudioSession::reset() {
    category_ = AVAudioSessionCategorySoloAmbient;
    active_ = false;
}

}  // namespace kxp
