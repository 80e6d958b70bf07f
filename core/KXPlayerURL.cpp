/*
 * Builds a rendition by filling an empty one through the two-argument setUrl.
 */
#include "core/KXPlayerURL.h"

std::shared_ptr<KXPlayerURL> KXPlayerURL::create(const std::string& url, const std::string& title) {
    auto u = create();
    u->setUrl(url, title);
    return u;
}

// Leaves buttonTitle_ and bitRate_ untouched, so a reused object keeps its earlier ones.
void KXPlayerURL::setUrl(const std::string& url, const std::string& title) {
    url_ = url;
    title_ = title;
}
