/*
 * Binds a slider to the shared output volume in both directions. The slider starts at the current
 * volume and observes later changes, while its setValue() writes to the volume with following_
 * raised, so its own change is not applied a second time. MPVolumeView keeps one such slider
 * across its top.
 */
#include "platform/services/volume_view.h"

#include "platform/foundation/output_volume.h"

namespace kxp {

void MPVolumeSlider::initWithFrame(CGRect frame) {
    UISlider::initWithFrame(frame);
    UISlider::setValue(OutputVolume::shared().value());
    std::weak_ptr<UIView> weak = sharedFromThis();
    token_ = OutputVolume::shared().observable().observe([weak](const float& v) {
        auto self = std::static_pointer_cast<MPVolumeSlider>(weak.lock());
        if (!self || self->following_) return;
        // Calls the base version, because the override would write the volume back.
        self->UISlider::setValue(v);
    });
}

MPVolumeSlider::~MPVolumeSlider() {
    if (token_) OutputVolume::shared().observable().removeObserver(token_);
}

void MPVolumeSlider::setValue(float value, bool animated) {
    UISlider::setValue(value, animated);
    following_ = true;
    OutputVolume::shared().setValue(this->value());
    following_ = false;
}

void MPVolumeView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    slider_ = MPVolumeSlider::create(CGRectMake(0, 0, frame.size.width, 31));
    addSubview(slider_);
}

void MPVolumeView::layoutSubviews() {
    UIView::layoutSubviews();
    slider_->setFrame(CGRectMake(0, 0, bounds().width(), 31));
}

}  // namespace kxp
