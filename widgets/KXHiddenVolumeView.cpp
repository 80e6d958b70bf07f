/*
 * Plants a volume view off screen in the owner and returns it with its slider, so a widget can
 * drive the system volume without showing the platform's control.
 */
#include "widgets/KXHiddenVolumeView.h"

#include <cstring>

#include "platform/services/audio_session.h"

using namespace kxp;

KXHiddenVolumeView KXHiddenVolumeView::addTo(const UIViewPtr& owner) {
    KXHiddenVolumeView hidden;
    hidden.volumeView = MPVolumeView::create(CGRectMake(-1000, -1000, 100, 100));
    owner->addSubview(hidden.volumeView);
    for (const auto& sub : hidden.volumeView->subviews()) {
        if (std::strcmp(sub->className(), "MPVolumeSlider") == 0) {
            hidden.slider = std::dynamic_pointer_cast<UISlider>(sub);
            // The first match in subview order is taken.
            break;
        }
    }
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback, nullptr);
    return hidden;
}
