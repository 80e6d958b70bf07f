#pragma once
// One rendition of a media item: its address and the label shown for it in
// the resolution list. Main thread only.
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

private:
    std::string url_;
    std::string title_;
};

using KXPlayerURLPtr = std::shared_ptr<KXPlayerURL>;
