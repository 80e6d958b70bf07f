#pragma once
// Every image key the player's views load. Keys under the resource folder
// resolve against the bundle of the loading class; the two bare keys are
// the host application's own images, looked up in its main bundle.

namespace KXImageKey {

inline constexpr const char* kBundleFolder = "KXPlayerImage.bundle/";

inline constexpr const char* kBack = "KXPlayerImage.bundle/btn_播放页_返回";
inline constexpr const char* kPlay = "KXPlayerImage.bundle/btn_播放";
inline constexpr const char* kPause = "KXPlayerImage.bundle/btn_暂停";
inline constexpr const char* kFullScreen = "KXPlayerImage.bundle/maximize_2";
inline constexpr const char* kFloating = "KXPlayerImage.bundle/routing_table";
inline constexpr const char* kScreenshots = "KXPlayerImage.bundle/screenshots";
inline constexpr const char* kLockNormal = "KXPlayerImage.bundle/locknormor";
inline constexpr const char* kLockSelected = "KXPlayerImage.bundle/locksele";
inline constexpr const char* kMore = "KXPlayerImage.bundle/moreandmore";
inline constexpr const char* kSliderThumb = "KXPlayerImage.bundle/videoSlider";
inline constexpr const char* kFloatingClose = "KXPlayerImage.bundle/flaltbackimage";
inline constexpr const char* kBrightnessPicture = "KXPlayerImage.bundle/HxPlayer_brightness";
inline constexpr const char* kBrightness = "KXPlayerImage.bundle/leftbrightnessimage";
inline constexpr const char* kBrightnessHighlighted = "KXPlayerImage.bundle/brighthight";
inline constexpr const char* kVolumeLow = "KXPlayerImage.bundle/leftvoiceimage";
inline constexpr const char* kVolumeHigh = "KXPlayerImage.bundle/rightvoiceimage";
inline constexpr const char* kVolumeLowHighlighted = "KXPlayerImage.bundle/leftvoicehight";
inline constexpr const char* kVolumeHighHighlighted = "KXPlayerImage.bundle/rightvoicehight";

// The host application's large play/pause pictures (main bundle).
inline constexpr const char* kAppPlay = "btn_play";
inline constexpr const char* kAppStop = "btn_stop";

// Every key in the resource folder, for the artwork generator and the tests.
inline constexpr const char* kBundleKeys[] = {
    kBack, kPlay, kPause, kFullScreen, kFloating, kScreenshots, kLockNormal, kLockSelected, kMore,
    kSliderThumb, kFloatingClose, kBrightnessPicture, kBrightness, kBrightnessHighlighted, kVolumeLow,
    kVolumeHigh, kVolumeLowHighlighted, kVolumeHighHighlighted,
};

}  // namespace KXImageKey
