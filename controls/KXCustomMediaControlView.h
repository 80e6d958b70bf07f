#pragma once
// KXCustomMediaControlView: the coordinator the player view installs. It is
// KXBasicMediaControlView plus a second link to the player view,
// KXMediaControlProtocol, through which it answers the landscape overlay's
// requests for speed, screenshots, hardware decoding and the rendition and
// speed lists. Everything else is the base coordinator's. Hosts derive from
// it to give answers of their own: overriding one answer changes only it.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/KXBasicMediaControlView.h"
#include "core/KXPlayerURL.h"
#include "platform/ui/image.h"

// The wider requests of the control surface; the player view answers them.
class KXMediaControlProtocol {
public:
    virtual ~KXMediaControlProtocol() = default;
    virtual void fullScreen() = 0;
    // Resume after suspend.
    virtual void resume() = 0;
    // Suspend playback and release the engine.
    virtual void suspend() = 0;
    virtual void setVolume(int64_t volume) = 0;
    // 0..1.
    virtual void setBrightness(float brightness) = 0;
    virtual void lockScreen() = 0;
    // A speed factor.
    virtual void setRate(float rate) = 0;
    // The speed factor that plays now; 0 when nothing plays.
    virtual float currentRate() { return 0; }
    virtual void enableHWCodec(bool enable) = 0;
    // The current picture, or nullptr.
    virtual kxp::UIImagePtr screenShot() = 0;
    virtual std::vector<KXPlayerURLPtr> multipleVideoUrls() = 0;
    virtual std::vector<std::string> multipleRates() = 0;
    // The index of the rendition being played.
    virtual int64_t currentResolutionPlayerIndex() = 0;
};

class KXCustomMediaControlView : public KXBasicMediaControlView {
public:
    static std::shared_ptr<KXCustomMediaControlView> create();
    const char* className() const override { return "KXCustomMediaControlView"; }

    std::shared_ptr<KXMediaControlProtocol> mediaControlProtocol() const { return media_.lock(); }
    void setMediaControlProtocol(const std::weak_ptr<KXMediaControlProtocol>& p) { media_ = p; }
    void setControl(const std::weak_ptr<KXMediaControlProtocol>& p) { media_ = p; }

    // The landscape overlay's requests; without a target: nothing, nullptr,
    // an empty list or 0.
    void landScapeRate(float rate) override;
    float landScapeCurrentRate() override;
    kxp::UIImagePtr landScapeScreenShot() override;
    void landScapeSwitchHWCodec(bool on) override;
    std::vector<KXPlayerURLPtr> landScapeMultipleVideoUrls() override;
    std::vector<std::string> landScapeMultipleRates() override;
    int64_t landScapeGetCurrentVideoIndex() override;

private:
    std::weak_ptr<KXMediaControlProtocol> media_;
};
