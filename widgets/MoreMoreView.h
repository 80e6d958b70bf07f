#pragma once
// MoreMoreView: the settings panel over the whole screen. A backdrop that
// darkens from left to right carries three rounded rows on the right: a
// brightness slider, a volume slider (the system output volume through the
// hidden volume view's "MPVolumeSlider") and the "硬件加速" switch showing
// the stored "swicthHWCodecIsOn". A tap on the backdrop, or on a row away
// from its controls, closes the panel.
//
// Each MoremoreView() makes a new panel in the key window. The newest is
// also kept by a process-wide reference until the next one replaces it; a
// replaced panel lives only as long as its window holds it, so it is freed
// once it has left the window. The switch has no handler here: the opener
// attaches its own (valueChanged) to switchHardware().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/volume_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/image_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/switch.h"
#include "platform/ui/view.h"

inline constexpr const char* kKXHardwareCodecDefaultsKey = "swicthHWCodecIsOn";

class MoreMoreView : public kxp::UIView {
public:
    static constexpr kxp::CGFloat kRowWidth = 270;
    static constexpr kxp::CGFloat kRowHeight = 60;
    static constexpr kxp::CGFloat kRowInset = 286;  // from the screen's right edge to a row's left
    static constexpr double kCloseDuration = 0.8;

    // A new panel, put into the key window.
    static std::shared_ptr<MoreMoreView> MoremoreView();
    // The newest panel (nullptr before the first).
    static std::shared_ptr<MoreMoreView> current();

    const char* className() const override { return "MoreMoreView"; }
    // The frame is always the main screen's bounds of this moment.
    void initWithFrame(kxp::CGRect frame) override;

    void subaddview();
    void configureVolume();
    void addbrightness();
    void addvoiceview();
    void Hardwareaccelerationview();

    void _sliderValueDidChanged(kxp::UISlider* slider);
    void voiceDidChanged(kxp::UISlider* slider);
    // Closes the panel (the backdrop's tap).
    void disAppearSoundView();

    kxp::UIViewPtr backView() const { return backView_; }
    kxp::UIViewPtr brightnessView() const { return brightnessView_; }
    kxp::UIViewPtr voiceView() const { return voiceView_; }
    kxp::UIViewPtr HardwareView() const { return HardwareView_; }
    std::shared_ptr<kxp::UISlider> videoSlider() const { return videoSlider_; }
    std::shared_ptr<kxp::UISlider> voiceSlider() const { return voiceSlider_; }
    // nullptr when the hidden volume view has no "MPVolumeSlider".
    std::shared_ptr<kxp::UISlider> volumeViewSlider() const { return volumeViewSlider_; }
    std::shared_ptr<kxp::UISwitch> switchHardware() const { return switchHardware_; }
    std::shared_ptr<kxp::UIImageView> leftbrightnessimage() const { return leftbrightnessimage_; }
    std::shared_ptr<kxp::UIImageView> rightbrightnessimage() const { return rightbrightnessimage_; }
    std::shared_ptr<kxp::UIImageView> leftvoiceimage() const { return leftvoiceimage_; }
    std::shared_ptr<kxp::UIImageView> rightvoiceimage() const { return rightvoiceimage_; }

    // ---- rows an opener adds (MoreMoreView+Choices.cpp) ----
    // A row below the others that names a setting and shows its value; a
    // tap on the value calls `next` and shows the value again.
    struct ChoiceRow {
        kxp::UIViewPtr row;
        std::shared_ptr<kxp::UILabel> title;
        std::shared_ptr<kxp::UIButton> value;
    };
    const ChoiceRow& addChoiceRow(const std::string& title, std::function<std::string()> value,
                                  std::function<void()> next);
    const std::vector<ChoiceRow>& choiceRows() const { return choiceRows_; }

private:
    kxp::UIViewPtr makeRow(kxp::CGFloat y);
    std::shared_ptr<kxp::UISlider> makeSlider(float value);
    std::shared_ptr<kxp::UIImageView> makeIcon(kxp::CGFloat x, const char* key, const kxp::UIViewPtr& row);
    void setIcon(const std::shared_ptr<kxp::UIImageView>& icon, const char* key);

    kxp::UIViewPtr backView_;
    kxp::UIViewPtr brightnessView_;
    kxp::UIViewPtr voiceView_;
    kxp::UIViewPtr HardwareView_;
    std::shared_ptr<kxp::UISlider> videoSlider_;
    std::shared_ptr<kxp::UISlider> voiceSlider_;
    std::shared_ptr<kxp::UISlider> volumeViewSlider_;
    std::shared_ptr<kxp::UISwitch> switchHardware_;
    std::shared_ptr<kxp::UIImageView> leftbrightnessimage_;
    std::shared_ptr<kxp::UIImageView> rightbrightnessimage_;
    std::shared_ptr<kxp::UIImageView> leftvoiceimage_;
    std::shared_ptr<kxp::UIImageView> rightvoiceimage_;
    std::shared_ptr<kxp::MPVolumeView> volumeView_;
    std::vector<ChoiceRow> choiceRows_;
};
