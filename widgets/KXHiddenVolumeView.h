#pragma once
// The system output volume for a widget, the platform's way: a volume view
// placed off screen inside the widget, whose "MPVolumeSlider" subview reads
// and sets the volume, with the audio session set to playback.
#include <memory>

#include "platform/services/volume_view.h"
#include "platform/ui/slider.h"

struct KXHiddenVolumeView {
    std::shared_ptr<kxp::MPVolumeView> volumeView;
    // nullptr when the volume view holds no "MPVolumeSlider".
    std::shared_ptr<kxp::UISlider> slider;

    static KXHiddenVolumeView addTo(const kxp::UIViewPtr& owner);
};
