// The track rows of the more panel: the audio track and the subtitles, each
// named by its title, else its language, with its codec; a tap moves to the
// next one (the subtitles through "关闭", off).
#include "controls/KXBasicMediaControlView.h"
#include "widgets/MoreMoreView.h"

namespace {

std::string trackName(const KXPlayerTrack& t, size_t position) {
    std::string name = !t.title.empty() ? t.title : !t.language.empty() ? t.language : "#" + std::to_string(position + 1);
    return t.codec.empty() ? name : name + " (" + t.codec + ")";
}

// What follows `selected` in `tracks`, around; with `off`, none (-1) lies
// between the last and the first.
int nextTrack(const std::vector<KXPlayerTrack>& tracks, int selected, bool off) {
    if (tracks.empty()) return -1;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id != selected) continue;
        if (i + 1 < tracks.size()) return tracks[i + 1].id;
        return off ? -1 : tracks.front().id;
    }
    return tracks.front().id;  // none yet, or off
}

}  // namespace

void KXBasicMediaControlView::landScapeMorePanelDidOpen(const std::shared_ptr<MoreMoreView>& panel) {
    auto basic = basicMediaControlProtocol();
    if (!panel || !basic || !basic->showsTrackChoice()) return;
    std::weak_ptr<KXBasicMediaControlProtocol> weak = basic;
    const std::pair<KXPlayerTrackKind, const char*> rows[] = {{KXPlayerTrackKind::Audio, "音轨"},
                                                           {KXPlayerTrackKind::Subtitle, "字幕"}};
    for (const auto& [kind, title] : rows) {
        const bool off = kind == KXPlayerTrackKind::Subtitle;
        auto value = [weak, kind, off]() -> std::string {
            auto b = weak.lock();
            if (!b) return "";
            const auto tracks = b->tracksOfKind(kind);
            const int selected = b->selectedTrackOfKind(kind);
            for (size_t i = 0; i < tracks.size(); ++i)
                if (tracks[i].id == selected) return trackName(tracks[i], i);
            return off || tracks.empty() ? "关闭" : "";
        };
        auto next = [weak, kind, off] {
            auto b = weak.lock();
            if (!b) return;
            const auto tracks = b->tracksOfKind(kind);
            if (tracks.empty()) return;
            b->selectTrackOfKind(kind, nextTrack(tracks, b->selectedTrackOfKind(kind), off));
        };
        panel->addChoiceRow(title, value, next);
    }
}
