#pragma once
// One rendition of a media item: its address and the label shown for it in
// the resolution list, and its bit rate when the host knows it (automatic
// rendition weighs it against the link). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class KXPlayerURL {
public:
    static std::shared_ptr<KXPlayerURL> create() { return std::make_shared<KXPlayerURL>(); }
    static std::shared_ptr<KXPlayerURL> create(const std::string& url, const std::string& title);

    const std::string& url() const { return url_; }
    void setUrl(const std::string& url) { url_ = url; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }

    // setUrl:andTitle:
    void setUrl(const std::string& url, const std::string& title);
    // What the resolution button says while this rendition is chosen, where
    // the row's title is too long for it; empty: the title.
    const std::string& buttonTitle() const { return buttonTitle_.empty() ? title_ : buttonTitle_; }
    void setButtonTitle(const std::string& title) { buttonTitle_ = title; }
    // Bits a second, sound and picture together; 0: unknown (learnt from
    // the engine once the rendition plays).
    int64_t bitRate() const { return bitRate_; }
    void setBitRate(int64_t bitsPerSecond) { bitRate_ = bitsPerSecond > 0 ? bitsPerSecond : 0; }

private:
    std::string url_;
    std::string title_;
    std::string buttonTitle_;
    int64_t bitRate_ = 0;
};

using KXPlayerURLPtr = std::shared_ptr<KXPlayerURL>;
