#pragma once
// What to play: one address, or several renditions with a default index, plus
// a title, a cover address, a start time and a referer. One object is shared
// by the host, the player view and the controller, so a change made by one is
// seen by all. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/KXPlayerURL.h"

class KXPlayerModel {
public:
    static std::shared_ptr<KXPlayerModel> create() { return std::make_shared<KXPlayerModel>(); }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    // The HTTP referer value (the spelling is part of the interface).
    const std::string& hederValue() const { return hederValue_; }
    void setHederValue(const std::string& value) { hederValue_ = value; }
    // What the position memory knows the item by; empty: its address.
    const std::string& itemIdentifier() const { return itemIdentifier_; }
    void setItemIdentifier(const std::string& identifier) { itemIdentifier_ = identifier; }
    const std::string& videoURL() const { return videoURL_; }
    void setVideoURL(const std::string& url) { videoURL_ = url; }
    // Cover image address; empty means no cover.
    const std::string& coverUrl() const { return coverUrl_; }
    void setCoverUrl(const std::string& url) { coverUrl_ = url; }
    bool isSuspend() const { return isSuspend_; }
    void setIsSuspend(bool suspend) { isSuspend_ = suspend; }
    // Seconds; 0 or less means the beginning.
    double startPlayTime() const { return startPlayTime_; }
    void setStartPlayTime(double seconds) { startPlayTime_ = seconds; }
    // A subtitle file or address for the item (SubRip, ASS/SSA, WebVTT...),
    // shown in place of its own tracks when the configuration shows
    // subtitles; empty: none.
    const std::string& subtitleURL() const { return subtitleURL_; }
    void setSubtitleURL(const std::string& url) { subtitleURL_ = url; }
    const std::vector<KXPlayerURLPtr>& videoUrls() const { return videoUrls_; }
    // Leaves videoURL alone; only setMultiVideoURLs keeps the two in step.
    void setVideoUrls(std::vector<KXPlayerURLPtr> urls) { videoUrls_ = std::move(urls); }
    int64_t defaultVideoIndex() const { return defaultVideoIndex_; }
    void setDefaultVideoIndex(int64_t index) { defaultVideoIndex_ = index; }

    // setMultiVideoURLs:defaultVideoIndex: keeps the list and the index and
    // plays the rendition at that index. An index outside the list is logged
    // and leaves videoURL as it was.
    void setMultiVideoURLs(std::vector<KXPlayerURLPtr> urls, int64_t defaultIndex);
    int64_t getDefaultVideoUrlIndex() const { return defaultVideoIndex_; }

private:
    std::string title_;
    std::string hederValue_;
    std::string itemIdentifier_;
    std::string videoURL_;
    std::string coverUrl_;
    std::string subtitleURL_;
    bool isSuspend_ = false;
    double startPlayTime_ = 0.0;
    std::vector<KXPlayerURLPtr> videoUrls_;
    int64_t defaultVideoIndex_ = 0;
};

using KXPlayerModelPtr = std::shared_ptr<KXPlayerModel>;
