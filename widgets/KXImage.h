#pragma once
// Image lookup by key for the player's views.
//
// Keys under "KXPlayerImage.bundle/" resolve against the bundle of the
// loading class (NSBundle::bundleForClass): the player's own classes are
// registered with the framework bundle, the folder that holds
// KXPlayerImage.bundle. Bare keys ("btn_play") are the host application's
// images, looked up with UIImage::imageNamed in its main bundle. A missing
// image is nullptr: nothing is logged and no other key is tried. Lookups go
// through the platform's named-image cache; there is no cache here.
#include <string>

#include "platform/ui/image.h"

// The class names the player's views pass as the loading class.
inline constexpr const char* kKXFrameworkClasses[] = {
    "KXPlayerView",          "KXMediaControlView",     "KXBasicMediaControlView",
    "KXCustomMediaControlView", "KXPortraitControlView", "KXLandScapeControlView",
    "KXResolutionCell",      "KXfloatingwindow",       "KXBrightnessVolumeView",
    "KXBrightNessVolumView", "MoreMoreView",
};
// The class a lookup without a class name stands for.
inline constexpr const char* kKXDefaultImageClass = "KXPlayerView";

// The framework bundle's folder: $KX_RESOURCES_DIR when set; else the
// installed share/kxplayer beside the library (KXResourcesLocation.h) when
// it holds KXPlayerImage.bundle; else, for the build tree's library only,
// the source tree's resources folder. "" when none of these is a folder.
std::string KXFrameworkResourcesPath();
// The framework bundle (nullptr when KXFrameworkResourcesPath() is no folder).
kxp::NSBundlePtr KXFrameworkBundle();
// Registers the framework bundle for every class in kKXFrameworkClasses
// that is not registered with it yet. KXImageNamed does this itself.
void KXRegisterFrameworkBundle();

// The image for key as loaded by an object of class className (see above).
kxp::UIImagePtr KXImageNamed(const std::string& key, const std::string& className);
// The same for one of the player's own classes.
kxp::UIImagePtr KXImageNamed(const std::string& key);
