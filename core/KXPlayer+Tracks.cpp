// The controller's side of the track choice: the engine's list by kind,
// the switch, and the language remembered in the user defaults.
#include "core/KXPlayer.h"

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

namespace {
const char* languageKey(kxe::TrackKind kind) {
    return kind == kxe::TrackKind::Audio ? KXPlayer::kAudioLanguageDefaultsKey : KXPlayer::kSubtitleLanguageDefaultsKey;
}
}  // namespace

std::vector<kxe::Track> KXPlayer::tracks(kxe::TrackKind kind) const {
    std::vector<kxe::Track> out;
    if (!player_) return out;
    for (auto& t : player_->tracks())
        if (t.kind == kind) out.push_back(std::move(t));
    return out;
}

int KXPlayer::selectedTrack(kxe::TrackKind kind) const { return player_ ? player_->selectedTrack(kind) : -1; }

bool KXPlayer::selectTrack(kxe::TrackKind kind, int id) {
    KXP_ASSERT_MAIN_THREAD();
    // The engine decides first: a refused switch returns here and leaves the remembered language
    // as it was.
    if (!player_ || !player_->selectTrack(kind, id)) return false;
    // Stays empty when the id matches no listed track or the track names no language; the
    // remembered choice is then removed rather than kept out of date.
    std::string language;
    for (const auto& t : tracks(kind))
        if (t.id == id) language = t.language;
    auto& defaults = kxp::UserDefaults::standardUserDefaults();
    if (language.empty()) defaults.removeObjectForKey(languageKey(kind));
    else defaults.setString(language, languageKey(kind));
    defaults.synchronize();
    return true;
}

void KXPlayer::applyRememberedTracks() {
    if (!player_) return;
    auto& defaults = kxp::UserDefaults::standardUserDefaults();
    for (kxe::TrackKind kind : {kxe::TrackKind::Audio, kxe::TrackKind::Subtitle}) {
        const std::string language = defaults.stringForKey(languageKey(kind));
        if (language.empty()) continue;
        const int current = player_->selectedTrack(kind);
        // Picks the first track in the remembered language unless the current one already matches.
        // With tracks 1 "en", 2 "fr", 3 "en" and "en" remembered, current 2 gives 1; current 3
        // first sets 1, then track 3 resets it to -1 and nothing is switched.
        int wanted = -1;
        for (const auto& t : tracks(kind)) {
            if (t.language != language) continue;
            if (t.id == current) {
                wanted = -1;  // already in that language
                break;
            }
            if (wanted < 0) wanted = t.id;
        }
        // Calls the engine directly, because selectTrack of this class would write the defaults
        // again.
        if (wanted >= 0 && player_->selectTrack(kind, wanted))
            kxp::NSLog("KXPlayer: %s track %d, in %s as last chosen", kind == kxe::TrackKind::Audio ? "audio" : "subtitle",
                       wanted, language.c_str());
    }
}
