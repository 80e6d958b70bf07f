#pragma once
// The audio and subtitle tracks of an item, as the engine found them.
#include <string>

namespace kxe {

enum class TrackKind { Audio = 0, Subtitle = 1 };

struct Track {
    int id = -1;  // the stream's index in the item
    TrackKind kind = TrackKind::Audio;
    std::string language;  // as the item tags it ("eng", "fre"), "" when untagged
    std::string title;     // "" when untitled
    std::string codec;     // FFmpeg's short name: "aac", "subrip", "ass", "hdmv_pgs_subtitle"
    bool isDefault = false;  // the item marks it as the default of its kind
};

}  // namespace kxe
