#pragma once
// KXBrightnessVolumeView: the square brightness heads-up indicator, one per
// process, in the key window that was current at the first request. It
// follows the screen brightness (16 segments, 15 steps) and the device
// orientation (it stays centred). The first change after a quiet period
// shows it for 3 s, whatever follows; then it fades out in 0.8 s.
#include <memory>
#include <vector>

#include "platform/foundation/observable.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class KXBrightnessVolumeView : public kxp::UIView {
public:
    static constexpr kxp::CGFloat kSide = 155;
    static constexpr int kSegmentCount = 16;

    // The shared instance; the first call makes it and adds it to the key
    // window of that moment.
    static std::shared_ptr<KXBrightnessVolumeView> sharedBrightnessView();
    // Tests: forget the shared instance (it leaves its window).
    static void resetSharedBrightnessView();

    KXBrightnessVolumeView() = default;
    ~KXBrightnessVolumeView() override;
    const char* className() const override { return "KXBrightnessVolumeView"; }
    void initWithFrame(kxp::CGRect frame) override;

    void createTips();
    void addNotification();
    void addObserver();
    // The "brightness" observation: show, then light the segments.
    void observeBrightness(double newValue);
    void updateLayer();
    // Lights segment i when i <= v / (1 / 15), truncated.
    void updateLongView(double brightness);
    void appearSoundView();
    void disAppearSoundView();
    void layoutSubviews() override;

    std::shared_ptr<kxp::UIImageView> backImage() const { return backImage_; }
    std::shared_ptr<kxp::UILabel> title() const { return title_; }
    kxp::UIViewPtr longView() const { return longView_; }
    const std::vector<std::shared_ptr<kxp::UIImageView>>& tipArray() const { return tipArray_; }

private:
    std::shared_ptr<kxp::UIImageView> backImage_;
    std::shared_ptr<kxp::UILabel> title_;
    kxp::UIViewPtr longView_;
    std::vector<std::shared_ptr<kxp::UIImageView>> tipArray_;
    kxp::ObservationToken brightnessToken_ = 0;
    bool observing_ = false;
};
