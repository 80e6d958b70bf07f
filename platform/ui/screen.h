#pragma once
// UIScreen, UIDevice and the device profile that the host picks.
#include <string>

#include "platform/foundation/observable.h"
#include "platform/ui/geometry.h"

namespace kxp {

// UIInterfaceOrientationMask: one bit per orientation (1 << UIInterfaceOrientation).
enum UIInterfaceOrientationMask : unsigned {
    UIInterfaceOrientationMaskPortrait = 1u << 1,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
    UIInterfaceOrientationMaskLandscapeRight = 1u << 3,
    UIInterfaceOrientationMaskLandscapeLeft = 1u << 4,
    UIInterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
    UIInterfaceOrientationMaskAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    UIInterfaceOrientationMaskAllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

// What kind of phone the screen stands for. Sizes are in points, portrait.
struct DeviceProfile {
    std::string name = "phone";
    CGSize portraitSize{390, 844};
    double scale = 2.0;
    UIEdgeInsets portraitSafeArea{47, 0, 34, 0};
    UIEdgeInsets landscapeSafeArea{0, 47, 21, 47};
    // The device answers "setOrientation:" (a forced orientation works).
    bool supportsForcedOrientation = true;
    // The interface orientations the screen turns to; a phone does not turn
    // upside down.
    unsigned supportedOrientations = UIInterfaceOrientationMaskAllButUpsideDown;

    // Whether the screen turns when the device takes this UIDeviceOrientation
    // (portrait, upside down or a landscape, and in the mask).
    bool rotatesTo(int deviceOrientation) const;

    static DeviceProfile phone();            // the default above
    static DeviceProfile phoneWithoutInsets();  // same size, no safe-area insets
};

// Sets the profile; the screen, device and windows start over from portrait.
void setDeviceProfile(const DeviceProfile& profile);
const DeviceProfile& deviceProfile();

// UIDeviceOrientation values.
enum UIDeviceOrientation : int {
    UIDeviceOrientationUnknown = 0,
    UIDeviceOrientationPortrait = 1,
    UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3,
    UIDeviceOrientationLandscapeRight = 4,
    UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};
// UIInterfaceOrientation values (landscape left and right swap with the device's).
enum UIInterfaceOrientation : int {
    UIInterfaceOrientationUnknown = 0,
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeLeft = 4,
    UIInterfaceOrientationLandscapeRight = 3,
};

inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIScreen {
public:
    static UIScreen& mainScreen();

    // Points; width and height swap while the interface is in landscape.
    CGRect bounds() const;
    CGRect nativeBounds() const;  // pixels, portrait
    double scale() const;
    bool isLandscape() const { return landscape_; }

    double brightness() const { return brightness_.value(); }
    void setBrightness(double b);  // clamped to 0..1; observers hear every set
    Observable<double>& brightnessObservable() { return brightness_; }

    // The safe-area insets of the current interface orientation.
    UIEdgeInsets safeAreaInsets() const;

    // Used by UIDevice and the reset.
    void setLandscape(bool landscape) { landscape_ = landscape; }
    void reset();

private:
    // A screen starts bright, as a phone's does: the brightness dims the
    // whole picture (the renderer), so a host that never sets it must not
    // get a half-lit screen.
    static constexpr double kDefaultBrightness = 1.0;
    UIScreen() : brightness_(kDefaultBrightness) {}
    bool landscape_ = false;
    Observable<double> brightness_;
};

class UIDevice {
public:
    static UIDevice& currentDevice();

    int orientation() const { return orientation_; }
    // Forced orientation ("setOrientation:"). Portrait, upside down and the
    // two landscapes rotate the screen and lay every window out to the new
    // screen bounds when the profile supports them; the others (upside down
    // on a phone, face up/down, unknown and values outside 0..6) are stored
    // and reported but keep the interface as it is (the player treats values
    // above 6 as portrait, so they must reach it). Posts the change
    // notification when the value changes and notifications are being
    // generated. The backend calls this too when the user turns the
    // (simulated) device.
    void setOrientation(int orientation);

    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

    // Answers the selectors the player probes ("setOrientation:" follows the
    // device profile).
    bool respondsToSelector(const std::string& selector) const;

    std::string model() const { return "iPhone"; }
    std::string systemVersion() const { return "16.0"; }
    std::string name() const;

    void reset();

private:
    UIDevice() = default;
    int orientation_ = UIDeviceOrientationPortrait;
    int generating_ = 0;
};

inline bool UIDeviceOrientationIsLandscape(int o) {
    return o == UIDeviceOrientationLandscapeLeft || o == UIDeviceOrientationLandscapeRight;
}
inline bool UIDeviceOrientationIsPortrait(int o) {
    return o == UIDeviceOrientationPortrait || o == UIDeviceOrientationPortraitUpsideDown;
}

}  // namespace kxp
