#pragma once
// AVAudioSession: the audio category the application asks for, and the
// route-change notification (posted on the main thread when the backend
// sees the output device change).
#include <string>

#include "platform/services/ns_error.h"

namespace kxp {

inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr const char* AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
inline constexpr const char* AVAudioSessionErrorDomain = "AVAudioSessionErrorDomain";

enum AVAudioSessionRouteChangeReason : int64_t {
    AVAudioSessionRouteChangeReasonUnknown = 0,
    AVAudioSessionRouteChangeReasonNewDeviceAvailable = 1,
    AVAudioSessionRouteChangeReasonOldDeviceUnavailable = 2,
    AVAudioSessionRouteChangeReasonCategoryChange = 3,
};

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    // One of the categories above; another text is refused (false, error set).
    bool setCategory(const std::string& category, NSErrorPtr* error = nullptr);
    std::string category() const { return category_; }
    bool setActive(bool active, NSErrorPtr* error = nullptr);
    bool isActive() const { return active_; }

    // The backend: the output device changed. Posts the notification with
    // the reason under AVAudioSessionRouteChangeReasonKey (main thread).
    void routeChanged(AVAudioSessionRouteChangeReason reason);

    void reset();  // tests

private:
    AVAudioSession() = default;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    bool active_ = false;
};

}  // namespace kxp
