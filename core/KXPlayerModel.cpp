/*
 * Stores a rendition list with its default index and copies that rendition's address into
 * videoURL, which stays as it was when no entry fits.
 */
#include "core/KXPlayerModel.h"

#include "platform/foundation/log.h"

void KXPlayerModel::setMultiVideoURLs(std::vector<KXPlayerURLPtr> urls, int64_t defaultIndex) {
    videoUrls_ = std::move(urls);
    defaultVideoIndex_ = defaultIndex;
    // Three renditions accept 0 to 2; an empty list refuses every index, logged as 0..-1.
    if (defaultIndex < 0 || defaultIndex >= static_cast<int64_t>(videoUrls_.size())) {
        kxp::NSLog("setMultiVideoURLs: defaultVideoIndex %ld outside 0..%ld, videoURL unchanged",
                   static_cast<long>(defaultIndex), static_cast<long>(videoUrls_.size()) - 1);
        return;
    }
    const auto& rendition = videoUrls_[static_cast<size_t>(defaultIndex)];
    if (!rendition) {
        kxp::NSLog("setMultiVideoURLs: no rendition at index %ld, videoURL unchanged", static_cast<long>(defaultIndex));
        return;
    }
    // The string is copied, so a later setUrl on the rendition does not reach videoURL.
    videoURL_ = rendition->url();
}
