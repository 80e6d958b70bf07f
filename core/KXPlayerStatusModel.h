/*
 * Records interface state as independent flags behind plain getters and setters. No setter checks
 * its value, changes another flag or notifies anyone, so callers keep combinations consistent and
 * read the flags again to see a change.
 */
#pragma once
// Six user-interface flags, all false at creation. Each owner keeps its own
// instance; nothing shares one. Main thread only.
#include <memory>

class KXPlayerStatusModel {
public:
    static std::shared_ptr<KXPlayerStatusModel> create();

    bool isAutoPlay() const { return autoPlay_; }
    void setAutoPlay(bool v) { autoPlay_ = v; }
    bool isPauseByUser() const { return pauseByUser_; }
    void setPauseByUser(bool v) { pauseByUser_ = v; }
    bool isPlayDidEnd() const { return playDidEnd_; }
    // Stays true until a caller clears it; nothing in this class resets it.
    void setPlayDidEnd(bool v) { playDidEnd_ = v; }
    bool isDidEnterBackground() const { return didEnterBackground_; }
    void setDidEnterBackground(bool v) { didEnterBackground_ = v; }
    bool isDragged() const { return dragged_; }
    void setDragged(bool v) { dragged_ = v; }
    bool isFullScreen() const { return fullScreen_; }
    void setFullScreen(bool v) { fullScreen_ = v; }

private:
    // With no constructor written, these initialisers set the starting values even for an object
    // made without create().
    bool autoPlay_ = false;
    bool pauseByUser_ = false;
    bool playDidEnd_ = false;
    bool didEnterBackground_ = false;
    bool dragged_ = false;
    bool fullScreen_ = false;
};

using KXPlayerStatusModelPtr = std::shared_ptr<KXPlayerStatusModel>;
