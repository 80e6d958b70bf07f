#pragma once
// MPVolumeView and its slider, bound to the system output volume
// (kxp::OutputVolume::shared()) both ways: moving or setting the slider
// sets the volume, and a volume change from elsewhere moves the slider.
// Players find the slider among the view's direct subviews by its class
// name, "MPVolumeSlider".
#include <memory>

#include "platform/foundation/observable.h"
#include "platform/ui/slider.h"

namespace kxp {

class MPVolumeSlider : public UISlider {
public:
    static std::shared_ptr<MPVolumeSlider> create(CGRect frame = CGRectZero) { return makeView<MPVolumeSlider>(frame); }
    ~MPVolumeSlider() override;
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "MPVolumeSlider"; }
    // Also sets the output volume (clamped to 0..1).
    void setValue(float value, bool animated = false) override;

private:
    ObservationToken token_ = 0;
    bool following_ = false;
};

class MPVolumeView : public UIView {
public:
    static std::shared_ptr<MPVolumeView> create(CGRect frame = CGRectZero) { return makeView<MPVolumeView>(frame); }
    void initWithFrame(CGRect frame) override;
    const char* className() const override { return "MPVolumeView"; }
    std::shared_ptr<MPVolumeSlider> volumeSlider() const { return slider_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<MPVolumeSlider> slider_;
};

}  // namespace kxp
