#pragma once
// How the engine is tuned for one item. A plain object has every field zero,
// false or empty; KXPlayer::defaultPlayerConfig() gives the usual values.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class KXPlayerConfig {
public:
    static std::shared_ptr<KXPlayerConfig> create();

    // Network time-out in seconds.
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }
    bool enableAccurateSeek() const { return enableAccurateSeek_; }
    void setEnableAccurateSeek(bool enable) { enableAccurateSeek_ = enable; }
    // Mebibytes.
    int64_t maxBufferSize() const { return maxBufferSize_; }
    void setMaxBufferSize(int64_t mebibytes) { maxBufferSize_ = mebibytes; }
    bool isAutoplay() const { return isAutoplay_; }
    void setIsAutoplay(bool autoplay) { isAutoplay_ = autoplay; }
    // Folder name under the caches folder; empty: no disk cache.
    const std::string& cacheFolderPath() const { return cacheFolderPath_; }
    void setCacheFolderPath(const std::string& folder) { cacheFolderPath_ = folder; }
    // A PEM file of the authorities https trusts instead of the system's
    // store (a private CA, a test server); empty: the system's store.
    const std::string& tlsCAFile() const { return tlsCAFile_; }
    void setTlsCAFile(const std::string& path) { tlsCAFile_ = path; }
    // true: https certificates are not checked at all, and the log says so
    // when an item opens. For a test server only; off by default.
    bool allowsInsecureTLS() const { return allowsInsecureTLS_; }
    void setAllowsInsecureTLS(bool allow) { allowsInsecureTLS_ = allow; }
    // Subtitles drawn over the picture: the item's own track (the one marked
    // default, else the first) or the model's subtitle file. Off by default.
    bool showsSubtitles() const { return showsSubtitles_; }
    void setShowsSubtitles(bool shows) { showsSubtitles_ = shows; }
    // Whether a screenshot keeps the subtitles on screen; off: the picture alone.
    bool subtitlesInScreenShot() const { return subtitlesInScreenShot_; }
    void setSubtitlesInScreenShot(bool keep) { subtitlesInScreenShot_ = keep; }
    // true: the seek preview shows the picture at the target (the nearest
    // keyframe before it), decoded apart from playback. Off by default.
    bool showsSeekThumbnails() const { return showsSeekThumbnails_; }
    void setShowsSeekThumbnails(bool show) { showsSeekThumbnails_ = show; }
    // true: the more panel has a row for the audio track and one for the
    // subtitles. Off by default (the choice remembered is applied anyway).
    bool showsTrackChoice() const { return showsTrackChoice_; }
    void setShowsTrackChoice(bool show) { showsTrackChoice_ = show; }
    // true: where the viewer leaves an item is kept (KXPositionMemory) and
    // its next play starts there, unless the host gives a start time.
    bool remembersPosition() const { return remembersPosition_; }
    void setRemembersPosition(bool remember) { remembersPosition_ = remember; }
    // true: the statistics overlay shows over the picture from the start
    // (KXPlayerView::setStatisticsShown turns it on and off later).
    bool showsStatistics() const { return showsStatistics_; }
    void setShowsStatistics(bool show) { showsStatistics_ = show; }
    // true: a network item that fails in the middle (the connection lost,
    // a stall past the time-out, the server gone for a while) is opened
    // again with back-off while its last picture stays, and plays on where
    // it was; its error is told only once healingBudget is spent.
    bool healsPlayback() const { return healsPlayback_; }
    void setHealsPlayback(bool heal) { healsPlayback_ = heal; }
    // Seconds from the failure within which tries start; 0: 60.
    double healingBudget() const { return healingBudget_; }
    void setHealingBudget(double seconds) { healingBudget_ = seconds; }
    // true: an item of several renditions gets an "auto" row in the
    // resolution list, chosen from the start, that plays the rendition the
    // measured throughput and the buffer carry (KXRenditionChooser);
    // choosing a fixed row turns it off. Off by default.
    bool offersAutomaticRendition() const { return offersAutomaticRendition_; }
    void setOffersAutomaticRendition(bool offer) { offersAutomaticRendition_ = offer; }

private:
    double timeout_ = 0.0;
    bool enableAccurateSeek_ = false;
    int64_t maxBufferSize_ = 0;
    bool isAutoplay_ = false;
    std::string cacheFolderPath_;
    std::string tlsCAFile_;
    bool allowsInsecureTLS_ = false;
    bool showsSubtitles_ = false;
    bool subtitlesInScreenShot_ = false;
    bool showsSeekThumbnails_ = false;
    bool showsTrackChoice_ = false;
    bool remembersPosition_ = false;
    bool showsStatistics_ = false;
    bool healsPlayback_ = false;
    double healingBudget_ = 0.0;
    bool offersAutomaticRendition_ = false;
};

using KXPlayerConfigPtr = std::shared_ptr<KXPlayerConfig>;
