#pragma once
// KXBrightNessVolumView: the landscape level capsule for brightness or
// volume near the top of the player. Each swipe step updates it; the first
// step while it is transparent shows it for 3 s, then it fades in 0.8 s.
// Volume steps also change the system output volume, through the
// "MPVolumeSlider" of a hidden volume view inside the indicator.
#include <memory>

#include "platform/services/volume_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/view.h"

class KXBrightNessVolumView : public kxp::UIView {
public:
    // Swipe amount units for the whole volume range.
    static constexpr double kVolumeRange = 10000;

    static std::shared_ptr<KXBrightNessVolumView> create(kxp::CGRect frame) {
        return kxp::makeView<KXBrightNessVolumView>(frame);
    }
    // The capsule's frame for a screen width: centred, 32 from the top.
    static kxp::CGRect capsuleFrame(kxp::CGFloat screenWidth) {
        return kxp::CGRectMake(screenWidth * 0.5 - 102, 32, 204, 32);
    }

    const char* className() const override { return "KXBrightNessVolumView"; }
    void initWithFrame(kxp::CGRect frame) override;

    void configureVolume();
    void addContentView();
    // A positive amount lowers the volume, a negative one raises it.
    void showvolum(double amount);
    // Shows the screen brightness as it is; the amount is not used.
    void showbright(double amount);
    void disAppearSoundView();

    std::shared_ptr<kxp::UISlider> videoSlider() const { return videoSlider_; }
    void setVideoSlider(const std::shared_ptr<kxp::UISlider>& s) { videoSlider_ = s; }
    // nullptr when the hidden volume view has no "MPVolumeSlider".
    std::shared_ptr<kxp::UISlider> volumeViewSlider() const { return volumeViewSlider_; }
    void setVolumeViewSlider(const std::shared_ptr<kxp::UISlider>& s) { volumeViewSlider_ = s; }
    kxp::UIViewPtr brightnessView() const { return brightnessView_; }
    void setBrightnessView(const kxp::UIViewPtr& v) { brightnessView_ = v; }
    std::shared_ptr<kxp::UIImageView> leftbrightnessimage() const { return leftbrightnessimage_; }

private:
    void appear();
    float volume() const { return volumeViewSlider_ ? volumeViewSlider_->value() : 0.0f; }

    std::shared_ptr<kxp::UISlider> videoSlider_;
    std::shared_ptr<kxp::UISlider> volumeViewSlider_;
    kxp::UIViewPtr brightnessView_;
    std::shared_ptr<kxp::UIImageView> leftbrightnessimage_;
    std::shared_ptr<kxp::MPVolumeView> volumeView_;
};
