#pragma once
// Loads an image URL into a UIImageView: http(s) through libcurl, or a file
// URL, off the main thread; PNG and JPEG. A memory cache (main thread) and a
// disk cache folder (default kxp::homeDirectory() + "/Library/Caches/images")
// keep what was loaded. Cache files are named by a hash of the URL, so no URL
// can choose a path; each file also records its URL and is used only for
// that URL.
//
// No placeholder: the view is emptied when a load starts (unless the memory
// cache has the image, which is set at once). The result is set on the main
// thread, and only if the view still wants that URL (a later load or cancel
// for the view wins). A failed load leaves the view empty and writes a log
// line (the URL without its query or user name).
//
// Bounded before decoding: a body (download, file or cached copy) past the
// byte limit is refused while it is read, and an image whose header
// declares more than kMaxImagePixels is refused before it is decoded.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/image.h"
#include "platform/ui/image_view.h"

namespace kxp {

using ImageLoaderOptions = unsigned;
inline constexpr ImageLoaderOptions ImageLoaderOptionNone = 0;
// Ahead of every normal request still waiting.
inline constexpr ImageLoaderOptions ImageLoaderOptionHighPriority = 1u << 0;

// How an https request trusts its server: the system's store by default; a
// PEM file of the authorities it trusts in place of it (a private CA); or,
// for a test server only, no check at all (said in the log).
struct ImageLoaderTrust {
    std::string caFile;
    bool insecure = false;
};

// The most bytes one image may take to download or read.
inline constexpr size_t kImageLoaderMaxBytes = 32u << 20;

class ImageLoader {
public:
    // Image (or nullptr) and an error text ("" on success), on the main thread.
    using Completion = std::function<void(const UIImagePtr& image, const std::string& error)>;

    static ImageLoader& shared();

    void loadImage(const std::shared_ptr<UIImageView>& view, const std::string& url,
                   ImageLoaderOptions options = ImageLoaderOptionNone, Completion completed = {},
                   ImageLoaderTrust trust = {});
    // The view no longer wants what it asked for.
    void cancel(const std::shared_ptr<UIImageView>& view);

    std::string diskCachePath() const;
    void setDiskCachePath(const std::string& path);  // "" restores the default
    // The memory cache's image for the URL, nullptr when none.
    UIImagePtr memoryCachedImage(const std::string& url) const;
    void clearMemory();
    void clearDisk();
    // The file a URL is kept in.
    std::string diskCacheFileForURL(const std::string& url) const;
    // Network and file reads done so far (tests tell cache hits apart).
    int fetchCount() const;
    // Seconds before a request gives up.
    void setTimeout(double seconds);
    // The byte limit for what follows (tests lower it); 0 restores kImageLoaderMaxBytes.
    void setMaxImageBytes(size_t bytes);
    // Waits (real time) until nothing is queued or loading; results still
    // arrive through the main queue.
    void waitUntilIdle();

    struct Impl;

private:
    ImageLoader();
    ~ImageLoader();
    Impl* impl_;
};

// The URL as it may be logged: no user name, password, query or fragment.
std::string redactedURL(const std::string& url);

}  // namespace kxp
