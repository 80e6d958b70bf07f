// KXPlayerView's automatic rendition: every progress tick it reads what the
// engine received and how long it waited for it, and plays the rendition
// that KXRenditionChooser picks from that and the buffer, through the same
// switch as the resolution list (the old picture stays until the new one).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/foundation/log.h"
#include "view/KXPlayerView.h"

using namespace kxp;

namespace {

// Buffered this close to the end, the rest is in: nothing to run out of.
constexpr double kEndSlack = 0.5;
// A stretch in which the reader waited on the link less than this share of
// the time had it resting on full buffers: the sockets kept what came
// meanwhile, and reading that at once says nothing of the link.
constexpr double kLinkBound = 0.8;

}  // namespace

std::string KXPlayerView::automaticRenditionTitle(const std::string& chosen) {
    return chosen.empty() ? kAutomaticRenditionTitle : std::string(kAutomaticRenditionTitle) + " (" + chosen + ")";
}

bool KXPlayerView::offersAutomaticRendition() const {
    return playerConfig_ && playerConfig_->offersAutomaticRendition() && playerModel_ &&
           playerModel_->videoUrls().size() >= 2;
}

void KXPlayerView::setAutomaticRendition(bool on) {
    if (on && !offersAutomaticRendition()) return;
    autoRendition_.on = on;
    if (currentLandScape_) currentLandScape_->syncResolutionBtnText();
    chooseRendition();
}

void KXPlayerView::adoptVariants() {
    if (!playerConfig_ || !playerConfig_->offersAutomaticRendition() || !playerModel_ ||
        !playerModel_->videoUrls().empty())
        return;
    const auto engine = playerMgr_ ? playerMgr_->player() : nullptr;
    auto variants = engine ? engine->variants() : std::vector<kxe::StreamVariant>{};
    if (variants.size() < 2) return;
    std::stable_sort(variants.begin(), variants.end(),
                     [](const kxe::StreamVariant& a, const kxe::StreamVariant& b) { return a.bitRate > b.bitRate; });
    // FFmpeg's hls plays one of them: the one of the height it shows.
    const int shown = engine->statistics().storedHeight;
    std::vector<KXPlayerURLPtr> list;
    size_t playing = 0;
    for (const auto& v : variants) {
        const std::string title = v.height > 0 ? std::to_string(v.height) + "P" : std::to_string(v.bitRate / 1000) + "K";
        list.push_back(KXPlayerURL::create(v.url, title));
        list.back()->setBitRate(v.bitRate);
        if (std::abs(v.height - shown) < std::abs(variants[playing].height - shown)) playing = list.size() - 1;
    }
    NSLog("KXPlayerView: the master lists %zu variants; auto chooses among them", list.size());
    playerModel_->setVideoUrls(list);
    playerMgr_->setCurrentResolutionVideoIndex(static_cast<int64_t>(playing));
    autoRendition_.on = true;
    if (currentLandScape_) currentLandScape_->syncResolutionBtnText();
}

void KXPlayerView::syncAutomaticRow() {
    auto& a = autoRendition_;
    if (!a.row) {
        a.row = KXPlayerURL::create();
        a.row->setButtonTitle(kAutomaticRenditionTitle);
    }
    const auto& urls = playerModel_ ? playerModel_->videoUrls() : std::vector<KXPlayerURLPtr>{};
    const int64_t i = playerMgr_ ? playerMgr_->getCurrentResolutionPlayerIndex() : -1;
    const KXPlayerURLPtr playing = i >= 0 && i < static_cast<int64_t>(urls.size()) ? urls[static_cast<size_t>(i)] : nullptr;
    a.row->setUrl(playing ? playing->url() : "", automaticRenditionTitle(a.on && playing ? playing->title() : ""));
}

std::vector<int64_t> KXPlayerView::renditionBitRates() {
    const auto& urls = playerModel_->videoUrls();
    auto& learnt = autoRendition_.learnt;
    learnt.resize(urls.size(), 0);
    std::vector<int64_t> rates(urls.size(), 0);
    for (size_t i = 0; i < urls.size(); ++i) rates[i] = urls[i] && urls[i]->bitRate() > 0 ? urls[i]->bitRate() : learnt[i];
    return rates;
}

double KXPlayerView::bufferedAhead() const {
    const double duration = playerMgr_->duration();
    const double playable = playerMgr_->getplayableDuration();
    if (duration > 0 && playable >= duration - kEndSlack) return std::numeric_limits<double>::infinity();
    return std::max(0.0, playable - playerMgr_->currentTime());
}

void KXPlayerView::sampleThroughput() {
    const auto engine = playerMgr_ ? playerMgr_->player() : nullptr;
    if (!engine) return;
    const kxe::PlaybackStatistics s = engine->statistics();
    auto& a = autoRendition_;
    // Each engine counts from its own open.
    if (a.engine != engine.get() || s.bytesReceived < a.bytes || s.receiveSeconds < a.seconds) {
        a.engine = engine.get();
        a.bytes = 0;
        a.seconds = 0;
    }
    const int64_t bytes = s.bytesReceived - a.bytes;
    const double waited = s.receiveSeconds - a.seconds;
    a.bytes = s.bytesReceived;
    a.seconds = s.receiveSeconds;
    const double now = RunLoop::main().now();
    const double stretch = now - a.sampledAt;
    a.sampledAt = now;
    if (!(stretch > 0) || waited < kLinkBound * stretch) {
        a.pendingBytes = 0;
        a.pendingSeconds = 0;
    } else {
        a.pendingBytes += bytes;
        a.pendingSeconds += waited;
    }
    const int64_t playing = playerMgr_->getCurrentResolutionPlayerIndex();
    if (s.bitRate > 0 && playing >= 0 && playing < static_cast<int64_t>(renditionBitRates().size()))
        a.learnt[static_cast<size_t>(playing)] = s.bitRate;
    if (!a.chooser.isSample(a.pendingBytes, a.pendingSeconds)) return;
    a.chooser.addSample(a.pendingBytes, a.pendingSeconds);
    a.pendingBytes = 0;
    a.pendingSeconds = 0;
}

void KXPlayerView::chooseRendition() {
    // A master on a link too slow for the variant FFmpeg chose may never be
    // ready: its variants are taken once it is open.
    adoptVariants();
    if (!playerMgr_ || healing_.active || !offersAutomaticRendition()) return;
    sampleThroughput();
    if (!autoRendition_.on) return;
    // A switch on its way is let open; once open, one that the link cannot
    // fill may never be ready, and is replaced as any other.
    const auto engine = playerMgr_->player();
    if (isSwitchResolution_ && !(engine && engine->isPreparedToPlay())) return;
    const int64_t current = playerMgr_->getCurrentResolutionPlayerIndex();
    const double now = RunLoop::main().now();
    const double buffered = bufferedAhead();
    const int64_t choice = autoRendition_.chooser.choose(renditionBitRates(), current, buffered, now);
    if (choice == current || choice < 0) return;
    const std::string ahead = std::isinf(buffered) ? "all" : std::to_string(static_cast<int>(buffered)) + " s";
    NSLog("KXPlayerView: automatic rendition %lld -> %lld (%.0f kb/s measured, %s buffered)",
          static_cast<long long>(current), static_cast<long long>(choice), autoRendition_.chooser.throughput() / 1000,
          ahead.c_str());
    autoRendition_.chooser.noteSwitch(now);
    switchRendition(choice);
}
